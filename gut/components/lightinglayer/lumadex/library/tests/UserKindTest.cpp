/*
 * Checks the built-in wheelset lists of each kind number, how Replace and Merge combine two kinds,
 * the stored form, and the functor that writes the function ids of kinds to an output iterator.
 * Wheels and Kinded build the sample data, and wheelsets are mostly compared as plain lists of
 * function ids. The last test reads its kinds out of a show, which has to be filled before it is
 * opened.
 */
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"

#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <iterator>
#include <vector>

namespace {

using Lumadex::FuncIdSet;
using Lumadex::UserKind;
using Lumadex::UserKindId;
using Lumadex::WheelsetTemplate;
using Lumadex::WheelsetTemplates;

// Stands for a wheel without a function; the empty fifth wheel of the longer wheelsets holds it.
constexpr unsigned int userKindNone = 0xFFFFFFFF;

// Flattens a wheelset to its function ids in wheel order, so that expectations can be written as
// number lists.
std::vector<unsigned int> UserKindIds(WheelsetTemplate const& wheelset)
{
    std::vector<unsigned int> ids;
    for (auto const& wheel : wheelset)
        ids.push_back(wheel.m_funcId);
    return ids;
}

TEST(UserKindTest, DefaultWheelsetsOfTheBuiltInKinds)
{
    // The kind number is passed as an argument, so one default-built object answers for all the
    // cases.
    UserKind const kind;
    struct Case {
        unsigned int kind;
        std::size_t count;
        // (position from 1, its wheels)
        std::vector<std::pair<std::size_t, std::vector<unsigned int>>> pinned;
    } const cases[] = {
        {0,
         10,
         {{1, {1, userKindNone, userKindNone, userKindNone}},
          {6, {1, userKindNone, userKindNone, userKindNone, userKindNone}},
          {5, {userKindNone, userKindNone, userKindNone, 31}}}},
        {1, 2, {{1, {1, 2, 3, 7}}, {2, {1, 2, 3, 7, userKindNone}}}},
        {2,
         26,
         {{1, {29, 30, userKindNone, userKindNone}},
          {13, {123, 124, 125, 126}},
          {26, {123, 124, 125, 126, userKindNone}}}},
        {3,
         84,
         {{1, {34, 36, 97, 100}},
          {13, {64, 65, 66, 67}},
          {41, {64, 65, 66, 67}},
          {42, {209, 207, 206, 211}},
          {55, {64, 65, 66, 67, userKindNone}},
          {83, {64, 65, 66, 67, userKindNone}},
          {84, {209, 207, 206, 211, userKindNone}}}},
        {4, 0, {}},
        {5, 0, {}},
        {6, 0, {}},
        {7, 0, {}},
        {100, 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind);
        WheelsetTemplates const wheelsets = kind.GetDefaultWheelsetsForKind(c.kind);
        // Has to stop the test on a wrong count, because the loops below index by c.count and by
        // the pinned positions.
        ASSERT_EQ(wheelsets.size(), c.count);
        // The first half four wheels each, the second the same with an empty fifth.
        for (std::size_t i = 0; i < c.count / 2; ++i) {
            // With a count of 10, entry 0 is paired with entry 5: {1, none, none, none} must come
            // back as {1, none, none, none, none}. A count of 0 skips the loop.
            std::vector<unsigned int> five = UserKindIds(wheelsets[i]);
            ASSERT_EQ(five.size(), 4u);
            five.push_back(userKindNone);
            EXPECT_EQ(UserKindIds(wheelsets[i + c.count / 2]), five) << i;
        }
        // Positions count from 1, so 84 of kind 3 reads wheelsets[83], the last entry.
        for (auto const& [position, ids] : c.pinned)
            EXPECT_EQ(UserKindIds(wheelsets[position - 1]), ids) << position;
        // A freshly built object must give an equal list, so the answer does not hang on earlier
        // calls.
        EXPECT_EQ(UserKind().GetDefaultWheelsetsForKind(c.kind), wheelsets);
    }
}

// Keeps the order of the ids and any repeats, one wheel for each id.
WheelsetTemplate Wheels(std::initializer_list<unsigned int> ids)
{
    WheelsetTemplate wheels;
    for (unsigned int id : ids)
        wheels.emplace_back(id);
    return wheels;
}

// Number 3 and zone 0 are the same for all samples, and the two flags stay as constructed until a
// test sets them.
UserKind Kinded(wchar_t const* name, FuncIdSet const& functions, WheelsetTemplates const& wheelsets)
{
    UserKind kind(Lumadex::DirectoryItemInit{.name = name, .whole = 3, .zone = 0});
    kind.m_funcIds = functions;
    kind.m_wheelsetPrefs.m_wheelsetTemplates = wheelsets;
    return kind;
}

TEST(UserKindTest, ReplaceAndMergeTakeFunctionsAndWheelsetsOnly)
{
    UserKind kind = Kinded(L"Mine", {1, 2}, {Wheels({1, 2})});
    // Set on the target alone, so that a Replace which copied the flags of the other kind would be
    // noticed.
    kind.m_isLinked = true;
    kind.m_isAuto = true;
    UserKind const other = Kinded(L"Other", {2, 5}, {Wheels({5}), Wheels({1, 2})});

    // Merges into a copy, as kind must still hold {1, 2} for the Replace further down.
    UserKind merged = kind;
    merged.Merge(other);
    // Function ids are joined as a set, so the shared 2 appears once; wheelsets are appended
    // behind the existing ones, and the repeated {1, 2} stays.
    EXPECT_EQ(merged.m_funcIds, (FuncIdSet{1, 2, 5}));
    EXPECT_EQ(merged.m_wheelsetPrefs.m_wheelsetTemplates,
              (WheelsetTemplates{Wheels({1, 2}), Wheels({5}), Wheels({1, 2})}));
    // Source and target are the same list here: its 3 wheelsets must become exactly 6, although
    // the list grows while it is being copied from.
    merged.Merge(merged);
    EXPECT_EQ(merged.m_wheelsetPrefs.m_wheelsetTemplates.size(), 6u);
    EXPECT_EQ(merged.m_funcIds, (FuncIdSet{1, 2, 5}));

    kind.Replace(other);
    EXPECT_EQ(kind.m_funcIds, other.m_funcIds);
    EXPECT_EQ(kind.m_wheelsetPrefs.m_wheelsetTemplates, other.m_wheelsetPrefs.m_wheelsetTemplates);
    EXPECT_EQ(kind.name, L"Mine");
    EXPECT_EQ(kind.number.whole, 3);
    EXPECT_TRUE(kind.m_isLinked);
    EXPECT_TRUE(kind.m_isAuto);
    // The mask question must follow the replaced set {2, 5}: 5 is new and 1 is gone.
    EXPECT_TRUE(kind.InMaskFunctions(5));
    EXPECT_FALSE(kind.InMaskFunctions(1));
}

TEST(UserKindTest, StoredForm)
{
    testsupport::TempDir dir;
    // The empty wheel stands between two filled ones, so losing it would shift the 9 and show up.
    UserKind stored = Kinded(L"Wheels", {4, 9}, {Wheels({4, 0xFFFFFFFF, 9})});
    // Only one of the two flags is set, so swapping them on the way through the archive would fail
    // the test.
    stored.m_isLinked = true;
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<UserKind> const back = testsupport::ArchiveRoundTrip(dir, stored, text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name, L"Wheels");
        EXPECT_EQ(back->number.whole, 3);
        EXPECT_EQ(back->m_funcIds, stored.m_funcIds);
        EXPECT_EQ(back->m_wheelsetPrefs.m_wheelsetTemplates, stored.m_wheelsetPrefs.m_wheelsetTemplates);
        EXPECT_TRUE(back->m_isLinked);
        EXPECT_FALSE(back->m_isAuto);
    }
}

// The look iterator's kind mask sets one bit per function of the kinds.
TEST(UserKindTest, MaskCopyWritesTheFunctionsOfEachKind)
{
    testsupport::CurrentShow show{UserKind::ArrayId};
    show.Store(UserKind::ArrayId, 2, new UserKind(Kinded(L"Colour", {9, 10}, {})));
    show.Store(UserKind::ArrayId, 8, new UserKind(Kinded(L"Mine", {3, 10}, {})));
    show.Open();
    std::vector<unsigned int> ids;
    // No kind is stored under 5, and the walk must pass over it without writing anything.
    Lumadex::UserKindIdSet const kinds{2, 5, 8};
    std::for_each(kinds.begin(), kinds.end(),
                  UserKind::MaskCopy(show.Array(UserKind::ArrayId), std::back_inserter(ids)));
    // Ids come out kind by kind; 10 belongs to both kinds and is written twice, since nothing here
    // removes repeats.
    EXPECT_EQ(ids, (std::vector<unsigned int>{9, 10, 3, 10}));

    // Into a bit set of function ids, which refuses ids past its end.
    std::bitset<8192> bits;
    // A minimal output iterator: dereferencing and stepping return the object itself, so the usual
    // *it++ = id ends in the assignment, which sets the bit.
    struct BitSetter {
        std::bitset<8192>* bits;
        BitSetter& operator*() { return *this; }
        BitSetter& operator++(int) { return *this; }
        BitSetter& operator=(unsigned int id)
        {
            // std::bitset::set throws std::out_of_range for an id of 8192 or more, where
            // operator[] would be undefined.
            bits->set(id);
            return *this;
        }
    };
    UserKind::MaskCopy<BitSetter> setter(show.Array(UserKind::ArrayId), BitSetter{&bits});
    setter(UserKindId(8));
    EXPECT_EQ(bits.count(), 2u);
    EXPECT_TRUE(bits.test(3));
}

} // namespace
