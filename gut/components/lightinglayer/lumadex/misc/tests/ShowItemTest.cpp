/*
 * Checks what show items have in common: their zones and the attic, access by zone and by user,
 * the action id, reports of failed loads, and the owning pointer to an undoable item as the type
 * registry handles it. Small item classes stand in for the show's own; two of them are registered
 * at the end of the file, outside the unnamed namespace, so that archives and registry calls can
 * create, compare and print them by type code. The pointer tests call the registry's entries
 * directly with untyped pointers. Tests of user messages replace the feedback hooks and compare
 * the texts collected.
 */
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/TempDir.h"

#include "testsupport/lumadex/ZoneSets.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;
using testsupport::NamedItem;

// Concrete show items, as the show's classes are: two registered types, and
// one that files its new items in zone 9.
class Item : public UndoableShowItem {
public:
    // An archive stores this code, and loading uses it to choose the class, so it has to match the
    // registration at the end of the file.
    static constexpr xtti::type_code TypeCode = 60520;
    Item() = default;
    explicit Item(int v) : value(v) {}
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    int value = 0;
    static xtti::member_map const member_list;
};

// Registered without copy entries, which makes it the item that can't be duplicated. Its code is
// one above that of Item, which the comparison test relies on.
class OtherItem : public UndoableShowItem {
public:
    static constexpr xtti::type_code TypeCode = 60521;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    static xtti::member_map const member_list;
};

class ZoneNineItem : public ShowItem {
public:
    unsigned int GetDefaultZoneId() const override { return 9; }
};

// A cue with a name of its own.
class NamedCue : public Cue {
public:
    // The cue list is set in the body because it is an inherited member and can't stand in the
    // initializer list.
    NamedCue(unsigned int cuelist, wchar_t const* name) : m_name(name) { cuelistId = cuelist; }
    qor::gstring GetName() const override { return m_name; }

private:
    qor::gstring m_name;
};

using testsupport::Members;
using testsupport::Zones;

// The feedback one test raises.
struct Feedback {
    // The hooks capture nothing, so what they collect has to be static. That makes it shared by
    // all instances, and only one should be in use at a time.
    static inline std::vector<std::wstring> errors;
    static inline std::vector<std::wstring> infos;

    // Empties what an earlier instance collected before it installs the hooks, so each new
    // instance starts with no messages.
    Feedback()
    {
        errors.clear();
        infos.clear();
        Os::Error = [](wchar_t const* message, wchar_t const* caption) {
            // Only the presence of a caption is recorded, not its wording: a message with one ends
            // in "|caption", one without in "|".
            errors.push_back(std::wstring(message ? message : L"") + L"|" + (caption ? L"caption" : L""));
            return 0;
        };
        Os::Info = [](wchar_t const* text, unsigned int*) { infos.push_back(text ? text : L""); };
    }

    // As a member it is built before the constructor body replaces the hooks, so it meets the
    // earlier ones. Made any later, it would see the replacements.
    testsupport::SavedFeedbackHooks saved;
};

TEST(ShowItemTest, ZonesAndTheAttic)
{
    // Zone 1 is the attic. Being in it is enough whatever other zones are set, so {0, 1} counts
    // and {0, 4} doesn't.
    struct Case {
        ZoneSet zones;
        bool inAttic;
    } const cases[] = {
        {ZoneSet(), false},       {Zones(1, {0}), false},     {Zones(2, {1}), true},
        {Zones(3, {0, 1}), true}, {Zones(40, {0, 4}), false}, {Zones(40, {1, 33}), true},
    };
    for (Case const& c : cases) {
        Item item;
        item.zoneset = c.zones;
        EXPECT_EQ(item.IsInAttic(), c.inAttic) << Members(c.zones).size();
    }

    Item item;
    EXPECT_EQ(item.zoneset.size(), 0u);
    EXPECT_EQ(item.GetDefaultZoneId(), 0u);
    item.zoneset = Zones(5, {0, 4});
    // Replaces the zones instead of adding one: {0, 4} in five bits becomes {1} in three, so the
    // former zones can't be recovered from the item.
    item.Attic();
    EXPECT_TRUE(item.IsInAttic());
    EXPECT_EQ(item.zoneset.size(), 3u);
    EXPECT_EQ(Members(item.zoneset), std::vector<unsigned int>{1});

    // A default item has no zone at all. The default zone 0 is only what GetDefaultZoneId answers,
    // and it isn't entered on construction.
    EXPECT_EQ(Members(Item().zoneset), std::vector<unsigned int>{});
    EXPECT_EQ(Members(ShowItem(4).zoneset), std::vector<unsigned int>{4});
    EXPECT_EQ(ShowItem(ShowItem::NoZone).zoneset.size(), 0u);
    EXPECT_EQ(ShowItem().GetName(), L"ShowItem");
}

TEST(ShowItemTest, AnItemIsReachedThroughAZoneItShares)
{
    // One common zone is enough. The sets may differ in length, and bits past the end of the
    // shorter one count as not set: zone 69 against a three-bit set finds nothing, while zone 0 is
    // found in a set of 70. An empty set shares nothing even with a full one.
    struct Case {
        ZoneSet item;
        ZoneSet asked;
        bool access;
    } const cases[] = {
        {Zones(3, {0, 2}), Zones(1, {0}), true},
        {Zones(3, {2}), Zones(1, {0}), false},
        {Zones(64, {2}), Zones(1, {0}), false},
        {Zones(1, {0}), Zones(70, {0, 69}), true},
        {Zones(70, {69}), Zones(3, {0, 1, 2}), false},
        {Zones(70, {69}), Zones(70, {69}), true},
        {ZoneSet(), Zones(10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), false},
        {ZoneSet(10, true), ZoneSet(), false},
    };
    for (Case const& c : cases) {
        Item item;
        item.zoneset = c.item;
        EXPECT_EQ(item.HasAccess(c.asked), c.access) << c.item.size() << " bits against " << c.asked.size() << " bits";
    }
}

TEST(ShowItemTest, TheDataTreeSetterTakesOnlyZoneSets)
{
    // A set with members replaces the item's zones. If the cell's set is empty, or the cell is of
    // another type and the item has no zone, the item gets its default zone, in a set just long
    // enough: zone 9 takes 10 bits. A cell of another type leaves existing zones alone.
    struct Case {
        char const* what;
        bool cellHoldsZones;
        ZoneSet cell;
        ZoneSet before;
        bool zoneNine;
        std::vector<unsigned int> after;
        unsigned int length;
    } const cases[] = {
        {"a zone set", true, Zones(4, {2, 3}), Zones(1, {0}), false, {2, 3}, 4},
        {"an empty zone set", true, ZoneSet(), Zones(5, {4}), false, {0}, 1},
        {"an empty set, other default", true, Zones(3, {}), ZoneSet(), true, {9}, 10},
        {"another type", false, ZoneSet(), Zones(5, {4}), false, {4}, 5},
        {"another type, no zone", false, ZoneSet(), ZoneSet(), false, {0}, 1},
    };
    for (Case const& c : cases) {
        DataTree tree;
        tree.AddType(ZoneSet::TypeCode, DataTreeNode::no_index).dataCode = 5;
        tree.AddType(22, DataTreeNode::no_index).dataCode = 6;
        RowBuffer row(tree);
        DataTreeIterator it(tree);
        ASSERT_TRUE(it.next());
        if (c.cellHoldsZones)
            row.cells[it.fieldIndex] = c.cell;
        else
            row.cells[it.fieldIndex] = 7u;
        Item plain;
        ZoneNineItem nine;
        ShowItem& item = c.zoneNine ? static_cast<ShowItem&>(nine) : plain;
        item.zoneset = c.before;
        // A copy of the iterator is advanced by hand for comparison. The setter must move on by
        // exactly one field and return what next() returns, even when it refuses the cell, or the
        // columns after it would be read from the wrong place.
        DataTreeIterator expected(it);
        EXPECT_EQ(item.ValidateAndSetZoneSet(it, row), expected.next()) << c.what;
        EXPECT_EQ(it.fieldIndex, expected.fieldIndex) << c.what;
        EXPECT_EQ(Members(item.zoneset), c.after) << c.what;
        EXPECT_EQ(item.zoneset.size(), c.length) << c.what;
    }
}

TEST(ShowItemTest, TheActionIdWrapsAndStaysOutOfArchives)
{
    Item item;
    EXPECT_EQ(static_cast<std::uint32_t>(item.GetActionId()), 0u);
    item.SetActionId(0xFFFFFFFE);
    // The new value is stored and returned, so the number goes from 0xFFFFFFFE to 0xFFFFFFFF and
    // then wraps to 0.
    EXPECT_EQ(static_cast<std::uint32_t>(item.NextActionId()), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(item.NextActionId()), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(item.GetActionId()), 0u);

    item.value = 5;
    item.zoneset = Zones(3, {2});
    item.SetActionId(17);
    // The pointer is cast to the declared type whose code is passed last. Loading names the same
    // declared type and casts its result to it, so both sides agree on what the untyped pointer
    // refers to.
    auto const save = [&](qor::ostream& s) {
        xtti::save_object(s, static_cast<UndoableShowItem const*>(&item), Item::TypeCode, UndoableShowItem::TypeCode);
    };
    auto const load = [](qor::istream& s) {
        std::unique_ptr<UndoableShowItem> back(
            static_cast<UndoableShowItem*>(xtti::load_object(s, UndoableShowItem::TypeCode)));
        EXPECT_TRUE(s.igood());
        return back;
    };
    testsupport::TempDir dir;
    xtti_test::WriteArchive(dir, "item.z3", save);
    std::unique_ptr<UndoableShowItem> fromArchive;
    xtti_test::ReadArchive(dir / "item.z3", [&](xtti::xtti_file_istream& in) { fromArchive = load(in); });
    ASSERT_NE(fromArchive, nullptr);
    EXPECT_EQ(static_cast<Item const&>(*fromArchive).value, 5);
    EXPECT_EQ(Members(fromArchive->zoneset), std::vector<unsigned int>{2});
    // The id was 17 when the item was saved, so 0 means that it was left out and the loaded item
    // kept its default.
    EXPECT_EQ(static_cast<std::uint32_t>(fromArchive->GetActionId()), 0u);

    std::unique_ptr<UndoableShowItem> fromText;
    std::string const file = xtti_test::WriteArchive(
        dir, "item.xml",
        [&](xtti::xtti_file_ostream& out) {
            xtti::save_object_text(out, static_cast<UndoableShowItem const*>(&item), Item::TypeCode,
                                   UndoableShowItem::TypeCode);
        },
        true);
    EXPECT_EQ(file.find(xtti_test::Utf16File(L"actionId").substr(2)), std::string::npos);
    xtti_test::ReadArchive(dir / "item.xml", [&](xtti::xtti_file_istream& in) {
        fromText.reset(static_cast<UndoableShowItem*>(xtti::load_object_text(in, UndoableShowItem::TypeCode)));
        EXPECT_TRUE(in.igood());
    });
    ASSERT_NE(fromText, nullptr);
    EXPECT_EQ(static_cast<Item const&>(*fromText).value, 5);
    EXPECT_EQ(static_cast<std::uint32_t>(fromText->GetActionId()), 0u);

    // Messages between nodes carry the item as it is in memory.
    ByteStream message;
    save(message);
    // The same two functions are used as for the archive; only the kind of stream decides that the
    // action id travels along.
    std::unique_ptr<UndoableShowItem> const fromMessage = load(message);
    ASSERT_NE(fromMessage, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(fromMessage->GetActionId()), 17u);
}

TEST(ShowItemTest, AccessRightsAreThoseOfTheCurrentUser)
{
    Item item;
    item.zoneset = Zones(1, {0});
    // With no current show there is no user to ask, and the query throws instead of refusing.
    EXPECT_THROW(item.HasWriteAccess(), qor::invalid);
    EXPECT_THROW(item.HasAccess(ACCESS_READ), qor::invalid);

    // Nobody is logged in on this node: every right is refused.
    testsupport::CurrentShow show({9});
    show.Open();
    Feedback feedback;
    EXPECT_FALSE(item.HasWriteAccess());
    // Only the first query reports the missing user. The eight queries in the loop add no message,
    // which the count after it confirms.
    EXPECT_EQ(Feedback::infos, std::vector<std::wstring>{L"ShowUser object not ready"});
    for (AccessRight right : {ACCESS_READ, ACCESS_EXECUTE, ACCESS_UPDATE, ACCESS_WRITE}) {
        EXPECT_FALSE(item.HasAccess(right)) << right;
        EXPECT_TRUE(Security::GetUserRights(right).none()) << right;
    }
    EXPECT_EQ(Feedback::infos.size(), 1u);
    EXPECT_TRUE(Feedback::errors.empty());
}

TEST(ShowItemTest, LoadFailuresAreReportedUnderTheObjectsUsersKnow)
{
    testsupport::CurrentShow show({2, 3});
    show.Store(2, 4, new NamedItem(L"Main"));
    show.Store(3, 12, new NamedCue(4, L"Opening"));
    show.Store(3, 13, new NamedCue(0xFFFFFFFF, L"Loose"));
    show.Open();
    // Cue names in the report are looked up through this static pointer, which the test has to set
    // itself.
    Cue::parray = show.Array(3);
    // Arrays 24 and 25 are reported as 4 and 5, while 26 keeps its number. For array 23 a cue is
    // looked for: cue 12 belongs to cue list 4, which is Main in array 2, and cue 13 has no list
    // and shows None. Cue 99 doesn't exist, so it gets the general report.
    struct Case {
        unsigned int array;
        unsigned int id;
        wchar_t const* report;
    } const cases[] = {
        {24, 7, L"Failed to load object 7 in array 4\n|caption"},
        {25, 7, L"Failed to load object 7 in array 5\n|caption"},
        {26, 7, L"Failed to load object 7 in array 26\n|caption"},
        {23, 99, L"Failed to load object 99 in array 23\n|caption"},
        {23, 12, L"Failed to load cue:\nMain, Opening.\nIt will be replaced by an empty Look.\n|"},
        {23, 13, L"Failed to load cue:\nNone, Loose.\nIt will be replaced by an empty Look.\n|"},
    };
    for (Case const& c : cases) {
        // A new instance for each case clears the messages of the case before.
        Feedback feedback;
        Item().ArchiveError(c.array, c.id);
        EXPECT_EQ(Feedback::errors, std::vector<std::wstring>{c.report}) << c.array << "/" << c.id;
    }
    // Cleared while the show still exists, so that no later test follows it into a destroyed
    // array. Without it even the stored cue 12 gets the general report.
    Cue::parray = nullptr;
    Feedback feedback;
    Item().ArchiveError(23, 12);
    EXPECT_EQ(Feedback::errors, std::vector<std::wstring>{L"Failed to load object 12 in array 23\n|caption"});
}

// The owning pointer to an undoable item, through its registration.
class UndoableShowItemPtrTest : public ::testing::Test {
protected:
    using Ptr = qor::ptr<UndoableShowItem>;
    xtti::type_reg const& reg = xtti::TypeReg(180);
};

TEST_F(UndoableShowItemPtrTest, ItIsRegisteredWithItsTypedef)
{
    EXPECT_STREQ(reg.name, "qor::ptr<UndoableShowItem>");
    EXPECT_EQ(&xtti::TypeReg(181), &reg);
    EXPECT_EQ(get_type_code(static_cast<Ptr const*>(nullptr)), 180u);
    EXPECT_EQ(get_type_code(static_cast<ShowItem const*>(nullptr)), 5u);
    EXPECT_EQ(get_type_code(static_cast<UndoableShowItem const*>(nullptr)), 179u);
    Item item;
    // With an object at hand its own type counts, so a ShowItem pointer to an Item gives 60520.
    // The null pointers above can only give their declared type.
    EXPECT_EQ(get_type_code(static_cast<ShowItem const*>(&item)), Item::TypeCode);
    EXPECT_STREQ(xtti::TypeReg(5).name, "ShowItem");
    // The registry can neither create a ShowItem nor copy an UndoableShowItem by these entries, so
    // a copy has to go through the entry of the item's own type.
    EXPECT_EQ(xtti::TypeReg(5).ctor, nullptr);
    EXPECT_EQ(xtti::TypeReg(179).cpyctor, nullptr);
}

// The registry's copies may not empty their source: each owns a duplicate.
TEST_F(UndoableShowItemPtrTest, RegistryCopiesOwnDuplicates)
{
    // What ctor and cpyctor return is owned by the caller and is ended with dtor below. An object
    // built by pctor in given storage is ended with pdtor, which leaves the storage itself alone.
    Ptr* source = static_cast<Ptr*>(reg.ctor(reg));
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(*source);
    source->reset(new Item(3));
    UndoableShowItem* const held = source->get();
    Ptr* copy = static_cast<Ptr*>(reg.cpyctor(source, reg));
    EXPECT_EQ(source->get(), held);
    ASSERT_TRUE(*copy);
    EXPECT_NE(copy->get(), held);
    EXPECT_EQ(copy->get()->GetTypeCode_private(), Item::TypeCode);
    EXPECT_EQ(static_cast<Item const&>(**copy).value, 3);

    // Raw bytes for construction in place; they need both the size and the alignment of the
    // pointer.
    alignas(Ptr) unsigned char storage[sizeof(Ptr)];
    reg.pctor(storage, reg);
    Ptr& placed = *reinterpret_cast<Ptr*>(storage);
    placed.reset(new Item(4));
    // The item 4 held before is replaced by a duplicate of item 3, and the source keeps its own.
    reg.ass(&placed, source, reg);
    EXPECT_EQ(static_cast<Item const&>(*placed).value, 3);
    EXPECT_EQ(source->get(), held);
    Ptr empty;
    // This also has to come before pcpyctor, which constructs over the storage without ending the
    // old pointer; an item still held there would be lost.
    reg.ass(&placed, &empty, reg);
    EXPECT_FALSE(placed);
    reg.pcpyctor(storage, source, reg);
    EXPECT_EQ(static_cast<Item const&>(*placed).value, 3);
    reg.pdtor(storage, reg);
    reg.dtor(copy, reg);
    reg.dtor(source, reg);

    // A type the registry cannot copy is refused.
    Ptr uncopyable(new OtherItem);
    // Its registration has no copy entry, and the call throws instead of sharing the item or
    // taking it from the source.
    EXPECT_THROW(reg.cpyctor(&uncopyable, reg), qor::invalid);
}

TEST_F(UndoableShowItemPtrTest, StoredFormsKeepTheItemsOwnType)
{
    Ptr full(new Item(42));
    full->zoneset = Zones(2, {1});
    Ptr empty;
    testsupport::TempDir dir;
    xtti_test::WriteArchive(dir, "ptr.z3", [&](xtti::xtti_file_ostream& out) {
        reg.save(out, &full, reg);
        reg.save(out, &empty, reg);
    });
    // Both targets hold something else beforehand: one must change to an item of another type, the
    // other must become empty. They are loaded in the order in which they were saved.
    Ptr back(new OtherItem);
    Ptr backEmpty(new Item(1));
    xtti_test::ReadArchive(dir / "ptr.z3", [&](xtti::xtti_file_istream& in) {
        reg.load(in, &back, reg);
        reg.load(in, &backEmpty, reg);
        EXPECT_TRUE(in.igood());
    });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetTypeCode_private(), Item::TypeCode);
    EXPECT_EQ(static_cast<Item const&>(*back).value, 42);
    EXPECT_TRUE(back->IsInAttic());
    EXPECT_FALSE(backEmpty);

    std::string const file = xtti_test::WriteArchive(
        dir, "ptr.xml",
        [&](xtti::xtti_file_ostream& out) {
            save_text(out, full);
            save_text(out, empty);
        },
        true);
    // Angle brackets and colons of the type name can't be used as they are in the tag, so "<" and
    // ">" appear as "T" and "::" as "_".
    EXPECT_NE(file.find(xtti_test::Utf16File(L"<qor_ptrTUndoableShowItemT type=\"180\">").substr(2)),
              std::string::npos);
    Ptr textBack;
    Ptr textEmpty(new Item(2));
    xtti_test::ReadArchive(dir / "ptr.xml", [&](xtti::xtti_file_istream& in) {
        load_text(in, textBack);
        load_text(in, textEmpty);
        EXPECT_TRUE(in.igood());
    });
    ASSERT_TRUE(textBack);
    EXPECT_EQ(static_cast<Item const&>(*textBack).value, 42);
    EXPECT_FALSE(textEmpty);
}

TEST_F(UndoableShowItemPtrTest, CompareAndTextAreThoseOfTheItemsType)
{
    Ptr three(new Item(3));
    Ptr five(new Item(5));
    Ptr other(new OtherItem);
    Ptr empty;
    // Items of one type are ordered by their members. Between types the values don't matter, and
    // the result agrees with the codes 60520 and 60521.
    EXPECT_LT(reg.compare(&three, &five, reg), 0);
    EXPECT_GT(reg.compare(&five, &three, reg), 0);
    EXPECT_EQ(reg.compare(&three, &three, reg), 0);
    EXPECT_EQ(reg.compare(&three, &other, reg), -1);
    EXPECT_EQ(reg.compare(&other, &three, reg), 1);
    // An empty pointer counts as the declared type, which orders below both.
    EXPECT_LT(reg.compare(&empty, &three, reg), 0);
    EXPECT_EQ(reg.compare(&empty, &empty, reg), 0);

    qor::text_base<wchar_t> text(63, 0);
    reg.to_text(text, &five, reg);
    qor::text_base<wchar_t> direct(63, 0);
    // The item's own entry is called as well, so the pointer's text is compared with the item's
    // and not only with the expected "5".
    xtti::TypeReg(Item::TypeCode).to_text(direct, five.get(), xtti::TypeReg(Item::TypeCode));
    EXPECT_STREQ(text.c_str(), direct.c_str());
    EXPECT_NE(text.length(), 0u);
    EXPECT_STREQ(text.c_str(), L"5");
    qor::text_base<wchar_t> none(63, 0);
    reg.to_text(none, &empty, reg);
    EXPECT_EQ(none.length(), 0u);
    qor::text_base<wchar_t> read(L"9");
    // Reads into the item already held, whose type decides how the text is understood; the pointer
    // goes on owning an item of that type.
    reg.from_text(read, &five, reg);
    EXPECT_EQ(static_cast<Item const&>(*five).value, 9);
    // Nothing to read into: the declared type reads no text.
    reg.from_text(read, &empty, reg);
    EXPECT_FALSE(empty);
}

} // namespace

// Names what archives and comparison cover: the value and, through the base entry, the members of
// UndoableShowItem. The code 179 has to stay that of the base's registration.
xtti::member_map const Item::member_list =
    XTTI_MEMBERS(Item, XTTI_MEMBER(value, 21, 3001), XTTI_BASE(UndoableShowItem, 179, 3002, L"UndoableShowItem"));
// The name joins the first argument of the registration below to "_to_text", so the two should be
// renamed together. The pointer arrives untyped and must be an Item.
void ShowItemTest_Item_to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const&)
{
    t << static_cast<Item const*>(p)->value;
}
// Changes the object in place, which is how reading "9" through the owning pointer turns the held
// 5 into 9.
void ShowItemTest_Item_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const&)
{
    t >> static_cast<Item*>(p)->value;
}
// The lifecycle entries include the copies that RegistryCopiesOwnDuplicates needs; without them an
// Item would be refused as OtherItem is.
XTTI_CLASS(ShowItemTest_Item, Item, Item::TypeCode, "ShowItemTest::Item", Item::member_list, lifecycle, class_compare,
           user_to_text, user_from_text);
xtti::member_map const OtherItem::member_list =
    XTTI_MEMBERS(OtherItem, XTTI_BASE(UndoableShowItem, 179, 3003, L"UndoableShowItem"));
// The entries are listed one by one and leave out both copies. Adding them would make the
// uncopyable case succeed and its test fail.
XTTI_CLASS(ShowItemTest_OtherItem, OtherItem, OtherItem::TypeCode, "ShowItemTest::OtherItem", OtherItem::member_list,
           pctor, pdtor, ctor, dtor, class_compare, class_text);
