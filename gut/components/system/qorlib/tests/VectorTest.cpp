/*
 * Exercises the qor vectors through gtest: growth by doubling, explicit capacities, copying,
 * equality, the storage limit and the fixed-size and passive variants. The tests share one fixture
 * that zeroes a global count of live Tracked elements before each test and expects it back at zero
 * afterwards, so a leaked or doubly destroyed element fails even a test that doesn't look at the
 * count. Conditions that end the process are checked in death tests, which match the text of the
 * failed check.
 */
#include "system/qorlib/vector.h"
#include "system/qorlib/static_vector.h"

#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Counts live instances, so that tests see every element constructed and destroyed.
struct Tracked {
    static inline int live = 0;
    int value;
    Tracked(int v = -1) : value(v) { ++live; }
    // Declaring this copy constructor also suppresses the implicit move constructor, so an element
    // moved to new storage is counted like a copied one. Assignment leaves the count alone, as no
    // object begins or ends.
    Tracked(Tracked const& o) : value(o.value) { ++live; }
    ~Tracked() { --live; }
};

class VectorTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::live = 0; }
    // Runs after the locals of the test body are gone, so every container there must have released
    // its elements by now; passive ones need an explicit clear or _dtor.
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

TEST_F(VectorTest, AppendingDoublesFullStorage)
{
    qor::vector<int> v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.begin(), nullptr);
    // Growth goes 0, 1, 2, 4: the third append finds 2 of 2 used and doubles to 4, and the fourth
    // fits without growing.
    unsigned const capacities[] = {1, 2, 4, 4};
    for (int i = 1; i <= 4; ++i) {
        v.push_back(10 * i);
        EXPECT_EQ(v.size(), unsigned(i));
        EXPECT_EQ(v.capacity(), capacities[i - 1]);
    }
    // An explicit capacity is still taken exactly.
    v.resize_capacity(5, 7, 8, false);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v.capacity(), 8u);
    int const expected[] = {10, 20, 30, 40, 7};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(v[i], expected[i]) << i;
}

// Across many doublings the storage moves only when full, and every element
// arrives intact, the ones that own storage of their own included.
TEST_F(VectorTest, AppendingAcrossManyDoublingsKeepsEveryElement)
{
    constexpr unsigned count = 5000;
    qor::vector<std::string> strings;
    qor::vector<Tracked> tracked;
    std::vector<unsigned> grown_at;
    for (unsigned i = 0; i < count; ++i) {
        unsigned const before = strings.capacity();
        strings.push_back(std::string(i % 40, char('a' + i % 26)) + std::to_string(i));
        tracked.push_back(Tracked(int(i)));
        if (strings.capacity() != before)
            grown_at.push_back(i);
        EXPECT_EQ(tracked.capacity(), strings.capacity());
    }
    // Grown at sizes 0, 1, 2, 4, ..., 4096: each time from full storage to twice it.
    ASSERT_EQ(grown_at.size(), 14u);
    // Entry 0 is the growth from empty storage at size 0, which is no power of two, so the check
    // starts at 1: entry 13 must be 1 << 12 = 4096.
    for (std::size_t k = 1; k < grown_at.size(); ++k)
        EXPECT_EQ(grown_at[k], 1u << (k - 1));
    EXPECT_EQ(strings.capacity(), 8192u);
    EXPECT_EQ(Tracked::live, int(count));

    bool intact = true;
    for (unsigned i = 0; i < count && intact; ++i)
        intact =
            strings[i] == std::string(i % 40, char('a' + i % 26)) + std::to_string(i) && tracked[i].value == int(i);
    EXPECT_TRUE(intact);
}

// Doubling stops at the storage limit rather than trapping below it.
TEST_F(VectorTest, AppendingNearTheLimitTakesWhatTheLimitAllows)
{
    constexpr unsigned most = 16777216;
    qor::vector<unsigned char> v;
    // Starts at 8388609 full bytes; twice that is 16777218, two past the limit, so the append has
    // to settle for 16777216.
    v.resize_capacity(most / 2 + 1, 3, most / 2 + 1, true);
    v.push_back(9);
    EXPECT_EQ(v.capacity(), most);
    EXPECT_EQ(v.size(), most / 2 + 2);
    EXPECT_EQ(v[most / 2], 3);
    EXPECT_EQ(v.back(), 9);
}

TEST_F(VectorTest, ResizeCapacityKeepsOrReallocatesStorage)
{
    qor::vector<int> v;
    v.resize_capacity(4, 1, 10, false);
    int* const storage = v.begin();

    // Within the capacity the storage stays, whether shrinking or growing.
    v.resize_capacity(2, 0, 3, false);
    EXPECT_EQ(v.begin(), storage);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 10u);
    // The elements dropped by the shrink are not revived: positions 2 to 5 take the fill value 9
    // although the storage never moved.
    v.resize_capacity(6, 9, 6, false);
    EXPECT_EQ(v.begin(), storage);
    EXPECT_EQ((std::vector<int>(v.begin(), v.end())), (std::vector<int>{1, 1, 9, 9, 9, 9}));

    // Forcing reallocates to exactly the capacity asked for, keeping the
    // first min(n, old size) elements.
    v.resize_capacity(3, 5, 3, true);
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_EQ((std::vector<int>(v.begin(), v.end())), (std::vector<int>{1, 1, 9}));

    v.resize_capacity(0, 0, 0, true);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.begin(), nullptr);
    EXPECT_TRUE(v.empty());
}

TEST_F(VectorTest, FillMayBeAnElementOfTheVectorItself)
{
    qor::vector<std::string> v;
    v.push_back("first");
    // The argument refers into storage that is full at this point (1 of 1, then 2 of 2), so the
    // append reallocates while its source still lives in the old block.
    v.push_back(v[0]);
    v.push_back(v[1]);
    ASSERT_EQ(v.size(), 3u);
    for (std::string const& s : v)
        EXPECT_EQ(s, "first");
}

TEST_F(VectorTest, InitCopiesWithCapacityEqualToSize)
{
    qor::vector<int> v;
    v.resize_capacity(3, 4, 10, false);
    qor::vector<int> copy(v);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_NE(copy.begin(), v.begin());
    copy[0] = 99;
    EXPECT_EQ(v[0], 4);

    qor::vector<int> assigned;
    assigned.push_back(1);
    assigned = v;
    EXPECT_EQ(assigned.capacity(), 3u);
    // Self-assignment through a const reference takes the copying path and must not free the
    // elements it is about to read.
    assigned = std::as_const(assigned);
    EXPECT_EQ(assigned.size(), 3u);
    EXPECT_EQ(assigned[2], 4);
}

TEST_F(VectorTest, ElementsAreConstructedAndDestroyedIndividually)
{
    {
        qor::vector<Tracked> v;
        // The temporary fill value dies at the end of the statement, so the count afterwards
        // covers the stored elements alone.
        v.resize_capacity(4, Tracked(3), 4, false);
        EXPECT_EQ(Tracked::live, 4);
        v.resize_capacity(2, Tracked(), 4, false);
        EXPECT_EQ(Tracked::live, 2);
        v.resize_capacity(6, Tracked(8), 6, true);
        EXPECT_EQ(Tracked::live, 6);
        EXPECT_EQ(v[1].value, 3);
        EXPECT_EQ(v[5].value, 8);
        qor::vector<Tracked> copy(v);
        EXPECT_EQ(Tracked::live, 12);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(VectorTest, PassiveVectorLivesInRawStorage)
{
    static_assert(std::is_trivially_default_constructible_v<qor::passive_vector<Tracked>>);
    static_assert(std::is_trivially_destructible_v<qor::passive_vector<Tracked>>);

    alignas(qor::passive_vector<Tracked>) unsigned char raw[sizeof(qor::passive_vector<Tracked>)];
    // No constructor runs on this memory; zero bytes alone have to stand for an empty vector.
    std::memset(raw, 0, sizeof raw);
    auto* v = reinterpret_cast<qor::passive_vector<Tracked>*>(raw);
    EXPECT_EQ(v->size(), 0u);
    v->push_back(Tracked(5));
    v->push_back(Tracked(6));
    EXPECT_EQ(Tracked::live, 2);

    qor::passive_vector<Tracked> copy{};
    copy._init(*v);
    EXPECT_EQ(copy.capacity(), 2u);
    EXPECT_EQ(copy[1].value, 6);
    EXPECT_EQ(Tracked::live, 4);

    // Nothing is released at scope end for a trivially destructible type, so both vectors give up
    // their two elements here by hand, or TearDown would see 4 live.
    v->_dtor();
    copy.clear();
    EXPECT_EQ(v->begin(), nullptr);
    EXPECT_EQ(v->capacity(), 0u);
}

TEST_F(VectorTest, EqualWhenTheSizesAndEveryElementInOrderAre)
{
    auto make = [](std::initializer_list<int> values) {
        qor::vector<int> v;
        for (int x : values)
            v.push_back(x);
        return v;
    };
    qor::vector<qor::vector<int>> nested, other;
    nested.push_back(make({1, 2}));
    other.push_back(make({1, 2}));
    EXPECT_TRUE(nested == other);
    other[0][1] = 3;
    EXPECT_FALSE(nested == other);
    EXPECT_FALSE(make({1, 2}) == make({1, 2, 3}));
    EXPECT_FALSE(make({2, 1}) == make({1, 2}));
    EXPECT_TRUE(make({}) == make({}));
}

TEST_F(VectorTest, StorageLimitAllowsExactly16MiB)
{
    EXPECT_TRUE(qor::fits_vector_limit(16777216, 1));
    EXPECT_FALSE(qor::fits_vector_limit(16777217, 1));
    // The limit counts bytes, not elements: 4194304 * 4 is 16777216 and just fits.
    EXPECT_TRUE(qor::fits_vector_limit(4194304, 4));
    EXPECT_FALSE(qor::fits_vector_limit(0xFFFFFFFFull, 8));

    qor::vector<unsigned char> v;
    v.resize_capacity(16, 0, 16777216, false);
    EXPECT_EQ(v.capacity(), 16777216u);
}

using VectorDeathTest = VectorTest;

TEST_F(VectorDeathTest, CapacityBeyondTheLimitIsFatal)
{
    // The statement runs in a child process, and the pattern is matched against what it prints to
    // stderr; the star and parentheses are escaped since they are regex operators.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::vector<unsigned char> v;
            v.resize_capacity(1, 0, 16777217, false);
        },
        "nobjs\\*sizeof\\(T\\)>MAX_VECTOR_BYTES");
}

TEST_F(VectorDeathTest, AppendingBeyondTheLimitIsFatal)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::vector<unsigned char> v;
            v.resize_capacity(16777216, 0, 16777216, false);
            v.push_back(1);
        },
        "nobjs\\*sizeof\\(T\\)>MAX_VECTOR_BYTES");
}

TEST_F(VectorDeathTest, SizeAboveTheRequestedCapacityIsFatal)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::vector<int> v;
            v.resize_capacity(5, 0, 4, false);
        },
        "ns > newCapacity");
}

TEST_F(VectorTest, FixedVectorResizeRefusesGrowthBeyondItsRoom)
{
    qor::static_vector<Tracked, 4> v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_TRUE(v.resize(3));
    EXPECT_EQ(Tracked::live, 3);
    v[0].value = 1;
    v[2].value = 3;

    EXPECT_FALSE(v.resize(5));
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2].value, 3);

    EXPECT_TRUE(v.resize(1));
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(v[0].value, 1);

    // A request for 9 is cut to the 4 that fit, and the elements are built anew, which is why
    // element 0 reads -1 instead of 1.
    v.init(9);
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(Tracked::live, 4);
    EXPECT_EQ(v[0].value, -1);

    qor::static_vector<Tracked, 4> copy(v);
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(Tracked::live, 8);

    v.clear();
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(Tracked::live, 4);
}

TEST_F(VectorTest, PassiveFixedVectorStartsEmptyFromZeroedStorage)
{
    static_assert(std::is_trivially_destructible_v<qor::passive_static_vector<Tracked, 3>>);
    qor::passive_static_vector<Tracked, 3> v{};
    EXPECT_EQ(v.size(), 0u);
    v.init(2);
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(v.end() - v.begin(), 2);
    // Has to be called explicitly, since leaving scope destroys no elements of this type.
    v.clear();
    EXPECT_EQ(Tracked::live, 0);
}

} // namespace
