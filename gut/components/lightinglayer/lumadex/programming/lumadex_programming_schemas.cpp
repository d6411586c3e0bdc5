/*
 * Gives pages, cuelists and master descriptors their schemas and the storage of their static array
 * pointers. Each schema is built by MakeShowSchema from the type's own number on the first
 * GetSchema call, then kept in a function-local static that later calls return.
 */
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_master_descriptor.h"
#include "lightinglayer/lumadex/programming/lumadex_page.h"

Comm::SchemaRef Lumadex::Page::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(8);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::Page::parray;

Comm::SchemaRef Lumadex::Cuelist::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(2);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::Cuelist::parray;

Comm::SchemaRef Lumadex::MasterDescriptor::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(31);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::MasterDescriptor::parray;
