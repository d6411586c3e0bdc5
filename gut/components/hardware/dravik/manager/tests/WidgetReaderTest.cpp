#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/WidgetEventLog.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/BlockedReads.h"
#include "testsupport/system/Flag.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Hardware::GUID_DEVINTERFACE_QVXUMDMXD;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using testsupport::WidgetEventLog;
using testsupport::WidgetRecord;

namespace {

using Bytes = std::vector<std::uint8_t>;

void LetStrayReportsArrive()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A plugged device whose node the manager has open.
class WidgetReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (WidgetMapData const& open : WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD))
            if (open.GetPath() == device.WidePath())
                node = open;
        ASSERT_NE(node.GetHandle(), -1);
    }

    std::vector<Bytes> ReadBytes(std::string const& tap) const
    {
        std::vector<Bytes> reads;
        for (WidgetRecord const& record : log.Records())
            if (record.tap == tap && record.event == Hardware::WidgetRead)
                reads.push_back(record.bytes);
        return reads;
    }

    // These outlive the simulator, whose end may still deliver to them.
    WidgetEventLog log;
    testsupport::Flag inside, release;
    testsupport::DeviceSimulator sim;
    testsupport::SimulatedNode& device = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    WidgetMapData node;
};

TEST_F(WidgetReaderTest, TwoReadersShareOneThreadAndSeeEveryReportInOrder)
{
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &log.NewTap("first"));
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &log.NewTap("second"));
    ASSERT_TRUE(device.WaitUntilRead());
    EXPECT_EQ(testsupport::ThreadsBlockedInRead([&](int fd) { return fd == node.GetHandle(); }).size(), 1u);

    std::vector<Bytes> reports;
    for (int i = 0; i < 50; ++i)
        reports.push_back(Bytes(1 + i * 40, static_cast<std::uint8_t>(i)));
    reports.push_back(Bytes(Hardware::PanelReadSize, 0xA5));
    for (Bytes const& report : reports)
        ASSERT_TRUE(device.Report(report));
    ASSERT_TRUE(log.WaitFor(2 * reports.size()));

    EXPECT_EQ(ReadBytes("first"), reports);
    EXPECT_EQ(ReadBytes("second"), reports);
    std::vector<WidgetRecord> const records = log.Records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // In registration order for every read, all on the one reader thread.
        EXPECT_EQ(records[i].tap, i % 2 ? "second" : "first");
        EXPECT_EQ(records[i].thread, records[0].thread);
        EXPECT_EQ(records[i].path, device.WidePath());
    }
    EXPECT_NE(records[0].thread, std::this_thread::get_id());
}

// Counts what the reader thread allocates from one delivery to a later one.
struct Counting {
    int reads = 0;
    std::optional<testsupport::AllocationCounter> counter;
    std::size_t allocations = std::numeric_limits<std::size_t>::max();
    testsupport::Flag done;

    static void Reader(WidgetMapData const&, void* context, void*, unsigned long)
    {
        Counting& self = *static_cast<Counting*>(context);
        if (++self.reads == 10)
            self.counter.emplace();
        if (self.reads == 60) {
            self.allocations = self.counter->Count();
            self.counter.reset();
            self.done.Set();
        }
    }
};

TEST_F(WidgetReaderTest, ASteadyStreamOfReportsAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    Counting first, second;
    WidgetManager::RegisterReaderCallback(node, &Counting::Reader, &first);
    WidgetManager::RegisterReaderCallback(node, &Counting::Reader, &second);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(device.Report(Bytes(64, static_cast<std::uint8_t>(i))));
    ASSERT_TRUE(first.done.Wait(5000));
    ASSERT_TRUE(second.done.Wait(5000));
    // The counters outlive the deliveries: a removal waits for the one under way.
    WidgetManager::RemoveReaderCallback(node, &Counting::Reader, &first);
    WidgetManager::RemoveReaderCallback(node, &Counting::Reader, &second);
    EXPECT_EQ(first.allocations, 0u);
}

TEST_F(WidgetReaderTest, RemovingTheLastReaderJoinsTheThreadWithoutAFailure)
{
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("class"));
    WidgetEventLog::Tap& reader = log.NewTap("reader");
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    ASSERT_TRUE(device.WaitUntilRead());

    WidgetManager::RemoveReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    // The cancelled read has ended and its thread is gone when the call returns. A thread
    // slow to wake on a loaded machine is asked again every 20 ms, so more than one
    // cancellation may reach the driver.
    EXPECT_TRUE(testsupport::ThreadsBlockedInRead([&](int fd) { return fd == node.GetHandle(); }).empty());
    EXPECT_GE(device.CountRequests(Hardware::PanelRequest::Cancel), 1u);
    LetStrayReportsArrive();
    EXPECT_TRUE(log.Records().empty());
    EXPECT_TRUE(WidgetManager::IsOpen(node));

    // The node can be read again.
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    ASSERT_TRUE(device.Report({7}));
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(ReadBytes("reader"), (std::vector<Bytes>{{7}}));
}

TEST_F(WidgetReaderTest, AReadThatFailsBecauseOfTheStopIsNoFailure)
{
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("class"));
    WidgetEventLog::Tap& reader = log.NewTap("reader");
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    ASSERT_TRUE(device.WaitUntilRead());
    device.SetCancelHangsUp(true);
    WidgetManager::RemoveReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    EXPECT_TRUE(testsupport::ThreadsBlockedInRead([&](int fd) { return fd == node.GetHandle(); }).empty());
    LetStrayReportsArrive();
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(WidgetReaderTest, ARemainingDeviceCallbackKeepsTheReaderRunning)
{
    WidgetEventLog::Tap& reader = log.NewTap("reader");
    WidgetManager::RegisterDeviceCallback(node, Hardware::WidgetRemoved, &WidgetEventLog::OnEvent,
                                          &log.NewTap("removed"));
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    WidgetManager::RemoveReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    EXPECT_TRUE(device.WaitUntilRead(500));
    EXPECT_EQ(device.CountRequests(Hardware::PanelRequest::Cancel), 0u);
}

TEST_F(WidgetReaderTest, InterruptedAndEmptyReadsAreRetriedQuietlyWithoutSpinning)
{
    testsupport::ScopedLogRecorder recorder;
    std::atomic<pthread_t> readerThread{};
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("class"));
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead,
                                          &log.NewTap("reader", [&](WidgetRecord const& record) {
                                              if (record.bytes == Bytes{2}) {
                                                  readerThread = pthread_self();
                                                  inside.Set();
                                                  release.Wait(5000);
                                              }
                                          }));
    ASSERT_TRUE(device.WaitUntilRead());
    device.Interrupt();
    ASSERT_TRUE(device.Report({1}));
    ASSERT_TRUE(log.WaitFor(1));

    // While the reader is busy the terminal hangs up: its next reads return
    // no byte at all.
    ASSERT_TRUE(device.Report({2}));
    ASSERT_TRUE(inside.Wait(5000));
    device.HangUp();
    clockid_t clock;
    ASSERT_EQ(pthread_getcpuclockid(readerThread, &clock), 0);
    release.Set();
    timespec before{}, after{};
    clock_gettime(clock, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock_gettime(clock, &after);
    double const busyMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(busyMs, 60.0);

    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"reader:read", "reader:read"}));
    for (std::string const& text : recorder->Texts())
        EXPECT_EQ(text.find("Read system call failure"), std::string::npos) << text;

    // The pause between empty reads does not hold up the stop. (A stop that
    // finds the reader about to read asks the hung-up node to cancel, which
    // fails and is told as a failure.)
    auto const start = std::chrono::steady_clock::now();
    device.Unlink();
    ASSERT_TRUE(log.WaitFor(3));
    for (int i = 0; i < 100 && log.Of(Hardware::WidgetRemoved).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(log.Sequence().back(), "class:removed");
    EXPECT_EQ(log.Of(Hardware::WidgetRead).size(), 2u);
}

TEST_F(WidgetReaderTest, UnpluggingAReadNodeFailsItThenRemovesIt)
{
    std::atomic<bool> failureDone{false};
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &log.NewTap("reader"));
    // The failure is told on the reader thread; its delivery is slowed down
    // to show that the removal waits for the reader to end.
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent,
                                         &log.NewTap("class", [&](WidgetRecord const& record) {
                                             if (record.event == Hardware::WidgetFailed) {
                                                 inside.Set();
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                 failureDone = true;
                                             } else if (record.event == Hardware::WidgetRemoved && !failureDone) {
                                                 release.Set();
                                             }
                                         }));
    ASSERT_TRUE(device.WaitUntilRead());
    device.Unplug();
    ASSERT_TRUE(log.WaitFor(2));
    LetStrayReportsArrive();
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"class:failed", "class:removed"}));
    EXPECT_FALSE(release.IsSet());
    // The failure is the reader's failed read, or, when the removal found the
    // reader not yet past its read, the removal's cancel of the gone device.
    std::vector<WidgetRecord> const records = log.Records();
    EXPECT_EQ(records[0].thread != records[1].thread, device.CountRequests(Hardware::PanelRequest::Cancel) == 0);
}

TEST_F(WidgetReaderTest, ARemovedRegistrationGetsNoLaterDelivery)
{
    WidgetEventLog::Tap* second = nullptr;
    // The first reader removes the second during a delivery that already
    // copied both registrations.
    WidgetEventLog::Tap& first = log.NewTap("first", [&](WidgetRecord const& record) {
        if (record.bytes == Bytes{1})
            WidgetManager::RemoveReaderCallback(node, &WidgetEventLog::OnRead, second);
    });
    second = &log.NewTap("second");
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &first);
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, second);
    ASSERT_TRUE(device.Report({0}));
    ASSERT_TRUE(device.Report({1}));
    ASSERT_TRUE(device.Report({2}));
    ASSERT_TRUE(log.WaitFor(4));
    LetStrayReportsArrive();
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"first:read", "second:read", "first:read", "first:read"}));
}

TEST_F(WidgetReaderTest, RemovingWaitsForADeliveryInProgress)
{
    std::atomic<bool> delivering{false};
    WidgetEventLog::Tap& slow = log.NewTap("slow", [&](WidgetRecord const&) {
        delivering = true;
        inside.Set();
        release.Wait(5000);
        delivering = false;
    });
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &slow);
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &log.NewTap("other"));
    ASSERT_TRUE(device.Report({1}));
    ASSERT_TRUE(inside.Wait(5000));

    std::atomic<bool> returned{false};
    std::thread remover([&] {
        WidgetManager::RemoveReaderCallback(node, &WidgetEventLog::OnRead, &slow);
        EXPECT_FALSE(delivering.load());
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());
    release.Set();
    remover.join();
    EXPECT_TRUE(returned.load());

    ASSERT_TRUE(device.Report({2}));
    ASSERT_TRUE(log.WaitFor(3));
    LetStrayReportsArrive();
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"slow:read", "other:read", "other:read"}));
}

TEST_F(WidgetReaderTest, AReaderMayRemoveItselfAndStopItsOwnThread)
{
    WidgetEventLog::Tap* self = nullptr;
    self = &log.NewTap(
        "once", [&](WidgetRecord const&) { WidgetManager::RemoveReaderCallback(node, &WidgetEventLog::OnRead, self); });
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, self);
    ASSERT_TRUE(device.Report({1}));
    ASSERT_TRUE(log.WaitFor(1));
    // The reader ends after that delivery instead of reading again.
    EXPECT_TRUE(testsupport::WaitForNoBlockedRead([&](int fd) { return fd == node.GetHandle(); }, 2000));
    EXPECT_FALSE(device.Report({2}, 200));

    // A new registration starts a new reader, and collects the old one.
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &log.NewTap("again"));
    ASSERT_TRUE(device.Report({3}));
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"once:read", "again:read"}));
}

TEST_F(WidgetReaderTest, AFailingCancelIsReportedOnceAndAskedAgain)
{
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("class"));
    WidgetEventLog::Tap& reader = log.NewTap("reader");
    WidgetManager::RegisterReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    ASSERT_TRUE(device.WaitUntilRead());
    device.FailRequest(Hardware::PanelRequest::Cancel, EIO);

    std::thread healer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        device.FailRequest(Hardware::PanelRequest::Cancel, 0);
    });
    WidgetManager::RemoveReaderCallback(node, &WidgetEventLog::OnRead, &reader);
    healer.join();
    EXPECT_GE(device.CountRequests(Hardware::PanelRequest::Cancel), 2u);
    EXPECT_TRUE(testsupport::ThreadsBlockedInRead([&](int fd) { return fd == node.GetHandle(); }).empty());
    LetStrayReportsArrive();
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"class:failed"}));
}

TEST_F(WidgetReaderTest, StartingOnAClosedCopyIsRefused)
{
    testsupport::ScopedLogRecorder recorder;
    WidgetMapData closed(node);
    closed.Close();
    closed.StartReader();
    EXPECT_FALSE(device.WaitUntilRead(100));
    std::vector<std::string> const texts = recorder->Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Invalid handle, cannot start reader: path " + device.Path());
}

} // namespace
