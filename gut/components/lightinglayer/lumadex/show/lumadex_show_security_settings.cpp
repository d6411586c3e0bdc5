/*
 * Keeps the show's security switches in the show database and answers whether security is on. When
 * the show is served, SecSchema::Initialize makes the settings object if the array lacks one and
 * logs a warning while security is off. Security::GetSchema hands out that schema, and
 * Security::IsEnabled reads the same stored object through the current database.
 */
#include "lightinglayer/lumadex/show/lumadex_show_security_settings.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"

namespace {

using Lumadex::ShowSecuritySettings;

// The settings array, given its object 0 whenever it lacks one.
class SecSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        Comm::ArrayRef const settings = server.GetArray(ShowSecuritySettings::ArrayId);
        if (!settings)
            return false;
        Comm::ConstObjectRef<ShowSecuritySettings> const stored(
            settings->GetObject(ShowSecuritySettings::ObjectId, throw_off));
        // A stored object is left as it is, so switches saved with the show survive a restart;
        // only a missing one is made, with the class defaults.
        if (!stored) {
            Comm::object_reference at;
            at.id = ShowSecuritySettings::ObjectId;
            settings->AddObject(at, Comm::ObjectRef<Comm::Object>(new ShowSecuritySettings), throw_off);
        }
        // stored is not read again after the add, so null here means the array had no settings
        // object; a new one starts with securityOn false, and the warning fits both cases.
        if (!stored || !stored->securityOn)
            OS_LOG(Lumadex::SecurityLogContext(), Os::Log::Warning,
                   "Show security is off: every login is accepted without its password");
        return true;
    }
};

} // namespace

Comm::SchemaRef Security::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema<SecSchema>(ShowSecuritySettings::ArrayId);
    return schema;
}

qor::counted_ref<Comm::Array> Security::parray;

bool Security::IsEnabled()
{
    Comm::ArrayRef const settings = Lumadex::Database::Get()->GetArray(ShowSecuritySettings::ArrayId);
    if (!settings)
        return false;
    Comm::ConstObjectRef<ShowSecuritySettings> const object(
        settings->GetObject(ShowSecuritySettings::ObjectId, throw_off));
    // Read afresh on each call, so a changed switch counts from the next question on.
    return object && object->securityOn;
}

xtti::member_map const Lumadex::ShowSecuritySettings::member_list =
    XTTI_MEMBERS(Lumadex::ShowSecuritySettings, XTTI_MEMBER(securityOn, 18, 345), XTTI_MEMBER(allowGuestLogin, 18, 346),
                 XTTI_MEMBER(allowBlankPasswords, 18, 347),
                 XTTI_BASE(Lumadex::ShowItem, Lumadex::ShowItem::TypeCode, 348, L"ShowItem"));

// Codes and names are shared by every stored show.
XTTI_CLASS(ShowSecuritySettings, Lumadex::ShowSecuritySettings, 337, "ShowSecuritySettings",
           Lumadex::ShowSecuritySettings::member_list, heap);
