/*
 * Gives two record classes their show schemas, made with 35 and 39; each is built once, on the
 * first GetSchema call, and every later call returns the same one.
 */
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"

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
