#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "system/comm/server/comm_server.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "system/xtti/containers.h"

namespace Lumadex {

qor::gstring const ShowUser::LegacyShowUser(L"no_security");

Comm::SchemaRef ShowUserArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<ClassArraySchema<ShowUserArray>>(ArrayId);
    return schema;
}

qor::counted_ref<ShowUserArray> ShowUserArray::GetArray()
{
    if (!Database::IsSet())
        return {};
    return qor::counted_ref<ShowUserArray>(dynamic_cast<ShowUserArray*>(Database::Get()->GetArray(ArrayId).get()));
}

unsigned int ShowUserArray::GetUserId(qor::gstring const& name)
{
    return FirstIdWhere<ShowUser>(Comm::ArrayRef(this),
                                  [&name](ShowUser const& user) { return !user.IsInAttic() && user.name == name; });
}

xtti::member_map const ShowUser::member_list =
    XTTI_MEMBERS(ShowUser, XTTI_MEMBER(name, 34, 334), XTTI_BASE(ShowItem, ShowItem::TypeCode, 344, L"ShowItem"));

namespace {

// The built-in account's preferences that new built-in kinds follow
// (library/lumadex_user_kind_array.h).
KindPreferences AccountKindPreferences(Comm::Server& server)
{
    KindPreferences found;
    auto* users = dynamic_cast<ShowUserArray*>(server.GetArray(ShowUserArray::ArrayId).get());
    unsigned int const userId = users ? users->GetUserId(ShowUser::LegacyShowUser) : ShowUserArray::NoUser;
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

[[maybe_unused]] bool const kindPreferencesFilled = (UserKindArray::kindPreferences = &AccountKindPreferences, true);

} // namespace

} // namespace Lumadex

// Codes and names are shared by every stored show.
using Lumadex_StringSet = std::set<qor::gstring>;
XTTI_STD_CONTAINER(std_setTqor_gstringT, Lumadex_StringSet, 1611, "std::set<qor::gstring>", 27);
XTTI_CLASS(ShowUser, Lumadex::ShowUser, 336, "ShowUser", Lumadex::ShowUser::member_list, heap);
