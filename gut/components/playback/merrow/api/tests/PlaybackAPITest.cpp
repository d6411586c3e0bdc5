/*
 * Checks that a wait returns true when its time runs out and false when an interrupt has come
 * since the count it was given.
 */
#include "playback/merrow/api/PlaybackAPI.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PlaybackAPITest, AnInterruptEndsAWaitUnderWayAndOneThatStartsAfterIt)
{
    std::uint32_t const since = PlaybackAPI::InterruptCount();
    EXPECT_TRUE(PlaybackAPI::WaitUnlessInterrupted(since, 10)) << "nothing interrupted it";
    bool waited = true;
    std::thread engine([&] { waited = PlaybackAPI::WaitUnlessInterrupted(since, 60000); });
    // The thread may not be waiting yet; since was read beforehand, so either order gives false.
    PlaybackAPI::Interrupt();
    engine.join();
    EXPECT_FALSE(waited);
    EXPECT_FALSE(PlaybackAPI::WaitUnlessInterrupted(since, 60000)) << "began before the interrupt";
    EXPECT_EQ(PlaybackAPI::InterruptCount(), since + 1);
}

} // namespace
