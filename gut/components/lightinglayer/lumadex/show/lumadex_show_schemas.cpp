/*
 * Gives ViewItem its show schema, made once at the first request, and defines its static array
 * reference.
 */
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_view_item.h"

Comm::SchemaRef Lumadex::ViewItem::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(7);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::ViewItem::parray;
