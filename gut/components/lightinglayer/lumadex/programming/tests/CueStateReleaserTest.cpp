/*
 * Checks that cue states handed to the releaser are destroyed on another thread, and that a state
 * with another owner survives. Tracked states count their destructions in the fixture's atomics,
 * noting those that ran on the thread that built them. Each test releases a batch and calls Stop
 * before it reads the counters.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue_state_releaser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace Lumadex;

// A state that records, when freed, whether the test's thread freed it.
class TrackedState : public CueState {
public:
    TrackedState(std::atomic<unsigned int>& freed, std::atomic<unsigned int>& onCaller, std::thread::id caller)
        : m_freed(freed), m_onCaller(onCaller), m_caller(caller)
    {}
    ~TrackedState() override
    {
        if (std::this_thread::get_id() == m_caller)
            ++m_onCaller;
        ++m_freed;
    }

private:
    std::atomic<unsigned int>& m_freed;
    std::atomic<unsigned int>& m_onCaller;
    std::thread::id const m_caller;
};

class CueStateReleaserTest : public ::testing::Test {
protected:
    // Runs before the counters are destroyed, since states still waiting to be freed hold
    // references to them.
    ~CueStateReleaserTest() override { CueStateReleaser::Stop(); }

    std::vector<CueStateRef> States(unsigned int count)
    {
        std::vector<CueStateRef> states;
        for (unsigned int i = 0; i < count; ++i)
            states.emplace_back(new TrackedState(m_freed, m_onCaller, std::this_thread::get_id()));
        return states;
    }

    std::atomic<unsigned int> m_freed{0};
    std::atomic<unsigned int> m_onCaller{0};
};

TEST_F(CueStateReleaserTest, StatesWhoseLastReferenceItTakesAreFreedOnItsOwnThread)
{
    for (unsigned int round = 1; round <= 3; ++round) {
        std::vector<CueStateRef> states = States(100);
        CueStateReleaser::Release(std::move(states));
        EXPECT_TRUE(states.empty());
        // Stopped and started again by the next round's release.
        CueStateReleaser::Stop();
        // Read right after Stop, so Stop may return only once the released states are gone: 100,
        // 200, then 300.
        EXPECT_EQ(m_freed, 100 * round);
        EXPECT_EQ(m_onCaller, 0u);
    }
}

TEST_F(CueStateReleaserTest, AStateHeldElsewhereStays)
{
    std::vector<CueStateRef> states = States(2);
    CueStateRef const held = states.front();
    CueStateReleaser::Release(std::move(states));
    CueStateReleaser::Stop();
    EXPECT_EQ(m_freed, 1u);
    // The local reference is the last one left, so the releaser has let go of its own.
    EXPECT_EQ(held->_refcount(), 1u);
}

} // namespace
