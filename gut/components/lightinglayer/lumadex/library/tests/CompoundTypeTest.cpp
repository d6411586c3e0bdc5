/*
 * Checks how compound types are identified, compared, archived, looked up and copied between a
 * library and a show. Small builders make parts and compound types, which the tests hold
 * themselves or put into a show or library. The fixtures work in a fixed order: fill the
 * databases, open them, then call the code under test. Results are read from the returned map or
 * the edit session, and the recorded log and progress calls show what was reported on the way.
 */
#include "lightinglayer/lumadex/library/lumadex_compound_type.h"

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LibraryCopy.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lumadex::CompoundType;
using Lumadex::CompoundTypeRole;
using Lumadex::ManufacturerInfo;
using Lumadex::PartRef;
using Lumadex::UserNum;
using Key = CompoundType::Key;

// The id Copy returns when no compound type was copied.
constexpr unsigned int failed = 0xFFFFFFFF;

// Assigns a whole list of components, for numbers such as {0, 12} that have more than one.
UserNum Number(std::vector<unsigned int> components)
{
    UserNum number;
    number = std::move(components);
    return number;
}

// Leaves position and manufacturer id at their defaults; tests that need them set them on the
// result.
PartRef Part(wchar_t const* manufacturer, wchar_t const* type, unsigned int typeId = 1, UserNum number = UserNum(1))
{
    PartRef part;
    part.m_manuName = manufacturer;
    part.m_typeName = type;
    part.m_typeId = typeId;
    part.m_userNum = number;
    return part;
}

// Returns a bare new object, which the tests either wrap in a unique_ptr or hand to a show or
// library to store.
CompoundType* Compound(wchar_t const* name, std::vector<PartRef> parts,
                       CompoundTypeRole role = Lumadex::CompoundTypeRole_Library)
{
    auto* compound = new CompoundType;
    compound->m_name = name;
    compound->m_partTypes = std::move(parts);
    compound->m_role = role;
    return compound;
}

// Its one part is the same for every product, so these differ in ids and name but share the key
// {Acme, Cell, 1}.
CompoundType* Product(unsigned short manufacturer, unsigned short product, wchar_t const* name = L"Quad")
{
    CompoundType* compound = Compound(name, {Part(L"Acme", L"Cell")});
    compound->m_manuUid = manufacturer;
    compound->m_prodUid = product;
    return compound;
}

// Three parts of two kinds, so the key below holds two entries with the counts 2 and 1.
std::vector<PartRef> const AAndB = {Part(L"A", L"X"), Part(L"A", L"X"), Part(L"B", L"Y")};
Key const AAndBKey = {{"A", "X", 2}, {"B", "Y", 1}};

TEST(CompoundTypeTest, TheKeyCountsThePartsByTheirNamesInAnyOrder)
{
    // The same three parts in three orders, the last with the two equal parts apart, so counting
    // neighbours alone would not pass.
    std::vector<std::vector<PartRef>> const orders = {
        AAndB,
        {Part(L"B", L"Y"), Part(L"A", L"X"), Part(L"A", L"X")},
        {Part(L"A", L"X"), Part(L"B", L"Y"), Part(L"A", L"X")},
    };
    for (std::vector<PartRef> const& parts : orders)
        EXPECT_EQ(std::unique_ptr<CompoundType>(Compound(L"Quad", parts))->GetKey(), AAndBKey);

    // Names compare exactly; the manufacturer sorts before the type.
    std::unique_ptr<CompoundType> const mixed(
        Compound(L"Mixed", {Part(L"b", L"A"), Part(L"B", L"Z"), Part(L"B", L"z"), Part(L"B", L"Z")}));
    // Upper case sorts before lower case here: "B" comes before "b" even though its type "Z" is
    // later than "A". The two "B"/"Z" parts are counted together although "B"/"z" stands between
    // them.
    EXPECT_EQ(mixed->GetKey(), (Key{{"B", "Z", 2}, {"B", "z", 1}, {"b", "A", 1}}));
    // No parts give an empty key, and the map tests below expect such a compound type to be left
    // out.
    EXPECT_TRUE(std::unique_ptr<CompoundType>(Compound(L"Empty", {}))->GetKey().empty());

    std::unique_ptr<CompoundType> const typed(
        Compound(L"Typed", {Part(L"A", L"X", 9), Part(L"A", L"X", 4), Part(L"A", L"Y", 9)}));
    // The type ids come from the parts one by one: 9, 4 and 9 give {4, 9}. The two "X" parts share
    // a key entry yet add two ids.
    EXPECT_EQ(typed->GetPartTypes(), (Lumadex::TypeIdSet{4, 9}));
}

TEST(CompoundTypeTest, PartsCompareByTypeAndChildNumber)
{
    struct Case {
        std::vector<unsigned int> number;
        std::vector<unsigned int> child;
    };
    // The child number is the user number without its leading zeros, so {0, 0, 3} gives {3}. A
    // zero after another component stays, as in {1, 0}, and a lone {0} is kept rather than
    // becoming empty.
    Case const cases[] = {
        {{0, 12}, {12}}, {{0, 0, 3}, {3}}, {{3}, {3}}, {{1, 0}, {1, 0}}, {{0}, {0}}, {{2, 5}, {2, 5}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Part(L"A", L"X", 1, Number(c.number)).GetChildNum(), Number(c.child));

    // These two differ in position and in the leading zero of their number. Both have type 4 and
    // child number 3, so they count as equal.
    PartRef left = Part(L"A", L"X", 4, Number({0, 3}));
    left.m_x = 1;
    PartRef right = Part(L"A", L"X", 4, Number({3}));
    right.m_y = 7;
    EXPECT_TRUE(left == right);
    EXPECT_FALSE(left != right);
    EXPECT_NE(left, Part(L"A", L"X", 5, Number({3})));
    EXPECT_NE(left, Part(L"A", L"X", 4, Number({0, 4})));
    // The child number orders parts before the type id does: 2 comes before 10 although type 9 is
    // above type 1. The components compare as numbers, not as text.
    EXPECT_TRUE(Part(L"A", L"X", 9, Number({2})) < Part(L"A", L"X", 1, Number({10})));
    // Equal parts are not less than each other, as a strict ordering needs.
    EXPECT_FALSE(right < left);
}

TEST(CompoundTypeTest, ACompoundTypeKeepsItsMembersThroughBothArchiveForms)
{
    testsupport::TempDir const dir;
    CompoundType compound;
    compound.m_manuUid = 7;
    compound.m_prodUid = 300;
    compound.m_configUid = 2;
    compound.m_revisionUid = 3;
    compound.m_name = L"Quad Cell";
    compound.m_role = Lumadex::CompoundTypeRole_Auto;
    // Names the second part, the one with every tested member set, so a lost index could not pass
    // as 0.
    compound.m_mainPartIndex = 1;
    PartRef part = Part(L"Acme", L"Cell", 12, Number({0, 2}));
    // Both coordinates are exact in binary floating point, so the text form can be compared
    // without a tolerance.
    part.m_x = 0.5F;
    part.m_y = -2;
    part.m_manuUid = 7;
    compound.m_partTypes = {Part(L"Acme", L"Base", 11), part};
    // Each form writes and reads the same object, and the trace tells which one failed.
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<CompoundType> const back = testsupport::ArchiveRoundTrip(dir, compound, text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->m_manuUid, 7);
        EXPECT_EQ(back->m_prodUid, 300);
        EXPECT_EQ(back->m_configUid, 2);
        EXPECT_EQ(back->m_revisionUid, 3);
        EXPECT_EQ(back->GetName(), L"Quad Cell");
        EXPECT_EQ(back->GetRole(), Lumadex::CompoundTypeRole_Auto);
        EXPECT_EQ(back->m_mainPartIndex, 1u);
        ASSERT_EQ(back->m_partTypes.size(), 2u);
        PartRef const& read = back->m_partTypes[1];
        EXPECT_EQ(read.m_typeId.id, 12u);
        EXPECT_EQ(read.m_typeName, L"Cell");
        EXPECT_EQ(read.m_userNum, Number({0, 2}));
        EXPECT_EQ(read.m_x, 0.5F);
        EXPECT_EQ(read.m_y, -2.0F);
        EXPECT_EQ(read.m_manuUid, 7);
        EXPECT_EQ(read.m_manuName, L"Acme");
    }
}

// Holds a show with a compound type array and a log recorder. Tests store objects under ids of
// their choice, then ask for the map and compare it along with the warnings it caused.
class CompoundTypeMapTest : public ::testing::Test {
protected:
    void Store(unsigned int id, CompoundType* compound) { m_show.Store(CompoundType::ArrayId, id, compound); }
    // Opens the show first, so everything a test wants in the map has to be stored before this
    // call.
    CompoundType::Map Map(bool autoOnly = false)
    {
        m_show.Open();
        return CompoundType::GetCompoundTypeMap(m_show.Database(), autoOnly);
    }
    // Counts warnings of any text, which lets a test prove that none came besides those it names.
    std::size_t Warnings() const
    {
        std::size_t count = 0;
        for (testsupport::LogRecord const& r : m_log->Records())
            count += r.severity == Os::Log::Warning;
        return count;
    }

    testsupport::CurrentShow m_show{CompoundType::ArrayId};
    testsupport::ScopedLogRecorder m_log;
    // Flood control is lifted because the tests count log messages exactly.
    testsupport::ScopedNoFloodControl const m_unlimited;
};

TEST_F(CompoundTypeMapTest, OneNameUnderOneKeyKeepsTheLowestId)
{
    // Stored with the higher id first, so the result cannot depend on the order of storing.
    Store(4, Compound(L"Quad", AAndB));
    Store(2, Compound(L"Quad", {Part(L"B", L"Y"), Part(L"A", L"X"), Part(L"A", L"X")}));
    Store(3, Compound(L"Bare", {}));
    Store(5, Compound(L"Single", {Part(L"C", L"Z")}));
    CompoundType::Map const map = Map();
    // Ids 2 and 4 share both name and key, which is no conflict: 2 stands for both. "Bare" has an
    // empty key and is dropped without a warning.
    EXPECT_EQ(map, (CompoundType::Map{{AAndBKey, 2}, {Key{{"C", "Z", 1}}, 5}}));
    EXPECT_EQ(Warnings(), 0u);
}

// Two names of equal role leave no way to choose, so neither id may stand for the key. The key
// stays barred afterwards, even for a role that would win against either one alone.
TEST_F(CompoundTypeMapTest, TwoNamesOfOneRoleUnderOneKeyLeaveItOut)
{
    Store(1, Compound(L"Quad", AAndB));
    Store(2, Compound(L"Quad Cell", AAndB));
    // A third of a winning role changes nothing.
    Store(3, Compound(L"Mine", AAndB, Lumadex::CompoundTypeRole_User));
    Store(4, Compound(L"Single", {Part(L"C", L"Z")}));
    CompoundType::Map const map = Map();
    EXPECT_EQ(map, (CompoundType::Map{{Key{{"C", "Z", 1}}, 4}}));
    // The message names the later compound type first. Its spacing is part of the expected text.
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Found duplicate key for compound types Quad Cell and  Quad . These "
                                             "Compound Types will not be added to the discovery map."),
              1u);
    // Compound type 3 meets a key already barred and gets its own warning.
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Removing compound type 3 from map. "), 1u);
    // Two in all: one for the pair and one for the third.
    EXPECT_EQ(Warnings(), 2u);
}

// A user compound type wins over a library one, and both win over an automatic one. Each pair is
// tried in both orders, so neither the lower id nor the later one can win by its place.
TEST_F(CompoundTypeMapTest, TheRoleDecidesBetweenTwoOfOneKey)
{
    using Lumadex::CompoundTypeRole_Auto;
    using Lumadex::CompoundTypeRole_Library;
    using Lumadex::CompoundTypeRole_User;
    struct Case {
        CompoundTypeRole first;
        CompoundTypeRole second;
        unsigned int winner;
    };
    Case const cases[] = {
        {CompoundTypeRole_Library, CompoundTypeRole_User, 2}, {CompoundTypeRole_User, CompoundTypeRole_Library, 1},
        {CompoundTypeRole_Auto, CompoundTypeRole_Library, 2}, {CompoundTypeRole_Library, CompoundTypeRole_Auto, 1},
        {CompoundTypeRole_Auto, CompoundTypeRole_User, 2},    {CompoundTypeRole_User, CompoundTypeRole_Auto, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        // A fresh show for each case, since they all use the ids 1 and 2.
        testsupport::CurrentShow show{CompoundType::ArrayId};
        show.Store(CompoundType::ArrayId, 1, Compound(L"First", AAndB, c.first));
        show.Store(CompoundType::ArrayId, 2, Compound(L"Second", AAndB, c.second));
        show.Open();
        EXPECT_EQ(CompoundType::GetCompoundTypeMap(show.Database(), false), (CompoundType::Map{{AAndBKey, c.winner}}));
    }
    // The fixture's recorder ran through all six cases: a choice made by role gives no warning,
    // unlike two names of one role.
    EXPECT_EQ(Warnings(), 0u);
}

TEST_F(CompoundTypeMapTest, AutoOnlyLooksAtAutomaticCompoundTypesAlone)
{
    Store(1, Compound(L"Quad", AAndB, Lumadex::CompoundTypeRole_User));
    Store(2, Compound(L"Found", AAndB, Lumadex::CompoundTypeRole_Auto));
    Store(3, Compound(L"Single", {Part(L"C", L"Z")}));
    Store(4, Compound(L"Twin", {Part(L"C", L"Z"), Part(L"C", L"Z")}, Lumadex::CompoundTypeRole_Auto));
    // The user compound type 1 would beat 2 under the same key, but it is not considered here. Id
    // 3 is a library one and is left out, while the two equal parts of 4 make a single entry with
    // count 2.
    EXPECT_EQ(Map(true), (CompoundType::Map{{AAndBKey, 2}, {Key{{"C", "Z", 2}}, 4}}));
    EXPECT_TRUE(CompoundType::IsCompoundTypeAuto(2, m_show.Database()));
    EXPECT_FALSE(CompoundType::IsCompoundTypeAuto(1, m_show.Database()));
    // An id with no compound type behind it is simply not automatic.
    EXPECT_FALSE(CompoundType::IsCompoundTypeAuto(9, m_show.Database()));
}

// The search looks for the first gap among the product ids held under the user manufacturer id,
// 100. With 0, 1 and 3 taken the answer is 2, not one past the highest.
TEST(CompoundTypeProductTest, TheLowestFreeUserProductIdOfTheShow)
{
    struct Case {
        char const* what;
        std::vector<std::pair<unsigned short, unsigned short>> held;
        unsigned short expected;
    };
    std::vector<std::pair<unsigned short, unsigned short>> low, lowAnd256;
    // Takes the ids 0 to 255, so that the search has to go on past 255.
    for (unsigned short id = 0; id < 256; ++id)
        low.emplace_back(ManufacturerInfo::UserId, id);
    lowAnd256 = low;
    lowAnd256.emplace_back(ManufacturerInfo::UserId, 256);
    Case const cases[] = {
        {"0, 1 and 3", {{100, 0}, {100, 1}, {100, 3}}, 2},
        {"none", {}, 0},
        {"another maker's", {{3, 0}, {3, 1}, {100, 1}}, 0},
        {"0 to 255", low, 256},
        {"0 to 256", lowAnd256, 257},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CurrentShow show{CompoundType::ArrayId};
        unsigned int id = 0;
        // The object ids just count up; the search goes by the product ids inside.
        for (auto [manufacturer, product] : c.held)
            show.Store(CompoundType::ArrayId, id++, Product(manufacturer, product));
        show.Open();
        // No database is passed in: the search works on the show opened above.
        EXPECT_EQ(CompoundType::FindFreeUserProductId(), c.expected);
    }
}

// A maker's id is its position in this list, so in {Acme, Zub, Lumen, Robe} the id 3 means Robe.
ManufacturerInfo* Table(std::vector<std::wstring> const& names)
{
    auto* table = new ManufacturerInfo;
    for (std::wstring const& name : names)
        table->manufacturers.push_back(name.c_str());
    return table;
}

// Sets up a library with compound types 4, 5 and 6 and a show whose manufacturer table has other
// names at the same ids. A copy therefore has to translate the maker by name, as id 3 is "Robe" in
// the library but "D" in the show.
class CompoundTypeCopyTest : public ::testing::Test {
protected:
    // The argument lists the arrays the show gets, so a derived fixture can leave the compound
    // type array out; the library has it either way.
    explicit CompoundTypeCopyTest(std::initializer_list<unsigned int> showArrays = {CompoundType::ArrayId})
        : m_copy(showArrays, {CompoundType::ArrayId})
    {
        m_copy.InLibrary(Library::ArrayId, Library::ManufacturersId, Table({L"Acme", L"Zub", L"Lumen", L"Robe"}));
        m_copy.InShow(Library::ArrayId, Library::ManufacturersId, Table({L"A", L"B", L"C", L"D", L"E", L"robe"}));
        m_copy.InLibrary(CompoundType::ArrayId, 4, Product(3, 42, L"Quad"));
        m_copy.InLibrary(CompoundType::ArrayId, 5, Product(1, 43, L"New maker"));
        m_copy.InLibrary(CompoundType::ArrayId, 6, Product(ManufacturerInfo::UserId, 7, L"Mine"));
    }
    unsigned int Copy(unsigned int id, bool newProduct = false)
    {
        return CompoundType::Copy(id, m_copy.Library(), m_copy.Show(), newProduct, m_progress);
    }
    // Reads from the edit session, where the copies are placed.
    Comm::ConstObjectRef<CompoundType> Copied(unsigned int id) const
    {
        return m_copy.InSession<CompoundType>(CompoundType::ArrayId, id);
    }

    testsupport::LibraryCopy m_copy;
    testsupport::RecordingProgress m_progress;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
};

TEST_F(CompoundTypeCopyTest, ALibraryCompoundTypeTakesTheShowsManufacturerId)
{
    m_copy.Open();
    unsigned int const id = Copy(4);
    ASSERT_NE(id, failed);
    Comm::ConstObjectRef<CompoundType> const copied = Copied(id);
    ASSERT_TRUE(copied);
    // The show names "Robe" at 5, letter case aside.
    EXPECT_EQ(copied->m_manuUid, 5);
    EXPECT_EQ(copied->m_prodUid, 42);
    // The part names come over unchanged; the translation concerns the manufacturer id.
    EXPECT_EQ(copied->GetKey(), (Key{{"Acme", "Cell", 1}}));
    EXPECT_EQ(m_progress.Calls(), (std::vector<std::string>{"text 0 Copying compound type Quad", "move 1"}));

    // A maker the show lacks is added to its table.
    unsigned int const added = Copy(5);
    ASSERT_NE(added, failed);
    // Library id 1 is "Zub", which the show lacks. The show's six names hold the ids 0 to 5, so
    // the new one gets 6.
    EXPECT_EQ(Copied(added)->m_manuUid, 6);
    EXPECT_EQ(m_copy.InSession<ManufacturerInfo>(33, 0)->GetName(6), L"Zub");
}

TEST_F(CompoundTypeCopyTest, AUserCompoundTypeGetsAFreeProductIdWhenAsked)
{
    for (unsigned short product = 0; product < 256; ++product)
        m_copy.InShow(CompoundType::ArrayId, 100 + product, Product(ManufacturerInfo::UserId, product));
    m_copy.Open();
    // Without the request the product id stays 7, even though the show already holds a user
    // product 7.
    unsigned int const kept = Copy(6);
    ASSERT_NE(kept, failed);
    EXPECT_EQ(Copied(kept)->m_manuUid, ManufacturerInfo::UserId);
    EXPECT_EQ(Copied(kept)->m_prodUid, 7);
    // Two copies in one session, above the 256 ids taken.
    unsigned int const first = Copy(6, true);
    // The first copy took 256 and exists just in the session, so the search must see session
    // objects too for this one to get 257.
    unsigned int const second = Copy(6, true);
    ASSERT_NE(first, failed);
    ASSERT_NE(second, failed);
    EXPECT_EQ(Copied(first)->m_prodUid, 256);
    EXPECT_EQ(Copied(second)->m_prodUid, 257);
    EXPECT_EQ(Copied(second)->m_manuUid, ManufacturerInfo::UserId);
}

TEST_F(CompoundTypeCopyTest, AMissingCompoundTypeOrCancellationCopiesNothing)
{
    m_copy.Open();
    EXPECT_EQ(Copy(77), failed);
    // The same text goes to the progress and to the error log.
    std::string const missing = "Type object for ID 77 not found in source database library";
    EXPECT_EQ(m_progress.Calls(), (std::vector<std::string>{"text 2 " + missing}));
    EXPECT_EQ(m_log->Count(Os::Log::Error, missing), 1u);

    m_progress.Clear();
    m_progress.SetCancelled(true);
    // Id 4 does exist, so the failure comes from the cancellation, and it comes before any text is
    // reported.
    EXPECT_EQ(Copy(4), failed);
    EXPECT_TRUE(m_progress.Calls().empty());
    // Covers both attempts above: neither left an edit of the array.
    EXPECT_EQ(m_copy.Edits(CompoundType::ArrayId), 0u);
}

// The same set-up, but the show has no compound type array to copy into.
class CompoundTypeCopyWithoutArrayTest : public CompoundTypeCopyTest {
protected:
    CompoundTypeCopyWithoutArrayTest() : CompoundTypeCopyTest({}) {}
};

TEST_F(CompoundTypeCopyWithoutArrayTest, AMissingArrayIsReportedAndTheSessionLeftAlone)
{
    m_copy.Open();
    // The maker is added to the show's table before the array is missed.
    EXPECT_EQ(Copy(5), failed);
    std::string const target = "Compound Type array not found in target database show";
    // Just the last call is compared, since other progress may be reported before the target array
    // is looked up.
    EXPECT_EQ(m_progress.Calls().back(), "text 2 " + target);
    EXPECT_EQ(m_log->Count(Os::Log::Error, target), 1u);
    // Although "Zub" was added before the failure, no edit of the manufacturer table remains in
    // the session.
    EXPECT_EQ(m_copy.Edits(Library::ArrayId), 0u);

    m_progress.Clear();
    // With source and target swapped, the show is now the source without the array. That is found
    // first and is the sole report.
    EXPECT_EQ(CompoundType::Copy(4, m_copy.Show(), m_copy.Library(), false, m_progress), failed);
    EXPECT_EQ(m_progress.Calls(),
              (std::vector<std::string>{"text 2 Compound type array not found in source database show"}));
}

} // namespace
