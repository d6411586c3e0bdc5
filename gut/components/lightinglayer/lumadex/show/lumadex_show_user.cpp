#include "lightinglayer/lumadex/show/lumadex_show_user.h"

#include "lightinglayer/lumadex/library/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_database.h"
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

} // namespace Lumadex

// Codes and names are shared by every stored show.
using Lumadex_StringSet = std::set<qor::gstring>;
XTTI_STD_CONTAINER(std_setTqor_gstringT, Lumadex_StringSet, 1611, "std::set<qor::gstring>", 27);
XTTI_CLASS(ShowUser, Lumadex::ShowUser, 336, "ShowUser", Lumadex::ShowUser::member_list, heap);
