#include "lightinglayer/lumadex/misc/lumadex_id_text.h"

#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/show/lumadex_database.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/text.h"

namespace Lumadex {

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, ShowItemId const& id)
{
    if (id.ArrayHalf() == 0xFFFF || id.ObjectHalf() == 0xFFFF)
        return t.append(LanguageText(text_no_item));
    Comm::ArrayRef const array = Database::Get()->GetArray(id.GetArrayId());
    Comm::ConstObjectRef<ShowItem> const item(array ? array->get_edit(id.GetObjectId(), throw_off)
                                                    : Comm::ObjectRef<Comm::Object>());
    if (!item)
        return t.append(LanguageText(text_missing_item));
    return t.append(item->GetName().c_str());
}

qor::text_base<char>& operator<<(qor::text_base<char>& t, ShowItemId const& id)
{
    qor::gtext wide(63, 0);
    wide << id;
    return t << wide.c_str();
}

} // namespace Lumadex
