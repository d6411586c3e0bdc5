#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"

Comm::SchemaRef Lumadex::ConvTable::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(18);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::ConvTable::parray;

Comm::SchemaRef Lumadex::ConvCurve::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(17);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::ConvCurve::parray;

Comm::SchemaRef Lumadex::CrossfadeTable::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(20);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::CrossfadeTable::parray;

Comm::SchemaRef Lumadex::EffectTable::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(22);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::EffectTable::parray;

Comm::SchemaRef Lumadex::CrossfadePath::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(19);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::CrossfadePath::parray;

Comm::SchemaRef Lumadex::EffectCurve::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(21);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::EffectCurve::parray;
