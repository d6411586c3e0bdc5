/*
 * Exercises the in-memory store of console light levels without any wing hardware. Each test
 * builds its own ConsoleLights, so levels and preferences start from the defaults and nothing
 * carries over between tests. A level goes in through set, comes back unchanged from get and
 * scaled from get_scaled, and is announced by level_change, which the tests record through
 * connected lambdas.
 */
#include "hardware/hardware/consolelights/console_lights.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using Hardware::ConsoleLightId;
using Hardware::ConsoleLights;
using testing::ElementsAre;
using testing::Pair;

namespace {

// Levels carry the percentage above the low 16 bits: 0x64 is 100, so full is 100 * 65536 =
// 6553600.
constexpr uires16 FullLevel = 0x640000;
constexpr uires16 HalfLevel = 0x320000;

TEST(ConsoleLightsTest, StartsWithTheDefaultsOfEveryLight)
{
    ConsoleLights lights;
    // Indexed by light id, so the order must follow ConsoleLightId and a new light needs its entry
    // here.
    uires16 const expected[] = {FullLevel, FullLevel, FullLevel, 0, 0, FullLevel, FullLevel,
                                FullLevel, FullLevel, FullLevel, 0, 0, 0,         0};
    for (int id = 0; id < Hardware::ConsoleLightCount; ++id) {
        auto const light = static_cast<ConsoleLightId>(id);
        EXPECT_EQ(lights.get(light), expected[id]) << id;
        EXPECT_EQ(lights.get_preference(light), expected[id]) << id;
        EXPECT_TRUE(lights.get_enabled(light)) << id;
        EXPECT_TRUE(lights.get_preference_state(light)) << id;
    }
}

// The screens are signalled with the level itself, every other light with
// the level scaled to 16 bits; a set that changes nothing is signalled too.
TEST(ConsoleLightsTest, EverySetIsSignalledScaledButForTheScreens)
{
    ConsoleLights lights;
    std::vector<std::pair<int, unsigned int>> seen;
    // With no receiver object the lambda runs inside set, so seen is filled by the time set
    // returns.
    QObject::connect(&lights, &ConsoleLights::level_change,
                     [&seen](ConsoleLightId id, uires16 value) { seen.emplace_back(id, value); });
    struct Case {
        ConsoleLightId id;
        uires16 level;
        unsigned int signalled;
        unsigned int scaled;
    };
    // Rows share one store: the repeated row relies on the level its predecessor left.
    Case const cases[] = {
        {Hardware::WingLedLight, FullLevel, 65495, 65495},
        {Hardware::WingLedLight, FullLevel, 65495, 65495},
        {Hardware::WorkLight, HalfLevel, 32747, 32747},
        {Hardware::BrannockProgrammerDimmer8, 0, 0, 0},
        {Hardware::LeftBacklightLight, FullLevel, FullLevel, 65495},
        {Hardware::CenterBacklightLight, HalfLevel, HalfLevel, 32747},
    };
    for (Case const& c : cases) {
        // Clearing first lets ElementsAre demand exactly one signal per set.
        seen.clear();
        lights.set(c.id, c.level);
        EXPECT_THAT(seen, ElementsAre(Pair(c.id, c.signalled))) << c.id;
        EXPECT_EQ(lights.get(c.id), c.level) << c.id;
        // Unlike the signal, get_scaled scales the screens too: full gives 65495, not 6553600.
        EXPECT_EQ(lights.get_scaled(c.id), c.scaled) << c.id;
    }
}

TEST(ConsoleLightsTest, IdsOutsideTheTableAreIgnored)
{
    ConsoleLights lights;
    int count = 0;
    QObject::connect(&lights, &ConsoleLights::level_change, [&count](ConsoleLightId, uires16) { ++count; });
    // Valid ids run from 0 to 13, so -1 and 14 are the nearest ones outside.
    for (int id : {-1, 14, 1000}) {
        auto const light = static_cast<ConsoleLightId>(id);
        lights.set(light, FullLevel);
        lights.set_preference(light, FullLevel);
        lights.set_preference_state(light, false);
        EXPECT_EQ(lights.get(light), 0u);
        EXPECT_EQ(lights.get_scaled(light), 0u);
        EXPECT_EQ(lights.get_preference(light), 0u);
        EXPECT_FALSE(lights.get_preference_state(light));
        EXPECT_FALSE(lights.get_enabled(light));
    }
    EXPECT_EQ(count, 0);
}

} // namespace
