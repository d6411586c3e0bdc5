// The status code of a playback from its engine feedback.

#include "playback/vantor/playbacks/pb_fplayback.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Makes one fade per kind, in the order given, because the expected code can depend on which fade
// comes first; the other fields are the same for each.
pb::fb::ActiveFades FadesOf(std::vector<std::uint16_t> const& kinds)
{
    pb::fb::ActiveFades fades;
    for (std::uint16_t const kind : kinds)
        fades.push_back(pb::fb::ActiveFadeData{1, kind, 0, 100});
    return fades;
}

TEST(PlaybackStatusTest, CodesByFlagsThenFades)
{
    // Handed in as the fallback and expected back when neither flags nor fades decide; 0x77 is
    // 119, which no other row expects.
    constexpr pb::cell_status Unchanged = 0x77;
    struct Case {
        char const* name;
        std::uint32_t flags;
        std::vector<std::uint16_t> kinds;
        pb::cell_status expected;
    };
    // Rows that set several bits pin which one wins: 0xC080 gives 33, but 0xC081 adds 0x1 and
    // gives 28. With kinds {5, 9, 7}, 5 is passed over and 9 ends the search, so 7 cannot turn 28
    // into 29.
    std::vector<Case> const cases = {
        {"replaced bit first", 0x10 | 0x1 | 0x4000, {7}, 27},
        {"running", 0x1, {}, 28},
        {"running with a fade of kind 7", 0x1, {7}, 29},
        {"only the first matching fade counts", 0x1, {5, 9, 7}, 28},
        {"exactly 0xC080", 0xC080, {}, 33},
        {"exactly 0xC000", 0xC000, {}, 33},
        {"exactly 0xD000", 0xD000, {}, 33},
        {"0x200 without 0x4", 0x200, {}, 33},
        {"0x200 with 0x4 and active", 0x200 | 0x4 | 0x4000, {}, 26},
        {"active with 0x2000 and 0x20000", 0x4000 | 0x2000 | 0x20000, {}, 35},
        {"active with 0x20000", 0x4000 | 0x20000, {}, 36},
        {"active", 0x4000, {}, 26},
        {"0xC081 is running", 0xC081, {}, 28},
        {"fade kind 9", 0, {9}, 31},
        {"fade kind 3", 0x8000, {3}, 31},
        {"nothing to say", 0, {5}, Unchanged},
        {"kind 7 alone says nothing", 0, {7}, Unchanged},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pb::StatusOf(c.flags, FadesOf(c.kinds), Unchanged), c.expected);
    }
}

} // namespace
