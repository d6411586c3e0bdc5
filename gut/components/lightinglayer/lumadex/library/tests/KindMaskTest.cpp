/*
 * Checks how sets of user kind ids become kind masks and function id sets, and how two such sets
 * intersect. The first test converts built-in kinds without a database; the others use a show in
 * memory. Where the reads themselves matter, a case unloads the arrays, makes one conversion and
 * compares both the result and the batches recorded by the database. The last tests make the loads
 * fail or leave out an array, and expect no more than the built-in ids give by themselves.
 */
#include "lightinglayer/lumadex/library/lumadex_kind_mask.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "system/comm/database/comm_array.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using Lumadex::FuncIdSet;
using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::UserKind;
using Lumadex::UserKindId;
using Lumadex::UserKindIdSet;

// Used below as a kind id, not as a mask: it must add no bit and cause no load.
constexpr unsigned int kindMaskNone = 0xFFFFFFFF;
constexpr unsigned int kindArray = Lumadex::USERKIND_ID_SPACE;
constexpr unsigned int functionArray = Lumadex::FUNCTION_ID_SPACE;

UserKindIdSet Kinds(std::initializer_list<unsigned int> ids)
{
    UserKindIdSet kinds;
    for (unsigned int id : ids)
        kinds.insert(UserKindId(id));
    return kinds;
}

FuncIdSet Functions(std::initializer_list<unsigned int> ids)
{
    FuncIdSet functions;
    for (unsigned int id : ids)
        functions.insert(Lumadex::FuncId(id));
    return functions;
}

// Keeps the order of the set, so comparing with a vector also checks that the ids come out
// ascending.
std::vector<unsigned int> Ids(UserKindIdSet const& kinds)
{
    return {kinds.begin(), kinds.end()};
}

TEST(KindMaskTest, BuiltInKindsAndMasks)
{
    struct Case {
        unsigned int mask;
        // The lowest bit set: 0x24 has bits 2 and 5, which gives 2. Without any bit from 0 to 6 it
        // is NoKindUserKind.
        unsigned int lowest;
        std::vector<unsigned int> all;
    } const cases[] = {
        {0x05, 0, {0, 2}},
        {0x06, 1, {1, 2}},
        {0x24, 2, {2, 5}},
        {0x40, 6, {6}},
        {0xFF, 0, {0, 1, 2, 3, 4, 5, 6}},
        // Bit 7 names no kind.
        {0x80, Lumadex::NoKindUserKind, {}},
        {0, Lumadex::NoKindUserKind, {}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(static_cast<unsigned int>(Lumadex::toUserKindId(Kind(c.mask))), c.lowest) << c.mask;
        EXPECT_EQ(Ids(Lumadex::toUserKindIdSet(Kind(c.mask))), c.all) << c.mask;
        UserKindIdSet one;
        // Streaming a Kind inserts one id, the lowest, where toUserKindIdSet() gives them all. A
        // mask without a kind still inserts NoKindUserKind, so the set has one element even for 0.
        one << Kind(c.mask);
        EXPECT_EQ(Ids(one), std::vector<unsigned int>{c.lowest}) << c.mask;
    }
    // The way back loses bit 7: 0xFF gives the ids 0 to 6, whose bits make 0x7F.
    EXPECT_EQ(Lumadex::toFixedKindMask(Lumadex::toUserKindIdSet(Kind(0xFF))).data, 0x7Fu);
    // Ids from 7 up are no built-in kind.
    EXPECT_EQ(Lumadex::toFixedKindMask(Kinds({2, 7, 9, kindMaskNone})).data, 0x04u);

    UserKindIdSet kinds = Kinds({1});
    // The operator takes a single id or a whole set; the 1 that is already there must not appear
    // twice.
    kinds << UserKindId(9) << Kinds({1, 3, 12});
    EXPECT_EQ(Ids(kinds), (std::vector<unsigned int>{1, 3, 9, 12}));
}

// A show in memory with functions of each kind and user kinds over them,
// whose reads the test watches: each batch the arrays load is one request
// of the database.
class UserKindShowTest : public ::testing::Test {
protected:
    // Kinds 3, 5 and 40 are not stored, which the tests rely on when they ask for kinds the array
    // lacks. Function 26 has two kind bits, so built-in kind 3 alone does not cover kind 17.
    UserKindShowTest()
    {
        struct {
            unsigned int id;
            unsigned int kind;
        } const functions[] = {{20, Kind::Intensity},
                               {21, Kind::Intensity},
                               {22, Kind::Position},
                               {23, Kind::Beam},
                               {24, Kind::Colour},
                               {25, 0},
                               {26, Kind::Colour | Kind::Beam}};
        for (auto const& f : functions)
            m_show.Store(functionArray, f.id, new Function(L"f", static_cast<Kind::Value>(f.kind), 0, 0));
        struct {
            unsigned int id;
            std::initializer_list<unsigned int> functions;
        } const kinds[] = {
            {2, {24}},                                              // the built-in colour kind, listing a function
            {9, {22, 23}},                                          // position and beam
            {10, {}},                                               // no functions
            {11, {99}},                                             // a function that no longer exists
            {13, {20, 21}}, {14, {20, 24}}, {15, {23}}, {16, {25}}, // a function of no kind
            {17, {26}},
        };
        for (auto const& k : kinds)
            m_show.Store(kindArray, k.id, MakeKind(k.functions));
        // Kind 12 gets its function before it goes to the attic. Its mask still counts that
        // function, while toFuncIds() leaves it out.
        auto* attic = MakeKind({20});
        attic->Attic();
        m_show.Store(kindArray, 12, attic);
        m_show.Open();
    }

    static UserKind* MakeKind(std::initializer_list<unsigned int> functions)
    {
        auto* kind = new UserKind;
        kind->m_funcIds = Functions(functions);
        return kind;
    }

    // Every object known by id only, so that the next read loads it.
    void Unload()
    {
        for (unsigned int array : {kindArray, functionArray})
            m_show.Array(array)->Finalize(Task::NullProgress);
        // Cleared last, so that nothing recorded up to here counts as a batch of the next case.
        m_show.Database().loads.clear();
    }
    // One inner list per request, in the order made. It holds the ids but not the array they
    // belong to.
    std::vector<std::vector<Comm::ObjectId>> const& Loads() const { return m_show.Database().loads; }
    Comm::Database const& Show() const { return m_show.Database(); }

    testsupport::CurrentShow m_show{{kindArray, functionArray}};
};

TEST_F(UserKindShowTest, KindMasksReadEachArrayInOneBatch)
{
    using Loaded = std::vector<std::vector<Comm::ObjectId>>;
    struct Case {
        char const* what;
        UserKindIdSet kinds;
        // A built-in id gives its own bit without a read, and a user kind adds the bits of its
        // functions: {2, 9} is 0x04 for kind 2, plus 0x02 and 0x08 from functions 22 and 23, so
        // 0x0E.
        unsigned int mask;
        // The kinds come first, then their functions, merged over all kinds: 9, 13 and 14 list
        // function 20 twice, yet it is asked for once.
        Loaded loads;
    } const cases[] = {
        {"built-in kinds alone read nothing", Kinds({0, 2}), 0x05, {}},
        {"the kinds of a kind's functions", Kinds({2, 9}), 0x0E, {{9}, {22, 23}}},
        {"two kinds, one batch each", Kinds({9, 13, 14}), 0x0F, {{9, 13, 14}, {20, 21, 22, 23, 24}}},
        {"a kind without functions", Kinds({10}), 0, {{10}}},
        // An id its array does not hold is not asked of the store.
        {"a function that no longer exists", Kinds({11}), 0, {{11}}},
        {"a kind in the attic still counts", Kinds({12}), Kind::Intensity, {{12}, {20}}},
        {"a kind that does not exist", Kinds({3, 40}), 0x08, {}},
        {"the invalid id is a user's kind", Kinds({kindMaskNone}), 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, kind 9 would still be in memory from an earlier case and its batch would
        // be missing.
        Unload();
        EXPECT_EQ(Lumadex::toKindMask(c.kinds, Show()).data, c.mask);
        EXPECT_EQ(Loads(), c.loads);
    }
}

TEST_F(UserKindShowTest, FunctionsOfKinds)
{
    struct Case {
        char const* what;
        UserKindIdSet kinds;
        FuncIdSet functions;
        // Only kinds are loaded here, never their functions, which is why the id 99 is returned
        // although no such function exists. Unlike in toKindMask(), the stored object of built-in
        // kind 2 is read for its list.
        std::vector<Comm::ObjectId> loaded;
    } const cases[] = {
        {"user kinds", Kinds({9, 13}), Functions({20, 21, 22, 23}), {9, 13}},
        // Kind 5 is not stored: the array holds no such id to load.
        {"a built-in kind's object", Kinds({2, 5}), Functions({24}), {2}},
        {"a kind in the attic", Kinds({12}), Functions({}), {12}},
        {"functions that no longer exist stay listed", Kinds({11, 40}), Functions({99}), {11}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Unload();
        EXPECT_EQ(Lumadex::toFuncIds(c.kinds, Show()), c.functions);
        // The kinds that are stored, built-in ones too, in one batch.
        ASSERT_EQ(Loads().size(), 1u);
        EXPECT_EQ(Loads()[0], c.loaded);
    }
}

TEST_F(UserKindShowTest, IntersectionsWidenByCoveredKinds)
{
    // An id in both sets stays. A user kind in one set also stays if the built-in kinds of the
    // other cover all its functions, whichever side it is on: {0, 1} does not cover 14, because
    // function 24 is colour, but {0, 1, 2} does. One user kind does not cover another, as 13 and
    // 16 show.
    struct Case {
        UserKindIdSet a, b;
        std::vector<unsigned int> both;
    } const cases[] = {
        // Kind 13's functions are all intensity; 14 has a colour one too.
        {Kinds({0, 1}), Kinds({13}), {13}},
        {Kinds({0, 1}), Kinds({14}), {}},
        {Kinds({14}), Kinds({0, 1, 2}), {14}},
        {Kinds({3}), Kinds({3, 15}), {3, 15}},
        {Kinds({3}), Kinds({3, 17}), {3}},
        // Functions of no kind are covered by any built-in kind; a kind with
        // no functions at all by none.
        {Kinds({0}), Kinds({16}), {16}},
        {Kinds({0}), Kinds({10}), {}},
        {Kinds({9, 13}), Kinds({9}), {9}},
        {Kinds({13}), Kinds({16}), {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Ids(Lumadex::intersection(c.a, c.b, Show())), c.both)
            << testing::PrintToString(Ids(c.a)) << " " << testing::PrintToString(Ids(c.b));
}

TEST_F(UserKindShowTest, ReadsThatFailGiveTheBuiltInKindsAlone)
{
    Unload();
    // Set after unloading, since objects still in memory would need no load that could fail.
    m_show.Database().failLoads = true;
    EXPECT_TRUE(Lumadex::toFuncIds(Kinds({9}), Show()).empty());
    EXPECT_EQ(Lumadex::toKindMask(Kinds({2, 9}), Show()).data, 0x04u);
    EXPECT_TRUE(Lumadex::intersection(Kinds({0, 1}), Kinds({13}), Show()).empty());
}

TEST(UserKindArraysTest, WithoutTheArraysOnlyBuiltInKindsCount)
{
    // The inner lists name their type because the loop could not deduce one from bare nested
    // braces. The first pass lacks the kind array, the second the function array.
    for (std::initializer_list<unsigned int> arrays :
         {std::initializer_list<unsigned int>{functionArray}, std::initializer_list<unsigned int>{kindArray}}) {
        testsupport::CurrentShow show(arrays);
        show.Open();
        EXPECT_EQ(Lumadex::toKindMask(Kinds({0, 9}), show.Database()).data, 0x01u);
        EXPECT_TRUE(Lumadex::intersection(Kinds({0}), Kinds({9}), show.Database()).empty());
    }
    testsupport::CurrentShow noKinds({functionArray});
    noKinds.Open();
    EXPECT_TRUE(Lumadex::toFuncIds(Kinds({0, 9}), noKinds.Database()).empty());
}

} // namespace
