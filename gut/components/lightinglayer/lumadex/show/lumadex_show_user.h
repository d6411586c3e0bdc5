#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/show/lumadex_access_rights.h"
#include "lightinglayer/lumadex/show/lumadex_hashed_password.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <set>

namespace Lumadex {

// What a built-in user is made of: its name (may be null), three
// secure-object flags and ten zone bytes in the preset encoding of the zone
// rights.
struct ShowUserInit {
    wchar_t const* name;
    bool const* objects;
    unsigned char const* zones;
};

// One account of the show. Its rights are its own grants and those of its
// groups, less the zone rights withdrawn from it.
class ShowUser : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 336;

    // Zone presets, byte z for zone z.
    static unsigned char const no_zone_access[ZoneAccessRights::PresetZones];
    static unsigned char const read_zone_access[ZoneAccessRights::PresetZones];
    static unsigned char const full_zone_access[ZoneAccessRights::PresetZones];
    static unsigned char const developer_access[ZoneAccessRights::PresetZones];
    // Secure-object presets.
    static bool const full_object_access[ShowSecureObjectSet::Count];
    static bool const no_object_access[ShowSecureObjectSet::Count];

    // The name of the first built-in account.
    static qor::gstring const LegacyShowUser;

    // Named nothing, with an empty password value, holding nothing.
    ShowUser() = default;
    // The default user with the record's name and rights.
    explicit ShowUser(ShowUserInit const& init);
    ~ShowUser() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    qor::gstring GetName() const override { return name; }

    // Whether the user holds the right on a zone of the set: a withdrawn
    // zone in the set refuses the whole question, then the user's own grants
    // and its groups' answer.
    bool HasAccess(ZoneSet const& zones, AccessRight const& right) const;
    // Whether the user or one of its groups holds the secure object;
    // withdrawn zone rights play no part.
    bool HasAccess(ShowSecureObjectSet::object object) const;
    using ShowItem::HasAccess;

    qor::gstring name;
    HashedPassword hashedPassword;
    bool accountDisabled = false;
    // Stored and copied; nothing in the show model reads it.
    bool lockedPassword = false;
    // While set, a login is refused even with the right password.
    bool oldPassword = false;
    ZoneSet ownedZones;
    ZoneAccessRights zoneRights;
    ShowSecureObjectSet showRights;
    // They win over every grant, the user's own and its groups'.
    ZoneAccessRights disabledZoneRights;
    ShowSecurityGroupMemberships memberships;
    std::set<qor::gstring> chatMessagesCleared;
    qor::gstring chatLastMessage;

    static xtti::member_map const member_list;
};

// "ShowUser", under the library's context; the user array and the login
// log under children of it.
Os::Log::Context const& ShowUserLogContext();

} // namespace Lumadex

XTTI_DECLARE(std::set<qor::gstring>);
XTTI_DECLARE(Lumadex::ShowUser);
