#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_view_item.h"

Comm::SchemaRef Lumadex::ViewItem::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(7);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::ViewItem::parray;

Comm::SchemaRef Lumadex::FileEntryArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(46);
    return schema;
}

Comm::SchemaRef Lumadex::FileContentArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(45);
    return schema;
}

Comm::SchemaRef Lumadex::PreviewPackageArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(47);
    return schema;
}
