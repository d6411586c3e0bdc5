#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"

Comm::SchemaRef Lumadex::Fixture::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(13);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::Fixture::parray;

Comm::SchemaRef Lumadex::CompoundType::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(50);
    return schema;
}
