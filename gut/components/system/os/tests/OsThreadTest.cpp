/*
 * Exercises starting, naming, joining, detaching, prioritising and call stack capture of
 * Os::Thread. Thread bodies write what they saw into a Seen record or an atomic, and the tests
 * read it after Join or after polling with short sleeps. Names are looked up by thread id in a
 * table that is separate from the Thread objects, so tests that ask about a finished thread take
 * its id beforehand and erase it afterwards. Cases that give up privileges or end in an abort run
 * in child processes.
 */
#include "system/os/osthread.h"

#include "system/os/osthreadname.h"
#include "system/os/osthreadpriority.h"
#include "testsupport/system/Flag.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Os::Thread;
using testing::HasSubstr;

namespace {

// What a thread saw of its own scheduling.
struct Seen {
    // Written last by the thread, so a reader that finds it true also sees the two plain fields
    // stored before it.
    std::atomic<bool> ran{false};
    // -1 is neither SCHED_OTHER nor SCHED_RR, so a query that failed cannot pass for a valid
    // answer.
    int policy = -1;
    int priority = -1;
};

// Asks from inside the new thread, so the record shows the scheduling really in force, after any
// retry with default attributes. The Seen behind p must outlive the thread.
unsigned int RecordScheduling(void* p)
{
    auto* seen = static_cast<Seen*>(p);
    sched_param parameter{};
    pthread_getschedparam(pthread_self(), &seen->policy, &parameter);
    seen->priority = parameter.sched_priority;
    seen->ran = true;
    return 0;
}

unsigned int Nothing(void*)
{
    return 0;
}

// A final newline adds no empty entry, so the size of the result is the number of printed lines.
std::vector<std::string> Lines(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(OsThreadTest, RunsTheEntryAndKeepsItsNameUntilJoined)
{
    Seen seen;
    Thread thread(RecordScheduling, &seen, "Worker");
    // Taken before Join, which sets the object's id back to 0.
    Os::ThreadId const id = thread.GetThreadId();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(thread.GetThreadName(), L"Worker");
    EXPECT_EQ(Thread::GetName(id), L"Worker");

    EXPECT_TRUE(thread.Join());
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(thread.GetThreadId(), 0u);
    // Join has dropped the name, so the lookup falls back to the id in decimal.
    EXPECT_EQ(Thread::GetName(id), qor::string<wchar_t>(std::to_wstring(id).c_str()));
    // The system can give the id to a later thread, so no entry is left behind for it.
    Os::ThreadName::Erase(id);
}

TEST(OsThreadTest, JoinAndDetachOnAnEmptyObject)
{
    Thread joined(Nothing, nullptr, "Joined");
    EXPECT_TRUE(joined.Join());
    // Joining an object that holds no thread succeeds, while detaching it fails. A detached object
    // below behaves the same way.
    EXPECT_TRUE(joined.Join());
    EXPECT_FALSE(joined.Detach());

    // Static because the detached thread may outlive this function, and because a lambda used as a
    // plain function pointer cannot capture.
    static std::atomic<bool> ran{false};
    Thread detached(
        [](void*) -> unsigned int {
            ran = true;
            return 0;
        },
        nullptr, "Detached");
    Os::ThreadId const id = detached.GetThreadId();
    EXPECT_TRUE(detached.Detach());
    EXPECT_EQ(detached.GetThreadId(), 0u);
    EXPECT_TRUE(detached.Join());
    EXPECT_FALSE(detached.Detach());
    // Detaching forgets the name at once.
    EXPECT_EQ(Thread::GetName(id), qor::string<wchar_t>(std::to_wstring(id).c_str()));
    Os::ThreadName::Erase(id);
    // Nothing can join a detached thread, so the test polls, giving up after 2000 sleeps of 1 ms.
    for (int i = 0; i < 2000 && !ran; ++i)
        Thread::Sleep(1);
    EXPECT_TRUE(ran);
}

TEST(OsThreadTest, ADetachedBodyRunsAndWhatItThrowsIsLogged)
{
    // Installed before the threads start, so that the message of the one that throws is not
    // missed.
    testsupport::ScopedLogRecorder log;
    std::atomic<int> ran{0};
    EXPECT_TRUE(Thread::StartDetached("Thrower", [&ran] {
        ++ran;
        throw std::runtime_error("lost");
    }));
    EXPECT_TRUE(Thread::StartDetached("Runner", [&ran] { ++ran; }));
    // Waits for the log as well as for the count: the body counts first and throws afterwards, so
    // ran can reach 2 before the message is there.
    for (int i = 0; i < 2000 && (ran < 2 || log->Texts().empty()); ++i)
        Thread::Sleep(1);
    EXPECT_EQ(ran, 2);
    EXPECT_THAT(log->Texts(), testing::Contains("caught std exception lost"));
}

// A group's wait ends only after its bodies and what they captured are
// gone, a body that threw included.
TEST(OsThreadTest, AThreadGroupIsAwaitedUntilItsBodiesAndTheirCapturesAreGone)
{
    testsupport::ScopedLogRecorder log;
    Os::ThreadGroup group;
    // An empty group has nothing to wait for, so even a zero timeout succeeds.
    EXPECT_TRUE(group.Await(0));
    testsupport::Flag release;
    auto held = std::make_shared<int>(0);
    // After held.reset() only the copies captured by the two bodies own the value, so this expires
    // exactly when both closures have been destroyed.
    std::weak_ptr<int> const watched = held;
    EXPECT_TRUE(group.StartDetached("Holder", [&release, held] { release.Wait(10000); }));
    EXPECT_TRUE(group.StartDetached("Thrower", [held] { throw std::runtime_error("lost"); }));
    held.reset();
    // Holder still waits for the flag, so the group is busy even if Thrower has already ended.
    EXPECT_FALSE(group.Await(50));
    release.Set();
    ASSERT_TRUE(group.Await(10000));
    // Checked without polling: the captures must be gone by the time Await returns, not soon
    // after.
    EXPECT_TRUE(watched.expired());
}

TEST(OsThreadTest, AThreadWithoutANameShowsItsDecimalId)
{
    // A null name and an empty one count alike. The cast gives both elements the single type that
    // the list needs.
    for (char const* name : {static_cast<char const*>(nullptr), ""}) {
        Thread thread(Nothing, nullptr, name);
        Os::ThreadId const id = thread.GetThreadId();
        EXPECT_EQ(thread.GetThreadName(), qor::string<wchar_t>(std::to_wstring(id).c_str()));
        thread.Join();
        Os::ThreadName::Erase(id);
    }
}

TEST(OsThreadTest, OrdinaryPrioritiesKeepTheNormalScheduling)
{
    // The last entry is a raw number cast to the enumeration, held to the same result as the named
    // priorities.
    for (auto priority : {Thread::PriorityDefault, Thread::PriorityLowest, Thread::PriorityMiddle,
                          Thread::PriorityHighest, Thread::Priority(17)}) {
        Seen seen;
        Thread thread(RecordScheduling, &seen, "Priority", priority);
        thread.Join();
        ASSERT_TRUE(seen.ran);
        // On Linux SCHED_OTHER has 0 as its only static priority, so lowest, middle and highest
        // look the same here.
        EXPECT_EQ(seen.policy, SCHED_OTHER) << priority;
        EXPECT_EQ(seen.priority, 0) << priority;
    }
}

TEST(OsThreadTest, AThreadStartedElsewhereTakesThePriorityAnOsThreadWouldGet)
{
    // Reads the calling thread's policy and priority, so it has to be called inside the thread
    // under test.
    auto scheduling = [] {
        sched_param parameter{};
        int policy = 0;
        pthread_getschedparam(pthread_self(), &policy, &parameter);
        return std::make_pair(policy, parameter.sched_priority);
    };
    std::pair<int, int> lowest;
    std::pair<int, int> realTime;
    std::pair<int, int> lowestOfRealTime;
    // A thread of its own takes the changes, so the thread that runs the other tests keeps its
    // scheduling.
    std::thread([&] {
        Os::SetThreadPriority(Thread::PriorityLowest);
        lowest = scheduling();
        Os::SetThreadPriority(Thread::PriorityRealTime);
        realTime = scheduling();
        // The lowest of the policy the thread now has.
        Os::SetThreadPriority(Thread::PriorityLowest);
        lowestOfRealTime = scheduling();
    }).join();
    EXPECT_EQ(lowest, std::make_pair(SCHED_OTHER, 0));
    // Real time depends on the privileges of the process, so two outcomes pass: round robin at its
    // maximum and then, still round robin, at its minimum, or normal scheduling at 0.
    if (realTime.first == SCHED_RR) {
        EXPECT_EQ(realTime.second, sched_get_priority_max(SCHED_RR));
        EXPECT_EQ(lowestOfRealTime, std::make_pair(SCHED_RR, sched_get_priority_min(SCHED_RR)));
    } else {
        EXPECT_EQ(realTime, std::make_pair(SCHED_OTHER, 0));
    }
}

TEST(OsThreadTest, RealTimePriorityIsRoundRobinWhenTheSystemAllowsIt)
{
    // Has to exist before the Thread, since the retry is logged while the thread is being created.
    testsupport::ScopedLogRecorder recorder;
    Seen seen;
    Thread thread(RecordScheduling, &seen, "RealTime", Thread::PriorityRealTime);
    thread.Join();
    ASSERT_TRUE(seen.ran);
    if (seen.policy == SCHED_RR) {
        EXPECT_EQ(seen.priority, sched_get_priority_max(SCHED_RR));
    } else {
        EXPECT_EQ(seen.policy, SCHED_OTHER);
        // Error 1 is EPERM on Linux: the process may not use real-time scheduling.
        EXPECT_THAT(recorder->Texts(), testing::Contains("pthread_create() error 1, retrying with default attributes"));
    }
}

namespace {

// Run in a child process: asks for real time without the privilege for it
// and exits 0 when the thread ran normally after one retry message.
void StartRealTimeWithoutPrivilege()
{
    rlimit const none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    // Root is not bound by the limit set above, so the child also gives up its user id. Exit code
    // 10 says that this did not work.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
        _exit(10);
    testsupport::ScopedLogRecorder recorder;
    Seen seen;
    Thread thread(RecordScheduling, &seen, "RealTime", Thread::PriorityRealTime);
    thread.Join();
    std::vector<std::string> const texts = recorder->Texts();
    bool const logged = texts.size() == 1 && texts[0] == "pthread_create() error 1, retrying with default attributes";
    // The code tells which check failed: 11 the thread never ran, 12 its policy was not the normal
    // one, 13 the log was not exactly the one retry message.
    _exit(!seen.ran ? 11 : seen.policy != SCHED_OTHER ? 12 : !logged ? 13 : 0);
}

// Run in a child process: a thread joins its own object.
void JoinItself()
{
    // A death test matches its pattern against standard error only, so descriptor 1 is pointed
    // there.
    dup2(2, 1); // the fatal report goes to standard output
    // Set once the constructor of the object has returned; until then the thread sleeps in its
    // loop, so it never joins a half-built object.
    static std::atomic<Thread*> self{nullptr};
    static Thread thread(
        [](void*) -> unsigned int {
            while (!self)
                Thread::Sleep(1);
            self.load()->Join();
            return 0;
        },
        nullptr, "Self");
    self = &thread;
    // Time for the abort to happen. Should Join return instead, the child exits with 0 and the
    // expectation of SIGABRT fails.
    Thread::Sleep(5000);
    _exit(0);
}

} // namespace

TEST(OsThreadTest, RefusedRealTimePriorityRetriesWithDefaultAttributes)
{
    // This style runs the test program anew for the child, so it does not inherit the state of a
    // process that already had threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartRealTimeWithoutPrivilege(), testing::ExitedWithCode(0), "");
}

TEST(OsThreadTest, JoiningItselfIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(JoinItself(), testing::KilledBySignal(SIGABRT),
                "Trap: .m_pImpl->threadId == pthread_self\\( \\). is TRUE");
}

TEST(OsThreadTest, SleepWaitsAboutTheTimeAsked)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    Thread::Sleep(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(20));
    start = Clock::now();
    Thread::Sleep(30);
    // Only the lower bound is checked, because a busy machine may wake the thread later.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

// Out of line and exported, so that its name shows in the stack text.
__attribute__((noinline)) std::string CallStackProbe()
{
    qor::string<char> text = Thread::GetCallStack();
    // Work left after the call keeps this function's frame on the stack during the capture.
    asm volatile("" ::: "memory");
    return text;
}

// Recurses so that depth + 1 of its own frames lie on the stack at the capture.
__attribute__((noinline)) unsigned int CaptureDeep(int depth, void* (&frames)[Thread::MaxFrames])
{
    unsigned int count = depth == 0 ? Thread::GetCallStack(frames) : CaptureDeep(depth - 1, frames);
    // Keeps the recursive call from becoming a tail call, which would fold the frames into one.
    asm volatile("" ::: "memory");
    return count;
}

TEST(OsThreadTest, CallStackTextStartsAtTheCaller)
{
    std::vector<std::string> const lines = Lines(CallStackProbe());
    ASSERT_FALSE(lines.empty());
    // The tag in brackets belongs to the demangled name because the function returns the library's
    // newer std::string.
    EXPECT_THAT(lines[0], HasSubstr("CallStackProbe[abi:cxx11]()"));
    std::regex const form(R"(\[0x[0-9a-f]{16}\]  .+)");
    for (std::string const& line : lines)
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    EXPECT_THAT(lines[0], testing::MatchesRegex(R"(.* \+ 0x[0-9a-f]+)"));
}

TEST(OsThreadTest, CaptureKeepsTheInnermost32Frames)
{
    void* frames[Thread::MaxFrames] = {};
    // Depth 40 puts 41 CaptureDeep frames on the stack, more than the 32 slots, so the outer ones
    // are left out.
    EXPECT_EQ(CaptureDeep(40, frames), Thread::MaxFrames);
    std::vector<std::string> const lines = Lines(Thread::GetCallStackText(frames, Thread::MaxFrames, 0, 0));
    ASSERT_EQ(lines.size(), Thread::MaxFrames);
    // Slot 0 is the capture function itself; slots 1 to 31 all fall within the 41 recursive
    // frames.
    EXPECT_THAT(lines[0], HasSubstr("Os::Thread::GetCallStack("));
    for (unsigned int i = 1; i < lines.size(); ++i)
        EXPECT_THAT(lines[i], HasSubstr("CaptureDeep(int, void* (&) [32])")) << i;
}

TEST(OsThreadTest, CallStackTextEdgeCases)
{
    void* frames[Thread::MaxFrames] = {};
    unsigned int const count = Thread::GetCallStack(frames);
    ASSERT_GT(count, 2u);
    EXPECT_EQ(Thread::GetCallStackText(frames, 0, 0, 0), "");
    EXPECT_EQ(Thread::GetCallStackText(frames, count, count, 0), "");
    // The third argument skips innermost frames, and a 0 as the fourth sets no limit on the lines.
    EXPECT_EQ(Lines(Thread::GetCallStackText(frames, count, 1, 0)).size(), count - 1);

    // An address in no module: the whole description, no offset.
    void* nowhere[Thread::MaxFrames] = {reinterpret_cast<void*>(0x10)};
    EXPECT_EQ(Thread::GetCallStackText(nowhere, 1, 0, 0), "[0x0000000000000010]  [0x10]\n");

    void* other[Thread::MaxFrames];
    // A marker: asking for a stack by thread id yields no frames, even for the caller's own id,
    // and must leave the array untouched.
    other[0] = &other;
    EXPECT_EQ(Thread::GetCallStack(Thread::GetId(), other), 0u);
    EXPECT_EQ(other[0], static_cast<void*>(&other));
}

TEST(OsThreadTest, LimitedCallStackTextKeepsBothEnds)
{
    void* frames[Thread::MaxFrames] = {};
    for (unsigned int i = 0; i < 10; ++i)
        frames[i] = reinterpret_cast<void*>(0x10 + i);
    // With a limit of 4 for 10 frames the first two and the last two stay, and three lines of dots
    // stand for the six between, which makes seven lines.
    std::vector<std::string> const lines = Lines(Thread::GetCallStackText(frames, 10, 0, 4));
    EXPECT_THAT(lines, testing::ElementsAre("[0x0000000000000010]  [0x10]", "[0x0000000000000011]  [0x11]", ".", ".",
                                            ".", "[0x0000000000000018]  [0x18]", "[0x0000000000000019]  [0x19]"));
}
