#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"

Comm::SchemaRef Lumadex::LogicalNodeArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(29);
    return schema;
}

Comm::SchemaRef Lumadex::PhysicalNodeArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(30);
    return schema;
}

Comm::SchemaRef Lumadex::Preferences::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(35);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::Preferences::parray;

Comm::SchemaRef Lumadex::PreferencesBody::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(39);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::PreferencesBody::parray;
