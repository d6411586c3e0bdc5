/*
 * Checks how ids and network addresses turn into text and back, through the stream operators, the
 * reading functions and the type registry. Plain ids show their number, while ids of library and
 * show objects show the name of the object they lead to in the current show. The show tests
 * therefore store their objects first, open the show and only then show or read an id. Two local
 * helpers do the round trip: one returns the text of an id, the other the id read from a text
 * together with what was left unread.
 */
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"

#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/text.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_access.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace Lumadex;
using testsupport::NamedItem;

// Objects of each named kind that show the name they were given.
template <class Base>
class Named : public Base {
public:
    explicit Named(wchar_t const* name) : m_name(name) {}
    qor::gstring GetName() const override { return m_name; }

private:
    qor::gstring m_name;
};

// The name goes into the inherited member, unlike in Named, which answers through GetName.
class TestKind : public UserKind {
public:
    explicit TestKind(wchar_t const* kindName) { name = kindName; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 10); }
};

class ColourPalette : public Palette {
public:
    explicit ColourPalette(wchar_t const* paletteName) { name = paletteName; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 4); }
};

class LightGroup : public Group {
public:
    explicit LightGroup(wchar_t const* groupName) { name = groupName; }
};

// Not a show item.
class Plain : public Comm::Object {};

// Writes the id through its stream operator into an empty wide text. Whatever the operator throws
// passes through, so callers can expect an exception from this helper.
template <class Id>
std::wstring Shown(Id const& id)
{
    qor::text_base<wchar_t> text(63, 0);
    text << id;
    return text.c_str();
}

// What a reader of type Id made of a text, and the text it left.
template <class Id>
std::pair<unsigned int, std::wstring> Read(wchar_t const* text)
{
    qor::text_base<wchar_t> t(text);
    // The start value is neither invalid nor used by a test, so a reader that leaves the id alone
    // can't pass for one that sets it.
    Id id(12345);
    t >> id;
    return {id.id, t.c_str()};
}

TEST(IdTextTest, ObjectIdsShowAndReadTheirNumber)
{
    EXPECT_EQ(Shown(ObjectId(5)), L"5");
    // A default id holds the invalid number and shows as a dash instead of 4294967295.
    EXPECT_EQ(Shown(ObjectId()), L"-");
    EXPECT_EQ(Shown(CueId(7)), L"7");
    EXPECT_EQ(Shown(ArrayObjectId<SCENE_ID_SPACE>()), L"-");
    // The registry's texts of plain and named ids are the same.
    for (xtti::type_code code : {114u, 115u}) {
        xtti::type_reg const& reg = xtti::TypeReg(code);
        CueId const id(42);
        qor::text_base<wchar_t> text(15, 0);
        // The entry takes an untyped pointer, so both codes can be handed the same CueId. That
        // works only while both describe a single number of the same layout.
        reg.to_text(text, &id, reg);
        EXPECT_STREQ(text.c_str(), L"42") << code;
    }

    // Leading blanks and line breaks are skipped, then digits are taken, and the rest stays in the
    // text. A minus alone already reads as the invalid id, so "-5" succeeds and leaves "5".
    // 4294967295 still fits; one more fails, yet its digits are consumed, which is why the long
    // number leaves only "x". Text that doesn't start with a number stays where it is.
    struct Case {
        wchar_t const* text;
        bool read;
        unsigned int id;
        wchar_t const* left;
    } const cases[] = {
        {L"12", true, 12, L""},
        {L"  42 rest", true, 42, L" rest"},
        {L"\r\n\t7", true, 7, L""},
        {L"-5", true, Comm::invalid_object_id, L"5"},
        {L"4294967295", true, 0xFFFFFFFF, L""},
        {L"4294967296", false, Comm::invalid_object_id, L""},
        {L"99999999999999999999x", false, Comm::invalid_object_id, L"x"},
        {L"abc", false, Comm::invalid_object_id, L"abc"},
        {L"   ", false, Comm::invalid_object_id, L""},
        {L"", false, Comm::invalid_object_id, L""},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> t(c.text);
        // Starting from a valid id shows that a failed read stores the invalid id and doesn't keep
        // the old one.
        ObjectId id(3);
        // The qualification matters: the local Read returns a pair, while this one reports success
        // and changes both the text and the id.
        EXPECT_EQ(Lumadex::Read(t, id), c.read) << c.text;
        EXPECT_EQ(id.id, c.id) << c.text;
        EXPECT_STREQ(t.c_str(), c.left) << c.text;
        EXPECT_EQ(Read<CueId>(c.text).first, c.id) << c.text;
    }
}

TEST(IdTextTest, AShowItemIdShowsTheItemsName)
{
    // Ids of no item need no show.
    EXPECT_EQ(Shown(ShowItemId(0xFFFF, 3)), L"None");
    EXPECT_EQ(Shown(ShowItemId(3, 0xFFFFFFFF)), L"None");
    // An id that could name an item has to be looked up, and without a current show that throws
    // instead of giving a substitute text.
    EXPECT_THROW(Shown(ShowItemId(3, 1)), qor::invalid);

    // Nothing is stored in array 3 and there is no array 7, so the cases cover a missing array as
    // well as a missing object. The Plain at 2/2 exists but is no show item, and shows as if it
    // were absent.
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
    // No commit is called before the id is shown again, so the new name has to come through the
    // edit held by this thread.
    ASSERT_TRUE(edit.UpdateObject(2, 1, Comm::ObjectRef<Comm::Object>(new NamedItem(L"Edited")), throw_on));
    EXPECT_EQ(Shown(ShowItemId(2, 1)), L"Edited");
    qor::text_base<char> narrow(63, 0);
    narrow << ShowItemId(2, 1);
    EXPECT_STREQ(narrow.c_str(), "Edited");

    // Read back from display text it is none.
    qor::text_base<wchar_t> text(L"Edited");
    // The id starts out valid to prove that reading resets it. A name doesn't say which array and
    // object it belongs to, so the text is left unconsumed.
    ShowItemId read(2, 1);
    text >> read;
    EXPECT_EQ(read.Value(), 0xFFFFFFFFu);
    EXPECT_STREQ(text.c_str(), L"Edited");
}

// A show whose arrays name their objects.
class NamedIdTest : public ::testing::Test {
protected:
    // Objects are stored before the show opens, and the static array pointers are set last, since
    // the named ids find their objects through them.
    NamedIdTest()
    {
        m_show.Store(UNIT_ID_SPACE, 1, new Named<Unit>(L"Degrees"));
        m_show.Store(FUNCTION_ID_SPACE, 3, new Named<Function>(L"Pan"));
        // Functions 5 and 6 differ only in case. Names are matched without regard to case, so
        // "dimmer" reads as 5, the lower id, although 6 is spelled exactly so.
        m_show.Store(FUNCTION_ID_SPACE, 5, new Named<Function>(L"Dimmer"));
        m_show.Store(FUNCTION_ID_SPACE, 6, new Named<Function>(L"dimmer"));
        // This object has a name but is no Function, so id 7 neither shows it nor is found by it.
        m_show.Store(FUNCTION_ID_SPACE, 7, new NamedItem(L"Tilt"));
        m_show.Store(TYPE_ID_SPACE, 2, new Named<Type>(L"Spot"));
        auto* compound = new CompoundType;
        compound->m_name = L"Quad Cell";
        m_show.Store(COMPOUND_TYPE_ID_SPACE, 4, compound);
        m_show.Store(USERKIND_ID_SPACE, 2, new TestKind(L"Colour"));
        m_show.Store(USERKIND_ID_SPACE, 9, new TestKind(L"Mine"));
        m_show.Store(GROUP_ID_SPACE, 8, new LightGroup(L"Spot Left"));
        m_show.Store(PALETTE_ID_SPACE, 11, new ColourPalette(L"Red"));
        // Fixtures 20 and 21 refer to each other as parts of a compound, while 22 has the same
        // number as 20 but no partner; only 20 gets the trailing dot. Fixture 23 has the type that
        // shows as All, and type 99 of fixture 24 is not stored.
        m_show.Store(FIXTURE_ID_SPACE, 20, Fixture(2, UserNum(L"5"), 21));
        m_show.Store(FIXTURE_ID_SPACE, 21, Fixture(2, UserNum(L"5.1"), 20));
        m_show.Store(FIXTURE_ID_SPACE, 22, Fixture(2, UserNum(L"5"), Comm::invalid_object_id));
        m_show.Store(FIXTURE_ID_SPACE, 23, Fixture(1022, UserNum(L"7"), Comm::invalid_object_id));
        m_show.Store(FIXTURE_ID_SPACE, 24, Fixture(99, UserNum(L"8"), Comm::invalid_object_id));
        m_show.Open();
        SetupStaticArrayPointers();
    }
    // Members are destroyed after this body, so the static pointers are cleared while the show
    // still exists. Left set, they would lead later tests into arrays that are gone.
    ~NamedIdTest() override { CleanupStaticArrayPointers(); }

    // The caller takes over the new object; here each one goes straight into Store. Since the
    // function has the name of the class, the class has to be written with its namespace inside
    // this fixture.
    static Lumadex::Fixture* Fixture(unsigned int type, UserNum const& number, unsigned int compound)
    {
        auto* fixture = new Lumadex::Fixture;
        fixture->typeId = type;
        fixture->userNum = number;
        fixture->m_compoundFixId = compound;
        return fixture;
    }

    // Built before the constructor body runs, so the arrays are there for the Store calls. User
    // kinds are missing from the id list because their array comes from a schema of its own.
    testsupport::CurrentShow m_show{{UNIT_ID_SPACE, FUNCTION_ID_SPACE, TYPE_ID_SPACE, COMPOUND_TYPE_ID_SPACE,
                                     GROUP_ID_SPACE, PALETTE_ID_SPACE, FIXTURE_ID_SPACE},
                                    {Lumadex::UserKindArray::GetSchema()}};
};

TEST_F(NamedIdTest, NamedIdsShowTheirObjectsName)
{
    // The texts are made while the table is built, because ids of different types can't share one
    // field. A missing object, or one of the wrong class, gives "Not in Library". A fixture id
    // gives "Not Found" when it is missing or invalid, and otherwise its type's name and its
    // number, so an unknown type still leaves "Not in Library 8". A set puts a blank after each
    // name, the last one included.
    struct Case {
        std::wstring shown;
        wchar_t const* text;
    } const cases[] = {
        {Shown(UnitId(1)), L"Degrees"},
        {Shown(UnitId(2)), L"Not in Library"},
        {Shown(UnitId()), L"-"},
        {Shown(FuncId(5)), L"Dimmer"},
        {Shown(FuncId(7)), L"Not in Library"},
        {Shown(TypeId(2)), L"Spot"},
        {Shown(TypeId(1022)), L"All"},
        {Shown(CompoundTypeId(4)), L"Quad Cell"},
        {Shown(CompoundTypeId(5)), L"Not in Library"},
        {Shown(UserKindId(9)), L"Mine"},
        {Shown(GroupId(8)), L"Spot Left"},
        {Shown(GroupId(9)), L"Not in Library"},
        {Shown(PaletteId(11)), L"Red"},
        {Shown(PaletteId()), L"-"},
        // A single number of a compound fixture's part shows that it has parts.
        {Shown(FixId(20)), L"Spot 5."},
        {Shown(FixId(21)), L"Spot 5.1"},
        {Shown(FixId(22)), L"Spot 5"},
        {Shown(FixId(23)), L"All 7"},
        {Shown(FixId(24)), L"Not in Library 8"},
        {Shown(FixId(25)), L"Not Found"},
        {Shown(FixId()), L"Not Found"},
        {Shown(UserKindIdSet{UserKindId(9), UserKindId(2)}), L"Colour Mine "},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.shown, c.text);

    // The registry's texts of these are their names.
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(static_cast<FuncId const*>(nullptr)));
    FuncId const pan(3);
    qor::text_base<wchar_t> text(15, 0);
    reg.to_text(text, &pan, reg);
    EXPECT_STREQ(text.c_str(), L"Pan");
    qor::text_base<wchar_t> name(L"PAN");
    FuncId read;
    reg.from_text(name, &read, reg);
    EXPECT_EQ(read.id, 3u);
}

TEST_F(NamedIdTest, NamesReadBackUpToATabOrALineFeed)
{
    using R = std::pair<unsigned int, std::wstring>;
    unsigned int const none = Comm::invalid_object_id;
    // The leading blanks are dropped and the name ends at the tab, which stays in the text for the
    // next reader.
    EXPECT_EQ(Read<FuncId>(L"  dimmer\tmore"), (R{5, L"\tmore"}));
    // A part of a name is no match. The text is consumed all the same, so a failed read doesn't
    // leave the name behind.
    EXPECT_EQ(Read<FuncId>(L"Dim"), (R{none, L""}));
    // A carriage return doesn't end the name. "Dimmer\r" is looked up, matches nothing, and only
    // the line feed remains.
    EXPECT_EQ(Read<FuncId>(L"Dimmer\r\n"), (R{none, L"\n"}));
    EXPECT_EQ(Read<FuncId>(L"Tilt"), (R{none, L""}));
    EXPECT_EQ(Read<FuncId>(L""), (R{none, L""}));
    EXPECT_EQ(Read<FuncId>(L" \t\r\n "), (R{none, L""}));
    EXPECT_EQ(Read<UnitId>(L"degrees\nnext"), (R{1, L"\nnext"}));
    // "All" is what id 1022 shows, but no stored type has that name, so it doesn't read back.
    EXPECT_EQ(Read<TypeId>(L"All"), (R{none, L""}));
    EXPECT_EQ(Read<TypeId>(L"SPOT"), (R{2, L""}));
    EXPECT_EQ(Read<CompoundTypeId>(L"quad cell"), (R{4, L""}));
    EXPECT_EQ(Read<UserKindId>(L"colour\t"), (R{2, L"\t"}));
    EXPECT_EQ(Read<GroupId>(L"  spot left\tmore"), (R{8, L"\tmore"}));
    EXPECT_EQ(Read<PaletteId>(L"red"), (R{11, L""}));
}

TEST(IdTextUserIdTest, ALogicalNodeIdsColumnHoldsItsNodesUserIdOrNothing)
{
    constexpr unsigned int user_id_column = 361;
    DataTree available;
    available.AddAvailableFields(LogicalNodeId().GetTypeCode_private(), DataTree::keep_aggregates);
    // Looks through the fields that the id's type offers, to show that the column can be chosen
    // and not only filled when asked for by number.
    bool offered = false;
    for (DataTreeNode const& node : std::as_const(available))
        offered = offered || node.dataCode == user_id_column;
    EXPECT_TRUE(offered);

    DataTree tree;
    tree.AddLeaf(user_id_column, LogicalNodeId().GetTypeCode_private());
    // The cell as the column leaves it, after a stale value of another row.
    auto column = [&tree](LogicalNodeId const& id) {
        RowBuffer row(tree);
        row.cells[0] = UserIdentifier(99, L"stale");
        DataTreeIterator it(tree);
        xtti::do_get_row(&id, it, row, xtti::TypeReg(id.GetTypeCode_private()));
        UserIdentifier const* user = row.cells[0].get<UserIdentifier>();
        // A cell without a user identifier must be truly empty; a value of some other type left in
        // it would fail here.
        EXPECT_EQ(user == nullptr, row.cells[0].empty());
        return user ? std::to_wstring(user->userNum) + L":" + user->userName.c_str() : std::wstring(L"empty");
    };
    {
        testsupport::CurrentShow show({});
        show.Register(LogicalNodeArray::GetSchema());
        show.Store(29, 3, new LogicalNode(UserIdentifier(7, L"Desk")));
        show.Store(29, 4, new Plain);
        show.Open();
        EXPECT_EQ(column(LogicalNodeId(3)), L"7:Desk");
        // Object 4 is no logical node, 5 doesn't exist, and the last is the invalid id. Each must
        // clear the cell without throwing.
        for (unsigned int other : {4u, 5u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(other);
            EXPECT_EQ(column(LogicalNodeId(other)), L"empty");
        }
    }
    // A show whose array 29 holds no logical nodes, and no show at all.
    {
        // The array is made from its bare number here, not from the LogicalNodeArray schema, so
        // even a real node stored in it is not reached.
        testsupport::CurrentShow show({29});
        show.Store(29, 3, new LogicalNode(UserIdentifier(7, L"Desk")));
        show.Open();
        EXPECT_EQ(column(LogicalNodeId(3)), L"empty");
    }
    // The show of the block above has been destroyed by now, so this runs without a current show.
    EXPECT_EQ(column(LogicalNodeId(3)), L"empty");
}

TEST(IdTextLibraryTest, LibraryIdsNeedNoShow)
{
    // Through their array pointers, which are empty without a show.
    EXPECT_EQ(Shown(UnitId(1)), L"Not in Library");
    EXPECT_EQ(Shown(TypeId(1022)), L"All");
    EXPECT_EQ(Shown(FixId(1)), L"Not Found");
    EXPECT_EQ(Read<FuncId>(L"Pan").first, Comm::invalid_object_id);
    EXPECT_EQ(Shown(CompoundTypeId()), L"-");
    // The invalid compound type id is answered from its number alone, but a valid one, like a
    // valid user kind id, needs the show and throws without it.
    EXPECT_THROW(Shown(CompoundTypeId(1)), qor::invalid);
    EXPECT_THROW(Shown(UserKindId(1)), qor::invalid);
}

TEST(IdTextAddressTest, AddressesAreDottedWithThePortAfterAColon)
{
    // The highest byte comes first: 0x0A000005 splits into 0A, 00, 00 and 05, which gives
    // 10.0.0.5.
    NetAddress const address{HostIP{0x0A000005}, 6600};
    EXPECT_EQ(Shown(address), L"10.0.0.5:6600");
    EXPECT_EQ(Shown(HostIP{0xC0A8010A}), L"192.168.1.10");

    // Blanks may stand before the address and after the colon. A port that is missing or above
    // 65535 fails the whole read, and then the address keeps its old value too, although its own
    // part was well formed.
    struct Case {
        wchar_t const* text;
        bool read;
        unsigned int ip;
        unsigned int port;
    } const cases[] = {
        {L"192.168.1.10:80", true, 0xC0A8010A, 80},
        {L" 10.0.0.1: 65535", true, 0x0A000001, 65535},
        {L"10.0.0.1:65536", false, 0x01020304, 99},
        {L"10.0.0.1:", false, 0x01020304, 99},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> t(c.text);
        NetAddress read{HostIP{0x01020304}, 99};
        EXPECT_EQ(Lumadex::Read(t, read), c.read) << c.text;
        EXPECT_EQ(read.ipAddress.ip, c.ip) << c.text;
        EXPECT_EQ(read.portNum, c.port) << c.text;
    }

    xtti::type_reg const& reg = xtti::TypeReg(165);
    qor::text_base<wchar_t> text(L"172.16.0.9");
    HostIP ip;
    // The bytes are 172 = AC, 16 = 10, 0 = 00 and 9 = 09, giving 0xAC100009.
    reg.from_text(text, &ip, reg);
    EXPECT_EQ(ip.ip, 0xAC100009u);
}

TEST(IdTextAddressTest, TextArchivesHoldTheDottedAddress)
{
    testsupport::TempDir dir;
    NetAddress const address{HostIP{0xC0A80001}, 6600};
    std::string const file = xtti_test::WriteArchive(
        dir, "address.xml",
        [&](xtti::xtti_file_ostream& out) {
            xtti::type_reg const& reg = xtti::TypeReg(167);
            reg.save_text(out, &address, reg);
        },
        true);
    // The first two bytes, the size of a UTF-16 byte order mark, are cut off because the piece is
    // looked for in the middle of the file.
    EXPECT_NE(file.find(xtti_test::Utf16File(L">192.168.0.1</HostIP>").substr(2)), std::string::npos);
    NetAddress back;
    xtti_test::ReadArchive(dir / "address.xml", [&](xtti::xtti_file_istream& in) {
        xtti::type_reg const& reg = xtti::TypeReg(167);
        reg.load_text(in, &back, reg);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_EQ(back, address);
}

} // namespace
