#include "system/comm/store/comm_group_commit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace storetest {
namespace {

// The saves that wait, oldest first, go in one record up to the group's
// cap: a large one leads a group alone, and one behind a small one waits for
// the next, so that the small one is answered within a sync of its own.
TEST(GroupCommitTest, AGroupTakesTheWaitingSavesUpToItsCap)
{
    constexpr std::size_t cap = Comm::GroupCommit::GroupBytes;
    constexpr std::size_t small = Comm::GroupCommit::SmallGroupBytes;
    struct Case {
        char const* name;
        std::vector<std::size_t> bytes;
        std::size_t taken;
    } const cases[] = {
        {"none", {}, 0},
        {"one", {10}, 1},
        {"small ones", {10, 10, 10}, 3},
        {"a small one grows by its margin", {10, small, 10}, 2},
        {"a large one behind a small one", {10, cap + 1, 10}, 1},
        {"a large one leads alone", {cap + 1, 10}, 1},
        {"middling ones up to the cap", {cap / 4, cap / 4, cap / 4, cap / 4, 1}, 4},
        {"middling ones past the cap", {200 << 10, 200 << 10, 200 << 10, 200 << 10, 200 << 10, 200 << 10}, 5},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Comm::GroupCommit::Count(c.bytes), c.taken);
    }
}

} // namespace
} // namespace storetest
