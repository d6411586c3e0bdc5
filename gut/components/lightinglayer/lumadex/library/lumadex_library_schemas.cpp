#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_database.h"

Comm::SchemaRef Library::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(33);
    return schema;
}

qor::counted_ref<Comm::Array> Library::parray;

Comm::SchemaRef Lumadex::Type::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(12);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::Type::parray;

Comm::SchemaRef Lumadex::TypeBody::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(36);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::TypeBody::parray;

Comm::SchemaRef Lumadex::MetaType::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(40);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::MetaType::parray;

Comm::SchemaRef Lumadex::UserKindArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(43);
    return schema;
}

// Interim: the user-kind array's own class comes with the user kinds.
Comm::ArrayRef Lumadex::UserKindArray::Get()
{
    return Database::Get()->GetArray(USERKIND_ID_SPACE);
}
