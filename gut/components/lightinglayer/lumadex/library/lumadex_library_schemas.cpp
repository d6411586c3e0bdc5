/*
 * Gives MetaType its array pointer and its schema, made on the first call and shared afterwards.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"

Comm::SchemaRef Lumadex::MetaType::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(40);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::MetaType::parray;
