/*
 * Tests the queue in two ways. Timer and merge tests run on a manual clock, mostly through
 * SteppedQueue, so that ticks fall at exact steps. Tests of blocking, of pushes from other threads
 * and of idle sleep use the real clock, with generous limits so that a slow machine does not fail
 * them. The idle test attaches strace to the waiting thread and counts its futex calls.
 */
#include "pellin/queue/GutPegMessageQueue.h"

#include "pellin/peg/PegThing.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program; the spawn below passes it on so that
// strace gets this process's environment.
extern char** environ;

namespace {

PegMessage Message(std::uint16_t type, PegThing* target, std::int16_t data = 0, std::int32_t word = 0)
{
    PegMessage msg;
    msg.wType = type;
    msg.pTarget = target;
    msg.iData = data;
    msg.lData = word;
    return msg;
}

// A queue on a clock that moves only when the test moves it. Each step lets
// one tick of time pass and takes every message queued by then; a marker
// pushed first makes the step's Pop return at once.
class SteppedQueue {
public:
    // The queue keeps a reference to the clock, so m_clock has to be declared before m_queue and
    // outlive it.
    explicit SteppedQueue(std::uint32_t startStamp = 1000000) : m_clock(startStamp), m_queue(m_clock.Monotonic()) {}

    std::vector<PegMessage> Step()
    {
        m_clock.Advance(GutPegMessageQueue::TickMs);
        // The first Pop takes the tick before it looks for messages, so timer messages land behind
        // the marker and are taken by the same loop. Without the marker QueuedCount could be 0,
        // Pop would not be called and the tick would not happen.
        m_queue.Push(Message(1, &m_marker));
        std::vector<PegMessage> taken;
        PegMessage out;
        // QueuedCount is asked first because Pop with a timeout of 0 would loop forever on an
        // empty queue whose clock stands still.
        while (m_queue.QueuedCount() > 0 && m_queue.Pop(&out, 0))
            if (out.pTarget != &m_marker)
                taken.push_back(out);
        return taken;
    }

    testsupport::ManualClock m_clock;
    GutPegMessageQueue m_queue;
    PegThing m_marker;
};

TEST(GutPegMessageQueueTest, ArmingWithCountZeroQueuesAtOnceAndKeepsATimerOnlyWithAReset)
{
    testsupport::ManualClock clock;
    GutPegMessageQueue queue(clock.Monotonic());
    PegThing owner;
    queue.ArmTimer(&owner, 0, 0, 0);
    EXPECT_EQ(queue.QueuedCount(), 1u);
    EXPECT_EQ(queue.TimerCount(), 0u);
    PegMessage out;
    ASSERT_TRUE(queue.Pop(&out, 0));
    EXPECT_EQ(out, Message(PegMessageType::Timer, &owner, 0));

    // The earlier message has been popped, so the one counted here comes from this call; the timer
    // stays with its reset of 3 as the count.
    queue.ArmTimer(&owner, 4, 0, 3);
    EXPECT_EQ(queue.QueuedCount(), 1u);
    EXPECT_EQ(queue.TimerCount(), 1u);
}

TEST(GutPegMessageQueueTest, TimersFireEveryResetTicksOneShotsOnceAndReArmingReplaces)
{
    SteppedQueue stepped;
    PegThing periodic;
    PegThing once;
    stepped.m_queue.ArmTimer(&periodic, 7, 2, 2);
    stepped.m_queue.ArmTimer(&once, 1, 9, 0);
    // Re-armed: one record with the new count.
    stepped.m_queue.ArmTimer(&once, 1, 3, 0);
    // Two timers, not three: the second call for id 1 overwrote the count of 9 with 3.
    EXPECT_EQ(stepped.m_queue.TimerCount(), 2u);

    std::vector<int> periodicSteps;
    std::vector<int> onceSteps;
    for (int step = 1; step <= 8; ++step) {
        for (PegMessage const& msg : stepped.Step()) {
            ASSERT_EQ(msg.wType, PegMessageType::Timer);
            (msg.pTarget == &periodic ? periodicSteps : onceSteps).push_back(step);
            EXPECT_EQ(msg.iData, msg.pTarget == &periodic ? 7 : 1);
        }
    }
    // A tick every 50 ms: the periodic timer every 100 ms.
    EXPECT_EQ(periodicSteps, (std::vector<int>{2, 4, 6, 8}));
    EXPECT_EQ(onceSteps, (std::vector<int>{3}));
    EXPECT_EQ(stepped.m_queue.TimerCount(), 1u);

    stepped.m_queue.CancelTimer(&periodic, 7);
    // Cancelling a timer that is already gone does nothing.
    stepped.m_queue.CancelTimer(&periodic, 7);
    EXPECT_EQ(stepped.m_queue.TimerCount(), 0u);
    EXPECT_TRUE(stepped.Step().empty());
}

TEST(GutPegMessageQueueTest, TicksGoOnWhenTheClockCrossesTwoToTheThirtyTwo)
{
    // The start is 121 ms short of the wrap, so the third step of 50 ms crosses it. After six
    // steps, 300 ms, the stamp is 179, which the last check sees as below 1000.
    SteppedQueue stepped(0xFFFFFFFFu - 120);
    PegThing owner;
    stepped.m_queue.ArmTimer(&owner, 2, 1, 1);
    int fired = 0;
    for (int step = 0; step < 6; ++step)
        fired += static_cast<int>(stepped.Step().size());
    EXPECT_EQ(fired, 6);
    EXPECT_LT(stepped.m_clock.Monotonic().Stamp(), 1000u);
}

TEST(GutPegMessageQueueTest, PushOrUpdateMergesInPlaceAndExpiredTimersDoNotQueueTwice)
{
    SteppedQueue stepped;
    GutPegMessageQueue& queue = stepped.m_queue;
    PegThing a;
    PegThing b;
    queue.Push(Message(40, &a, 1, 10));
    queue.Push(Message(40, &b, 1, 20));
    // Type, target and iData match the first message, so only its word changes from 10 to 11 and
    // it stays ahead of b's. The next call differs in iData and is appended.
    queue.PushOrUpdate(Message(40, &a, 1, 11));
    queue.PushOrUpdate(Message(40, &a, 2, 30));
    // An assertion, because the Pops below would not return from an empty queue on this still
    // clock.
    ASSERT_EQ(queue.QueuedCount(), 3u);
    PegMessage out;
    ASSERT_TRUE(queue.Pop(&out, 0));
    EXPECT_EQ(out, Message(40, &a, 1, 11));
    ASSERT_TRUE(queue.Pop(&out, 0));
    EXPECT_EQ(out, Message(40, &b, 1, 20));
    ASSERT_TRUE(queue.Pop(&out, 0));
    EXPECT_EQ(out, Message(40, &a, 2, 30));

    // A timer that expires again before its message was taken.
    queue.ArmTimer(&a, 5, 1, 1);
    // Called directly, without moving the clock. With count and reset 1 the timer expires on both
    // calls, and the second expiry finds the first message still queued and updates it.
    queue.TimerTick();
    queue.TimerTick();
    EXPECT_EQ(queue.QueuedCount(), 1u);
}

TEST(GutPegMessageQueueTest, PopWithZeroTimeOutOnAnEmptyQueueReturnsOnceTheClockMoves)
{
    // The real clock is needed here: with a timeout of 0, Pop gives up only when the time has
    // passed its deadline.
    GutPegMessageQueue queue;
    PegMessage out;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.Pop(&out, 0));
    EXPECT_FALSE(queue.Pop(&out, 30));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(GutPegMessageQueueTest, PopWakesForAPushFromAnotherThread)
{
    GutPegMessageQueue queue;
    PegThing target;
    std::thread pusher([&] {
        // Gives Pop time to start waiting. Should the push come first, the test still passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Push(Message(50, &target, 3));
    });
    PegMessage out;
    bool const got = queue.Pop(&out, 10000);
    // Joined before the assertion, since a failed one leaves the function and destroying a
    // joinable thread ends the program.
    pusher.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(out, Message(50, &target, 3));
}

TEST(GutPegMessageQueueTest, RemovingMessagesWhilePopWaitsNeverHandsOutAnEmptyOrStaleMessage)
{
    GutPegMessageQueue queue;
    PegThing removed;
    PegThing kept;
    constexpr int Rounds = 2000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < Rounds; ++i) {
            queue.Push(Message(60, &removed, 0, i));
            // Pop may take the message before this call or lose it to it. In the second case the
            // semaphore still counts it, and Pop has to go round again rather than return an empty
            // result.
            queue.RemoveMessagesFor(&removed);
            queue.Push(Message(61, &kept, 0, i));
        }
        done = true;
    });
    int keptSeen = 0;
    int next = 0;
    PegMessage out;
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (keptSeen < Rounds && std::chrono::steady_clock::now() < end) {
        if (!queue.Pop(&out, 100))
            continue;
        ASSERT_TRUE(out.pTarget == &kept || out.pTarget == &removed);
        if (out.pTarget == &kept) {
            EXPECT_EQ(out.wType, 61);
            // The words count up from 0, so a lost, repeated or reordered message shows up here.
            EXPECT_EQ(out.lData, next++);
            ++keptSeen;
        } else {
            EXPECT_EQ(out.wType, 60);
        }
    }
    producer.join();
    EXPECT_EQ(keptSeen, Rounds);
    EXPECT_EQ(queue.QueuedCount(), 0u);
}

// The waiting thread's system calls while the queue is idle, as strace sees
// them for the given time.
std::vector<std::string> TraceIdleWait(pid_t thread, std::string const& output, std::chrono::milliseconds time)
{
    std::string const tid = std::to_string(thread);
    char const* const argv[] = {"strace", "-qq", "-o", output.c_str(), "-p", tid.c_str(), nullptr};
    pid_t child = 0;
    // A failed spawn returns a line that is neither a futex nor a restart call, so the caller's
    // checks fail and print it.
    if (posix_spawnp(&child, "strace", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return {"spawn failed"};
    std::this_thread::sleep_for(time);
    // On SIGINT strace detaches and exits. The file is read only after waiting for that exit, so
    // that its last lines are written.
    kill(child, SIGINT);
    testsupport::detail::AwaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    std::vector<std::string> calls;
    std::ifstream trace(output);
    for (std::string line; std::getline(trace, line);)
        calls.push_back(line);
    return calls;
}

TEST(GutPegMessageQueueTest, AnIdleQueueSleepsOnAFutexBetweenTicks)
{
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (scripts/install-deps installs it)";
    GutPegMessageQueue queue;
    std::atomic<pid_t> waiter{0};
    std::thread idle([&] {
        PegMessage out;
        // A first wait, so that what a thread's first calls set up (the
        // sanitizers' allocator maps its caches) is done before the trace.
        queue.Pop(&out, 1);
        waiter = static_cast<pid_t>(syscall(SYS_gettid));
        // Longer than the 1000 ms trace, so the thread is still inside Pop while strace watches.
        queue.Pop(&out, 3000);
    });
    // The id is stored after the first wait, and 0 is never a thread's id, so the trace cannot
    // attach too early.
    while (waiter == 0)
        std::this_thread::yield();
    testsupport::TempDir dir;
    std::vector<std::string> const calls = TraceIdleWait(waiter, dir / "trace", std::chrono::milliseconds(1000));
    idle.join();
    std::string all;
    int futexes = 0;
    for (std::string const& call : calls) {
        all += call + "\n";
        if (call.rfind("futex(", 0) == 0)
            ++futexes;
        else
            EXPECT_EQ(call.rfind("restart_syscall(", 0), 0u) << call;
    }
    // One wait a tick: about twenty in a second, never a spin of thousands.
    EXPECT_GE(futexes, 2) << all;
    // Ticks of 50 ms make 20 waits in 1000 ms, so 60 leaves room for three calls a tick.
    EXPECT_LE(futexes, 60) << all;
}

} // namespace
