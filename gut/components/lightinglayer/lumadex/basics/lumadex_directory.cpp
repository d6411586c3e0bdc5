#include "lightinglayer/lumadex/basics/lumadex_directory.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"

Comm::SchemaRef Lumadex::Directory::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(1);
    return schema;
}
