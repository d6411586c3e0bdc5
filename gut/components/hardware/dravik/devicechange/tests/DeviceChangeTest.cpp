#include "hardware/dravik/devicechange/DeviceChange.h"

#include "hardware/dravik/device/DravikLog.h"
#include "hardware/dravik/device/PanelDriver.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/BlockedReads.h"
#include "testsupport/system/Flag.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the registered functions did, shared with the watch thread.
struct Calls {
    qor::checked_mutex lock;
    std::condition_variable changed;
    std::vector<char> order GUT_GUARDED_BY(lock); // 'A' or 'B' per call
    std::function<void(char)> during;
};
Calls* g_calls = nullptr;

void Record(char which)
{
    {
        qor::checked_lock hold(g_calls->lock);
        g_calls->order.push_back(which);
    }
    g_calls->changed.notify_all();
    if (g_calls->during)
        g_calls->during(which);
}

void A()
{
    Record('A');
}

void B()
{
    Record('B');
}

bool IsInotify(int descriptor)
{
    char link[64];
    std::string const path = "/proc/self/fd/" + std::to_string(descriptor);
    ssize_t const n = readlink(path.c_str(), link, sizeof link);
    return n > 0 && std::string(link, static_cast<std::size_t>(n)) == "anon_inode:inotify";
}

class DeviceChangeTest : public testing::Test {
protected:
    DeviceChangeTest() { g_calls = &calls; }
    ~DeviceChangeTest() override
    {
        Hardware::DeviceChangeCleanup();
        g_calls = nullptr;
    }

    std::size_t Count()
    {
        qor::checked_lock hold(calls.lock);
        return calls.order.size();
    }

    std::vector<char> Order()
    {
        qor::checked_lock hold(calls.lock);
        return calls.order;
    }

    bool WaitForCalls(std::size_t count, unsigned int ms = 5000)
    {
        qor::checked_lock hold(calls.lock);
        return calls.changed.wait_for(hold.native(), std::chrono::milliseconds(ms),
                                      [&]() GUT_REQUIRES(calls.lock) { return calls.order.size() >= count; });
    }

    // Waits for the watch thread to sleep in its read.
    static bool WatchWaits() { return testsupport::WaitForBlockedRead(IsInotify, 5000); }

    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

    Calls calls;
    // Outlive the watch, whose last round of calls may still look at them.
    testsupport::Flag inside, release;
    testsupport::DeviceSimulator sim;
};

TEST_F(DeviceChangeTest, EveryChangeCallsEachFunctionOnceInOrderOfAddress)
{
    Hardware::RegisterDeviceChange(&B);
    Hardware::RegisterDeviceChange(&A);
    Hardware::RegisterDeviceChange(&B);
    std::vector<char> const round = reinterpret_cast<void*>(&A) < reinterpret_cast<void*>(&B)
                                        ? std::vector<char>{'A', 'B'}
                                        : std::vector<char>{'B', 'A'};
    sim.CreateFile("unrelated");
    ASSERT_TRUE(WaitForCalls(2));
    sim.RemoveFile("unrelated");
    ASSERT_TRUE(WaitForCalls(4));
    Settle();
    std::vector<char> expected = round;
    expected.insert(expected.end(), round.begin(), round.end());
    EXPECT_EQ(Order(), expected);

    // One removal takes the function, however often it was registered.
    Hardware::RemoveDeviceChange(&B);
    sim.CreateFile("again");
    ASSERT_TRUE(WaitForCalls(5));
    Settle();
    EXPECT_EQ(Order().back(), 'A');
    EXPECT_EQ(Count(), 5u);
}

// Tests never watch or scan the machine's own "/dev/": the kernel's record of
// the watch names the inode of the simulator's directory.
TEST_F(DeviceChangeTest, TheWatchIsOnTheSimulatorsDirectory)
{
    EXPECT_EQ(qor::string<char>(Hardware::DeviceDirectory().c_str()), sim.Directory());
    Hardware::RegisterDeviceChange(&A);
    int const inotify = testsupport::FindDescriptor("anon_inode:inotify");
    ASSERT_GE(inotify, 0);
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(inotify));
    std::vector<std::string> watches;
    for (std::string line; std::getline(info, line);)
        if (line.rfind("inotify wd:", 0) == 0)
            watches.push_back(line);
    ASSERT_EQ(watches.size(), 1u);
    struct stat directory {};
    ASSERT_EQ(stat(sim.Directory().c_str(), &directory), 0);
    std::ostringstream inode;
    inode << " ino:" << std::hex << directory.st_ino << ' ';
    EXPECT_NE(watches[0].find(inode.str()), std::string::npos) << watches[0];
}

TEST_F(DeviceChangeTest, ChangesDeliveredInOneReadMakeOneCall)
{
    calls.during = [&](char) {
        if (!inside.IsSet()) {
            inside.Set();
            release.Wait(5000);
        }
    };
    Hardware::RegisterDeviceChange(&A);
    sim.CreateFile("first");
    ASSERT_TRUE(inside.Wait(5000));
    for (char const* name : {"umdmx0", "umdmx1", "umdmx2", "other"})
        sim.CreateFile(name);
    release.Set();
    ASSERT_TRUE(WaitForCalls(2));
    Settle();
    EXPECT_EQ(Count(), 2u);
}

TEST_F(DeviceChangeTest, AnInterruptedReadIsRepeatedWithoutAMessage)
{
    Hardware::DeviceChangeLogContext();
    testsupport::ScopedLogMasks masks({{"Dravik", Os::Log::All}, {"Dravik.DeviceChange", Os::Log::All}});
    testsupport::ScopedLogRecorder recorder;
    Hardware::RegisterDeviceChange(&A);
    ASSERT_TRUE(WatchWaits());
    for (pid_t const thread : testsupport::ThreadsBlockedInRead(IsInotify))
        testsupport::InterruptThread(thread);
    ASSERT_TRUE(WatchWaits());
    EXPECT_EQ(Count(), 0u);
    sim.CreateFile("unrelated");
    ASSERT_TRUE(WaitForCalls(1));
    for (std::string const& text : recorder->Texts())
        EXPECT_EQ(text.find("System call error"), std::string::npos) << text;
    // The watch logs at all: the masks let its lines through.
    std::vector<std::string> const texts = recorder->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "OnDeviceChange( )"), texts.end());
}

TEST_F(DeviceChangeTest, CleanupMakesOneLastCallAndLeavesNothingOpen)
{
    Hardware::RegisterDeviceChange(&A);
    ASSERT_TRUE(WatchWaits());
    Hardware::DeviceChangeCleanup();
    EXPECT_EQ(Order(), std::vector<char>{'A'});
    EXPECT_EQ(testsupport::FindDescriptor("anon_inode:inotify"), -1);
    sim.CreateFile("unrelated");
    Settle();
    EXPECT_EQ(Count(), 1u);

    // Stopped twice is stopped; a registration starts a new watch, which no
    // longer knows the functions of the old one.
    Hardware::DeviceChangeCleanup();
    Hardware::RegisterDeviceChange(&B);
    ASSERT_NE(testsupport::FindDescriptor("anon_inode:inotify"), -1);
    sim.RemoveFile("unrelated");
    ASSERT_TRUE(WaitForCalls(2));
    Settle();
    EXPECT_EQ(Order(), (std::vector<char>{'A', 'B'}));
}

TEST_F(DeviceChangeTest, AWatchThatCannotBeSetUpIsTriedByTheNextRegistration)
{
    {
        // A device directory that does not exist.
        testsupport::TempDir elsewhere;
        testsupport::ScopedRootPrefix prefix(elsewhere.Path());
        Hardware::RegisterDeviceChange(&A);
        EXPECT_EQ(testsupport::FindDescriptor("anon_inode:inotify"), -1);
    }
    {
        // No descriptor left for a new inotify instance.
        rlimit const before = [] {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            return limit;
        }();
        int const next = open(sim.Directory().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        close(next);
        rlimit tight = before;
        tight.rlim_cur = static_cast<rlim_t>(next);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        // The start alone, which is where a registration begins: with no
        // descriptor to spare nothing else may run here (the sanitizers
        // need descriptors of their own to check a call).
        Hardware::DeviceChangeInit();
        setrlimit(RLIMIT_NOFILE, &before);
        EXPECT_EQ(testsupport::FindDescriptor("anon_inode:inotify"), -1);
    }
    // The function went in all the same; the next registration starts the watch.
    Hardware::RegisterDeviceChange(&B);
    ASSERT_NE(testsupport::FindDescriptor("anon_inode:inotify"), -1);
    sim.CreateFile("unrelated");
    ASSERT_TRUE(WaitForCalls(2));
}

TEST_F(DeviceChangeTest, ARemovedFunctionIsNotCalledAgainAndRemovalWaitsForItsCall)
{
    // The function called first removes the other one during the round
    // both were copied into; the other is then not called in that round.
    bool const aFirst = reinterpret_cast<void*>(&A) < reinterpret_cast<void*>(&B);
    char const first = aFirst ? 'A' : 'B';
    Hardware::DeviceChangeFunction const second = aFirst ? &B : &A;
    calls.during = [&](char which) {
        if (which == first && Count() == 1) {
            Hardware::RemoveDeviceChange(second);
            inside.Set();
            release.Wait(5000);
        }
    };
    Hardware::RegisterDeviceChange(&A);
    Hardware::RegisterDeviceChange(&B);
    sim.CreateFile("unrelated");
    ASSERT_TRUE(inside.Wait(5000));

    std::atomic<bool> returned{false};
    std::thread remover([&] {
        Hardware::RemoveDeviceChange(first == 'A' ? &A : &B);
        returned = true;
    });
    Settle();
    EXPECT_FALSE(returned.load());
    release.Set();
    remover.join();
    sim.RemoveFile("unrelated");
    Settle();
    EXPECT_EQ(Order(), std::vector<char>{first});
}

TEST_F(DeviceChangeTest, AReadErrorStartsANewWatchInsteadOfEndingHotPlug)
{
    Hardware::RegisterDeviceChange(&A);
    ASSERT_TRUE(WatchWaits());
    int const inotify = testsupport::FindDescriptor("anon_inode:inotify");
    ASSERT_GE(inotify, 0);
    // The thread's next read of that number meets a directory and fails.
    int const directory = open(sim.Directory().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    ASSERT_EQ(dup2(directory, inotify), inotify);
    close(directory);

    sim.CreateFile("wakes the old read");
    // That change, then the rescan after the new watch stands.
    ASSERT_TRUE(WaitForCalls(2));
    ASSERT_TRUE(WatchWaits());
    sim.CreateFile("seen by the new watch");
    ASSERT_TRUE(WaitForCalls(3));
}

TEST_F(DeviceChangeTest, AWatchThatTheKernelEndsIsSetUpAgain)
{
    Hardware::RegisterDeviceChange(&A);
    ASSERT_TRUE(WatchWaits());
    std::string const directory = sim.Directory();
    ASSERT_EQ(rmdir(directory.c_str()), 0);
    ASSERT_TRUE(WaitForCalls(1));
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    // Set up again within a retry or two; the rescan then follows.
    ASSERT_TRUE(WaitForCalls(2));
    ASSERT_TRUE(WatchWaits());
    std::size_t const before = Count();
    sim.CreateFile("unrelated");
    ASSERT_TRUE(WaitForCalls(before + 1));
}

} // namespace
