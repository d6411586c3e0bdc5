#include "lightinglayer/lumadex/misc/lumadex_id_text.h"

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/text.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/NamedItem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Lumadex;
using testsupport::NamedItem;

// Not a show item.
class Plain : public Comm::Object {};

template <class Id>
std::wstring Shown(Id const& id)
{
    qor::text_base<wchar_t> text(63, 0);
    text << id;
    return text.c_str();
}

TEST(IdTextTest, AShowItemIdShowsTheItemsName)
{
    // Ids of no item need no show.
    EXPECT_EQ(Shown(ShowItemId(0xFFFF, 3)), L"None");
    EXPECT_EQ(Shown(ShowItemId(3, 0xFFFFFFFF)), L"None");
    EXPECT_THROW(Shown(ShowItemId(3, 1)), qor::invalid);

    testsupport::CurrentShow show({2, 3});
    show.Store(2, 1, new NamedItem(L"Main"));
    show.Store(2, 2, new Plain);
    show.Open();
    struct Case {
        ShowItemId id;
        wchar_t const* text;
    } const cases[] = {
        {ShowItemId(2, 1), L"Main"},      {ShowItemId(2, 2), L"Not Found"}, {ShowItemId(2, 3), L"Not Found"},
        {ShowItemId(7, 1), L"Not Found"}, {ShowItemId(3, 1), L"Not Found"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Shown(c.id), c.text) << c.id.Value();

    // The calling thread sees its own edit.
    Comm::EditControl edit(show.Database());
    ASSERT_TRUE(edit.UpdateObject(2, 1, Comm::ObjectRef<Comm::Object>(new NamedItem(L"Edited")), throw_on));
    EXPECT_EQ(Shown(ShowItemId(2, 1)), L"Edited");
    qor::text_base<char> narrow(63, 0);
    narrow << ShowItemId(2, 1);
    EXPECT_STREQ(narrow.c_str(), "Edited");
}

} // namespace
