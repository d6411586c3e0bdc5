#include "playback/merrow/frame_scheduling.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

// Each case on a thread of its own, whose scheduling and capabilities end
// with it.
template <class Body>
void OnAThread(Body body)
{
    std::thread thread(body);
    thread.join();
}

// The calling thread alone gives up the right to raise its scheduling.
bool DropSysNice()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(FrameSchedulingTest, AFrameThreadRunsRoundRobinAtTheLowestRealTimePriorityWherePermitted)
{
    OnAThread([] {
        EXPECT_FALSE(pb::HasFrameScheduling()) << "a thread starts ordinary";
        if (!pb::RequestFrameScheduling()) {
            EXPECT_FALSE(pb::HasFrameScheduling());
            GTEST_SKIP() << "real-time scheduling is not permitted here";
        }
        EXPECT_TRUE(pb::HasFrameScheduling());
        int policy = 0;
        sched_param parameter{};
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &parameter), 0);
        EXPECT_EQ(policy, SCHED_RR);
        EXPECT_EQ(parameter.sched_priority, sched_get_priority_min(SCHED_RR)) << "below every real-time thread";
    });
}

TEST(FrameSchedulingTest, WhereItIsRefusedTheThreadStaysOrdinary)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &limit), 0);
    if (limit.rlim_cur != 0)
        GTEST_SKIP() << "this process may raise its real-time priority without the capability";
    OnAThread([] {
        ASSERT_TRUE(DropSysNice());
        EXPECT_FALSE(pb::RequestFrameScheduling());
        EXPECT_FALSE(pb::HasFrameScheduling());
        int policy = -1;
        sched_param parameter{};
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &parameter), 0);
        EXPECT_EQ(policy, SCHED_OTHER);
    });
}

} // namespace
