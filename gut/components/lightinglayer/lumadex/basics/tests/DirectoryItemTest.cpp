/*
 * Checks the names, numbers and stored forms of items that are filed in a directory. A name is
 * kept with its placeholders: upper-case ones are expanded on each GetName, lower-case ones once
 * by SetName, which stores the result. Some holders need the open show to supply their directory's
 * name, so most name tests run on a fixture that stores such a directory before opening the show.
 * The later tests send items through streams and archives and check that members, array context
 * and dynamic type come through.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"

#include "lightinglayer/lumadex/basics/lumadex_array_context.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::NamedItem;
using testsupport::TestDirectory;
using testsupport::TestItem;

// A message stream that notes the array published at each write.
class ArrayWatchingStream : public testsupport::ByteStream {
public:
    void write(void const* src, unsigned len) override
    {
        // The array is read at the moment of the write, since by the end of the save it is no
        // longer published.
        arrays.push_back(ArrayContext::Read(*static_cast<qor::ostream*>(this)));
        ByteStream::write(src, len);
    }
    std::vector<unsigned int> arrays;
};

// A show whose cuelist directory (object 0 of array 1, "List") files the
// items of array 2; object 3 of array 1 holds no directory.
class DirectoryItemTest : public ::testing::Test {
protected:
    DirectoryItemTest()
    {
        // Objects are stored before the show is opened, so the tests start with both in place.
        m_show.Store(1, 0, new TestDirectory(2, 0, L"List"));
        m_show.Store(1, 3, new NamedItem(L"Plain"));
        m_show.Open();
    }

    testsupport::CurrentShow m_show{{1, 2}};
};

TEST_F(DirectoryItemTest, ShownNamesExpandTheirDirectoryAndNumber)
{
    struct Case {
        DirectoryId holder;
        decimal number;
        wchar_t const* stored;
        wchar_t const* shown;
    } const cases[] = {
        {DirectoryId(2, 4), decimal(12, 5000), L"&D &N", L"Cue 12.5"},
        {DirectoryId(42, 1), decimal(3, 0), L"&D &N", L"Step 3"},
        {DirectoryId(1, 0), decimal(7, 0), L"&D &N", L"List 7"},
        {DirectoryId(1, 0), decimal(7, 25), L"&N of &D, &N", L"7.0025 of List, 7.0025"},
        {DirectoryId(1, 0), decimal::invalid, L"&D &N", L"List ???"},
        {DirectoryId(1, 5), decimal(7, 0), L"&D &N", L"??? 7"},
        {DirectoryId(1, 3), decimal(7, 0), L"&D", L"???"},
        {DirectoryId(9, 1), decimal(7, 0), L"&D &N", L"&D 7"},
        {DirectoryId(), decimal(7, 0), L"&D", L"&D"},
        {DirectoryId(1, 0), decimal(1, 0), L"&d &n &o", L"&d &n &o"},
        {DirectoryId(1, 0), decimal(1, 0), L"", L""},
    };
    for (Case const& c : cases) {
        TestItem item(2, c.holder, c.number, c.stored);
        EXPECT_EQ(item.GetName(), c.shown) << c.stored << " " << c.holder.Value();
        // Expansion works on a copy, so the placeholders stay in the stored name.
        EXPECT_EQ(item.name, c.stored);
    }
}

TEST_F(DirectoryItemTest, TheShownNameFollowsARenumbering)
{
    TestItem item(2, DirectoryId(1, 0), decimal(7, 0), L"&D &N");
    EXPECT_EQ(item.GetName(), L"List 7");
    // Nothing is cached: changing the number alone is enough to change the shown name.
    item.number = decimal(8, 0);
    EXPECT_EQ(item.GetName(), L"List 8");

    // Only holders outside cuelists and macros need the show.
    Database::Clean();
    EXPECT_EQ(TestItem(3, DirectoryId(2, 1), decimal(1, 0), L"&D").GetName(), L"Cue");
    // This holder is in array 1, so its name cannot be found once the show is gone.
    EXPECT_THROW(item.GetName(), qor::invalid);
}

TEST_F(DirectoryItemTest, SetNameExpandsTheLowerCasePlaceholdersOnce)
{
    // &o takes the other text, &d the directory's name and &n the number. Upper-case placeholders
    // pass through for GetName to expand later, and &d stays when its directory cannot be found.
    struct Case {
        DirectoryId holder;
        wchar_t const* text;
        wchar_t const* other;
        wchar_t const* stored;
    } const cases[] = {
        {DirectoryId(1, 0), L"Copy of &o", L"Cue 5", L"Copy of Cue 5"},
        {DirectoryId(1, 0), L"&n", nullptr, L"1.25"},
        {DirectoryId(1, 0), L"&d &n, &D &N", L"", L"List 1.25, &D &N"},
        {DirectoryId(2, 1), L"&d", L"", L"Cue"},
        {DirectoryId(1, 5), L"&d", L"", L"&d"},
        {DirectoryId(9, 5), L"&d &o", L"&d", L"&d &d"},
    };
    for (Case const& c : cases) {
        TestItem item(2, c.holder, decimal(1, 2500));
        item.SetName(c.text, c.other);
        EXPECT_EQ(item.name, c.stored) << c.text;
    }
    TestItem item(2, DirectoryId(1, 0), decimal(2, 0));
    item.SetName("Narrow &n");
    EXPECT_EQ(item.name, L"Narrow 2");
    // A null text clears the name. The cast is needed to choose between the narrow and wide
    // overloads.
    item.SetName(static_cast<wchar_t const*>(nullptr));
    EXPECT_EQ(item.name, L"");
}

TEST(DirectoryItemNumberTest, ADirectoryFilesNumbersFromOneTenThousandthTo32767)
{
    // The whole part decides at the upper end: 32767.9999 can be filed and 32768 cannot. At the
    // lower end just zero is refused, and a fraction beyond 9999 is not checked.
    struct Case {
        decimal number;
        bool invalid;
    } const cases[] = {
        {decimal(0, 0), true},       {decimal(32768, 0), true},     {decimal::invalid, true},
        {decimal(0, 1), false},      {decimal(32767, 9999), false}, {decimal(1, 0), false},
        {decimal(0, 0xFFFF), false}, {decimal(40000, 0), true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(DirectoryItem::numberInvalid(c.number), c.invalid) << c.number.whole << "." << c.number.fraction;
}

TEST(DirectoryItemInitTest, ConstructionTakesTheRecord)
{
    struct Case {
        DirectoryItemInit init;
        wchar_t const* name;
        decimal number;
        unsigned int zones;
    } const cases[] = {
        {{L"Main", 5, 25, 9}, L"Main", decimal(5, 25), 10},
        {{static_cast<wchar_t const*>(nullptr), 1, 0, ShowItem::NoZone}, L"", decimal(1, 0), 0},
        {{75u, 1, 0}, L"OK", decimal(1, 0), 0},
        {{0xFFFFFFu, 1, 0}, L"", decimal(1, 0), 0},
        {{L"x", 65535, 0}, L"x", decimal::invalid, 0},
        {{L"x", 2, 10000}, L"x", decimal::invalid, 0},
        {{L"x", 65534, 9999}, L"x", decimal(65534, 9999), 0},
    };
    for (Case const& c : cases) {
        // A local type supplies the ids that an item must answer for, so the constructor can be
        // tested without a full item type.
        struct Made : DirectoryItem {
            using DirectoryItem::DirectoryItem;
            unsigned int GetArrayId() const override { return 2; }
            DirectoryId GetDirectoryId() const override { return DirectoryId(1, 0); }
        } const item(c.init);
        EXPECT_EQ(item.name, c.name);
        EXPECT_EQ(NumberKey(item.number), NumberKey(c.number)) << c.name;
        EXPECT_EQ(item.zoneset.size(), c.zones);
        EXPECT_TRUE(item.comment.empty());
        EXPECT_EQ(item.userColor.type, UserColor_None);
        EXPECT_TRUE(item.userColor.getSupportsAuto());
        EXPECT_EQ(static_cast<std::uint32_t>(item.GetActionId()), 0u);
    }
}

TEST_F(DirectoryItemTest, TheResolvedNameColumnShowsAndStoresNames)
{
    DataTree tree;
    // One element in the tree gives the row the single cell used below.
    tree.AddType(42, DataElement::no_index).dataCode = 1707;
    RowBuffer row(tree);
    DataTreeIterator it(tree);
    TestItem item(2, DirectoryId(1, 0), decimal(4, 0), L"&D &N");
    item.get_ResolvedName(it, row);
    // The typed access gives null when the cell holds something else, so this has to stop the test
    // before the value is read.
    ASSERT_NE(row.cells[0].get<qor::gstring>(), nullptr);
    EXPECT_EQ(*row.cells[0].get<qor::gstring>(), L"List 4");

    // The rows run in order on one item: the last expects the name left by the one before it,
    // because a cell that holds a number changes nothing.
    struct Case {
        char const* what;
        bool text;
        wchar_t const* value;
        wchar_t const* stored;
    } const cases[] = {
        {"an empty text", true, L"", L"&D &N"},
        {"a text with placeholders", true, L"&D A", L"&D A"},
        {"a number", false, nullptr, L"&D A"},
    };
    for (Case const& c : cases) {
        if (c.text)
            row.cells[0] = qor::gstring(c.value);
        else
            row.cells[0] = 7u;
        item.set_ResolvedName(it, row);
        EXPECT_EQ(item.name, c.stored) << c.what;
    }
    EXPECT_EQ(item.GetName(), L"List A");
}

TEST_F(DirectoryItemTest, StoredFormsCarryTheMembers)
{
    TestItem item(2, DirectoryId(1, 0), decimal(3, 1250), L"&D 1");
    // The name must come back with its placeholder unexpanded. The leading spaces and line break
    // in the comment are what a text form could easily lose.
    item.comment = L"  leading\nand a line";
    item.userColor.type = UserColor_Fixed;
    item.userColor.fixedIndex = 4;
    item.zoneset = ZoneSet(1, true);
    testsupport::TempDir dir;
    // The same item goes through the binary and the text archive.
    for (bool text : {false, true}) {
        std::unique_ptr<TestItem> const back = testsupport::ArchiveRoundTrip(dir, item, text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->name, L"&D 1");
        EXPECT_EQ(back->comment, L"  leading\nand a line") << text;
        EXPECT_EQ(NumberKey(back->number), NumberKey(decimal(3, 1250)));
        EXPECT_EQ(back->userColor.type, UserColor_Fixed);
        EXPECT_EQ(back->userColor.fixedIndex, 4u);
        EXPECT_TRUE(back->zoneset.test(0));
    }
}

// What the item holds knows the item's array while it passes through a stream.
TEST(DirectoryItemContextTest, TheItemsArrayIsPublishedWhileItsMembersPass)
{
    xtti::type_reg const& reg = xtti::TypeReg(DirectoryItem::TypeCode);
    TestItem item(31, DirectoryId(1, 0), decimal(1, 0), L"x");
    ArrayWatchingStream s;
    // The registry takes an untyped pointer, so the item has to be cast to the registered type
    // first; the address of the derived object need not be the same.
    reg.save(s, static_cast<DirectoryItem const*>(&item), reg);
    // Without any writes, the comparison below would hold for two empty lists and prove nothing.
    ASSERT_FALSE(s.arrays.empty());
    EXPECT_EQ(s.arrays, std::vector<unsigned int>(s.arrays.size(), 31u));
    // After the save the stream is back to 0, so the array does not leak into whatever is written
    // next.
    EXPECT_EQ(ArrayContext::Read(static_cast<qor::ostream&>(s)), 0u);
    TestItem back;
    back.array = 32;
    reg.load(s, static_cast<DirectoryItem*>(&back), reg);
    EXPECT_TRUE(s.igood());
    EXPECT_EQ(back.name, L"x");
    EXPECT_EQ(ArrayContext::Read(static_cast<qor::istream&>(s)), 0u);
}

TEST(DirectoryItemPtrTest, TheOwningPointerKeepsTheItemsType)
{
    xtti::type_reg const& reg = xtti::TypeReg(187);
    EXPECT_STREQ(reg.name, "qor::ptr<DirectoryItem>");
    // Both codes must lead to the same registration object, hence the comparison of addresses.
    EXPECT_EQ(&xtti::TypeReg(188), &reg);
    EXPECT_EQ(&xtti::TypeReg(1569), &xtti::TypeReg(1570));
    qor::ptr<DirectoryItem> item(new TestItem(7, DirectoryId(1, 9), decimal(2, 0), L"View"));
    testsupport::TempDir dir;
    xtti_test::WriteArchive(dir, "ptr.z3", [&](xtti::xtti_file_ostream& out) { reg.save(out, &item, reg); });
    qor::ptr<DirectoryItem> back;
    xtti_test::ReadArchive(dir / "ptr.z3", [&](xtti::xtti_file_istream& in) { reg.load(in, &back, reg); });
    ASSERT_TRUE(back);
    // The pointer is declared for the base type, so the archive must carry the item's own type
    // code for loading to make a TestItem again.
    EXPECT_EQ(back->GetTypeCode_private(), TestItem::TypeCode);
    EXPECT_EQ(back->name, L"View");
}

} // namespace
