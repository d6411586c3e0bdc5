/*
 * Drives WheelNoiseFilter with runs of movements on a hand-set clock and checks what passes, what
 * stays as state and what is posted. The fixture joins that clock to a fixed product and a test
 * application whose Elsewhere() lists posted messages beside their targets. A test advances the
 * clock, calls Handle, then compares the result with State or that list. The expected numbers rest
 * on the thresholds (3 by default, 4 for the intensity and rate wheels) and the 2000 ms rest time.
 */
#include "system/keyinput/wheelmapper.h"

#include "system/application/gutapplication.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using Gut::Message;
using testsupport::ManualClock;
using testsupport::TestApplication;
using WheelMapper::WheelNoiseFilter;

namespace {

// One movement: milliseconds since the previous one, the delta, what the
// filter passes on and the wheel's state afterwards.
struct Step {
    std::uint32_t after;
    int delta;
    int passed;
    std::int32_t accumulator;
    bool resting;
};

struct Sequence {
    char const* name;
    std::vector<Step> steps;
};

class WheelNoiseFilterTest : public ::testing::Test {
protected:
    WheelNoiseFilterTest() { m_clock.SetWall(100000); }

    // Declared before m_filter, which is built from m_clock.Wall(). The constructor body can still
    // set the time afterwards, because the filter reads the clock only in Handle.
    ManualClock m_clock;
    // A PC scales no wheel but the trackball's axes.
    testsupport::ScopedProductType m_product{Os::ProductZubPC};
    TestApplication m_application;
    WheelNoiseFilter m_filter{m_clock.Wall()};
};

TEST_F(WheelNoiseFilterTest, AnEncoderFollowsItsSequences)
{
    // With threshold 3, a first 2 is held; 600 ms later 600 * 3 / 2000 is 0 in whole numbers, so 2
    // + 2 - 3 passes 1. After 1400 ms the same formula gives 2, which uses up the held counts. In
    // the last row 1431656000 * 3 is 704 above 2^32, so a 32-bit product would give a fall of 0.
    Sequence const sequences[] = {
        {"a resting wheel gathers its threshold, then passes the excess and every count after",
         {{0, 2, 0, 2, true}, {600, 2, 1, 0, false}, {500, 2, 2, 0, false}}},
        {"reaching the threshold exactly passes nothing but sets the wheel moving",
         {{0, 1, 0, 1, true}, {500, 2, 0, 0, false}, {10, 1, 1, 0, false}}},
        {"gathered counts decay by the threshold every two seconds", {{0, 2, 0, 2, true}, {1400, 1, 0, 1, true}}},
        {"the decay never takes a negative count past 0",
         {{0, -2, 0, -2, true}, {10000, -1, 0, -1, true}, {0, -3, -1, 0, false}}},
        {"a moving wheel still for 1999 ms is still moving",
         {{0, 5, 2, 0, false}, {1999, 1, 1, 0, false}, {1999, -1, -1, 0, false}}},
        {"a moving wheel still for 2000 ms rests again from 0",
         {{0, 5, 2, 0, false}, {2000, 2, 0, 2, true}, {100, 1, 0, 0, false}}},
        // After some 16.6 days a 32-bit product of time and threshold wraps
        // and would leave the old counts standing.
        {"a long rest clears what was gathered", {{0, 2, 0, 2, true}, {1431656000, 1, 0, 1, true}}},
    };
    for (Sequence const& sequence : sequences) {
        // Each sequence gets resting, empty wheels. The clock need not be reset, since with
        // nothing gathered the time elapsed before the first movement has no effect.
        WheelNoiseFilter filter(m_clock.Wall());
        std::uint32_t at = 0;
        for (Step const& step : sequence.steps) {
            m_clock.Advance(step.after);
            at += step.after;
            EXPECT_EQ(filter.Handle(WheelMapper::FirstEncoder, step.delta), step.passed)
                << sequence.name << ", at " << at << " ms";
            WheelNoiseFilter::WheelState const& state = filter.State(WheelMapper::FirstEncoder);
            EXPECT_EQ(state.accumulator, step.accumulator) << sequence.name << ", at " << at << " ms";
            EXPECT_EQ(state.resting, step.resting) << sequence.name << ", at " << at << " ms";
        }
    }
}

TEST_F(WheelNoiseFilterTest, TheFirstMovementFindsARestingWheelWhateverTheClock)
{
    // A new wheel's lastMovement is 0, so these times stretch the first elapsed time from 0 to
    // nearly 2^32. From 0xFFFFFFF0 the 20 ms step wraps the clock to 4, and the unsigned
    // difference is still 20.
    for (std::uint32_t now : {0u, 5u, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
        m_clock.SetWall(now);
        WheelNoiseFilter filter(m_clock.Wall());
        EXPECT_EQ(filter.Handle(WheelMapper::FirstEncoder + 2, 2), 0) << now;
        EXPECT_EQ(filter.State(WheelMapper::FirstEncoder + 2).accumulator, 2) << now;
        m_clock.Advance(20);
        EXPECT_EQ(filter.Handle(WheelMapper::FirstEncoder + 2, 2), 1) << "across the wrap too: " << now;
    }
}

TEST_F(WheelNoiseFilterTest, WhatPassesIsPostedToTheFocusAsAWheelMove)
{
    // -5 goes 2 past the threshold, so -2 passes and the wheel moves; the -1 then passes whole.
    // The encoder's 1 is swallowed, hence two messages.
    EXPECT_EQ(m_filter.Handle(WheelMapper::TiltWheel, -5), -2);
    EXPECT_EQ(m_filter.Handle(WheelMapper::TiltWheel, -1), -1);
    EXPECT_EQ(m_filter.Handle(WheelMapper::FirstEncoder, 1), 0);
    Message const left(Gut::MID_WHEEL_MOVE, 2, static_cast<std::uint32_t>(-2));
    Message const less(Gut::MID_WHEEL_MOVE, 2, static_cast<std::uint32_t>(-1));
    EXPECT_THAT(m_application.Elsewhere(),
                testing::ElementsAre(testing::Pair(left, Focus_Window), testing::Pair(less, Focus_Window)));
}

TEST_F(WheelNoiseFilterTest, UnfilteredUnknownAndRateWheels)
{
    struct Case {
        WheelMapper::WheelId wheel;
        int delta;
        int passed;
        bool posted;
    };
    // The rows share one filter, so a wheel listed twice would find the state its first row left.
    // The intensity wheel's 4 just meets its threshold, leaving an excess of 0 and no post.
    Case const cases[] = {
        {WheelMapper::JogWheel, 1, 1, true},
        {11, -1, -1, true},
        {12, 1, 0, false}, // filtered with threshold 3
        {14, 4, 1, true},
        {WheelMapper::RateWheel, 5, 1, false}, // threshold 4; its caller takes the value
        {WheelMapper::IntensityWheel, 4, 0, false},
        {15, 1, 1, false},
        {0xFFFFFFFF, -7, -7, false},
    };
    for (Case const& c : cases) {
        std::size_t const before = m_application.Elsewhere().size();
        EXPECT_EQ(m_filter.Handle(c.wheel, c.delta), c.passed) << "wheel " << c.wheel;
        EXPECT_EQ(m_application.Elsewhere().size(), before + (c.posted ? 1 : 0)) << "wheel " << c.wheel;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(m_filter.State(WheelMapper::JogWheel).lastMovement), 0u)
        << "an unfiltered wheel keeps no state";
}

TEST_F(WheelNoiseFilterTest, AZeroDeltaChangesNothing)
{
    m_filter.Handle(WheelMapper::FirstEncoder, 2);
    // Had the 0 been processed, these 1500 ms would have decayed the held 2 counts to 0 (1500 * 3
    // / 2000 is 2) and moved the stamp to 101500.
    m_clock.Advance(1500);
    EXPECT_EQ(m_filter.Handle(WheelMapper::FirstEncoder, 0), 0);
    WheelNoiseFilter::WheelState const& state = m_filter.State(WheelMapper::FirstEncoder);
    EXPECT_EQ(state.accumulator, 2);
    EXPECT_EQ(static_cast<std::uint32_t>(state.lastMovement), 100000u);
    EXPECT_TRUE(m_application.Elsewhere().empty());
}

TEST_F(WheelNoiseFilterTest, PassedMovementsAreScaledForTheConsoleModel)
{
    struct Case {
        Os::QorProductType product;
        WheelMapper::WheelId wheel;
        int delta;
        int passed;
    };
    // Every wheel is made to move first, so each delta passes whole.
    Case const cases[] = {
        {Os::ProductZub4, WheelMapper::IntensityWheel, 2, 10},
        {Os::ProductBrannock4, WheelMapper::IntensityWheel, 2, 2},
        {Os::ProductZubPC, WheelMapper::PanWheel, 3, 3},
        {Os::ProductZub4, WheelMapper::PanWheel, 3, 12},
        {Os::ProductZub4, WheelMapper::TiltWheel, -1, -4},
        {Os::ProductVelden4, WheelMapper::TrackRing, 1, 34},
        {Os::ProductZubPC, WheelMapper::TrackRing, 1, 1},
        {Os::ProductZub4, WheelMapper::FirstEncoder + 4, 3, 3},
        {Os::ProductZub4, WheelMapper::RateWheel, -2, -2},
    };
    for (Case const& c : cases) {
        testsupport::ScopedProductType const product(c.product);
        WheelNoiseFilter filter(m_clock.Wall());
        // 100 is past both thresholds in use and sets the wheel moving. The clock then stands
        // still, so the next delta falls within the rest time.
        filter.Handle(c.wheel, 100);
        std::size_t const before = m_application.Elsewhere().size();
        EXPECT_EQ(filter.Handle(c.wheel, c.delta), c.passed) << "product " << c.product << ", wheel " << c.wheel;
        if (c.wheel != WheelMapper::RateWheel) {
            // Stops here when nothing new was posted, since back() would then be the starting
            // movement's message.
            ASSERT_EQ(m_application.Elsewhere().size(), before + 1);
            EXPECT_EQ(static_cast<int>(m_application.Elsewhere().back().first.GetData2()), c.passed);
        }
    }
}

TEST(WheelNoiseFilterInstanceTest, OneFilterServesTheProcess)
{
    EXPECT_EQ(&WheelNoiseFilter::Instance(), &WheelNoiseFilter::Instance());
}

} // namespace
