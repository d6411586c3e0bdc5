/*
 * Answers what one show account may do, defines the preset rights that accounts are built from and
 * describes the account to the xtti type system. Access questions combine the account's own grants
 * with those of its groups, and zone rights withdrawn from the account are checked before either.
 * Separately, a function is hooked into UserKindArray during static initialisation, through which
 * the preferences of the no_security account can be read.
 */
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "system/comm/server/comm_server.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "system/xtti/containers.h"

namespace Lumadex {

// AccountKindPreferences finds its account by this name, so it has to equal the name in row 0 of
// the user array's built-in table.
qor::gstring const ShowUser::LegacyShowUser(L"no_security");

// Only the first byte is written out and the language zeroes the other nine, so zone 0 keeps the
// same 0x01 that read_zone_access gives every zone.
unsigned char const ShowUser::no_zone_access[ZoneAccessRights::PresetZones] = {0x01};
unsigned char const ShowUser::read_zone_access[ZoneAccessRights::PresetZones] = {0x01, 0x01, 0x01, 0x01, 0x01,
                                                                                 0x01, 0x01, 0x01, 0x01, 0x01};
// Everything but the attic.
unsigned char const ShowUser::full_zone_access[ZoneAccessRights::PresetZones] = {0x0F, 0x00, 0x0F, 0x0F, 0x0F,
                                                                                 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
unsigned char const ShowUser::developer_access[ZoneAccessRights::PresetZones] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
                                                                                 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
bool const ShowUser::full_object_access[ShowSecureObjectSet::Count] = {true, true, false};
bool const ShowUser::no_object_access[ShowSecureObjectSet::Count] = {false, false, false};

ShowUser::ShowUser(ShowUserInit const& init) : zoneRights(init.zones), showRights(init.objects)
{
    if (init.name)
        name = init.name;
}

bool ShowUser::HasAccess(ZoneSet const& zones, AccessRight const& right) const
{
    // The withdrawal is looked up for the asked right only. With zone 3 withdrawn for that right,
    // asking about zones 2 and 3 together is refused even if zone 2 is granted, while asking about
    // zone 2 alone goes on to the grants.
    if (disabledZoneRights.GetZoneSet(right).overlap(zones))
        return false;
    return zoneRights.GetZoneSet(right).overlap(zones) || memberships.HasAccess(zones, right);
}

bool ShowUser::HasAccess(ShowSecureObjectSet::object object) const
{
    return showRights.Holds(object) || memberships.HasAccess(object);
}

Os::Log::Context const& ShowUserLogContext()
{
    static Os::Log::Context const context("ShowUser", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

xtti::member_map const ShowUser::member_list = XTTI_MEMBERS(
    ShowUser, XTTI_MEMBER(name, 34, 334), XTTI_MEMBER(hashedPassword, 168, 335), XTTI_MEMBER(accountDisabled, 18, 336),
    XTTI_MEMBER(lockedPassword, 18, 337), XTTI_MEMBER(oldPassword, 18, 338), XTTI_MEMBER(ownedZones, 4, 339),
    XTTI_MEMBER(zoneRights, 330, 340), XTTI_MEMBER(showRights, 170, 341), XTTI_MEMBER(disabledZoneRights, 330, 342),
    XTTI_MEMBER(memberships, 335, 343), XTTI_MEMBER(chatMessagesCleared, 1611, 3207),
    XTTI_MEMBER(chatLastMessage, 27, 3190), XTTI_BASE(ShowItem, ShowItem::TypeCode, 344, L"ShowItem"));

namespace {

// The built-in account's preferences that new built-in kinds follow
// (library/lumadex_user_kind_array.h).
KindPreferences AccountKindPreferences(Comm::Server& server)
{
    // The two flags tell three outcomes apart: no such account, an account without stored
    // preferences, and both found. Callers get defaults for whatever was not reached. The user's
    // id doubles as the id of its object in the preferences array.
    KindPreferences found;
    auto* users = dynamic_cast<ShowUserArray*>(server.GetArray(ShowUserArray::ArrayId).get());
    unsigned int const userId =
        users ? static_cast<unsigned int>(users->GetUserId(ShowUser::LegacyShowUser)) : ShowUserArray::NoUser;
    if (userId == ShowUserArray::NoUser)
        return found;
    found.hasUser = true;
    Comm::ConstObjectRef<Preferences> preferences;
    if (Comm::ArrayRef const array = server.GetArray(Preferences::ArrayId))
        preferences = array->GetObject(userId, throw_off);
    if (!preferences)
        return found;
    found.hasPreferences = true;
    found.linkedFunctions = preferences->editPrefs.linkedFunctions;
    for (WheelSetTemplates const& kind : preferences->wheelConfig.templates) {
        WheelsetTemplates& wheelsets = found.wheelsets.emplace_back();
        for (WheelSetTemplate const& stored : kind)
            wheelsets.emplace_back(stored.begin(), stored.end());
    }
    return found;
}

// The comma expression stores the function's address while the bool is initialised, so the hook
// needs no explicit call; the bool's value itself carries nothing.
[[maybe_unused]] bool const kindPreferencesFilled = (UserKindArray::kindPreferences = &AccountKindPreferences, true);

} // namespace

} // namespace Lumadex

// Codes and names are shared by every stored show.
using Lumadex_StringSet = std::set<qor::gstring>;
// 1611 is the type code that chatMessagesCleared names in member_list, and 27 is the code
// chatLastMessage uses for a single string, the element of this set.
XTTI_STD_CONTAINER(std_setTqor_gstringT, Lumadex_StringSet, 1611, "std::set<qor::gstring>", 27);
XTTI_CLASS(ShowUser, Lumadex::ShowUser, 336, "ShowUser", Lumadex::ShowUser::member_list, heap);

namespace {

// The numbers are the members' own from member_list: 334 is name, 336 accountDisabled, 343
// memberships. A label whose number drifts from that list would no longer belong to its member.
xtti::data_label_reg ShowUser_name_label(334, L"Name");
xtti::data_label_reg ShowUser_disabled_label(336, L"Disabled");
xtti::data_label_reg ShowUser_locked_label(337, L"Locked");
xtti::data_label_reg ShowUser_old_label(338, L"Old Pwd");
xtti::data_label_reg ShowUser_memberships_label(343, L"Member Of");

} // namespace
