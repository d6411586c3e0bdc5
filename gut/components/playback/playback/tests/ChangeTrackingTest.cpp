// A console's change maps outside a cloud: the merge of flags and LED words,
// changes of playbacks on no master against the page, fader moves, and the
// refresh that empties the maps and signals after it let go of the lock,
// while other threads keep notifying.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_surface.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using RefreshCall = std::tuple<unsigned int, int>;

// Notes each refresh signal; a probe may act from inside it.
class RefreshConsole : public testsupport::TestConsole {
public:
    using testsupport::TestConsole::TestConsole;

    void OnMasterRefreshSignal(pb::HConsole const&, pb::HPlayback const&, unsigned int id, int flags) override
    {
        {
            qor::checked_lock hold(m_lock);
            m_calls.emplace_back(id, flags);
        }
        if (probe)
            probe();
    }
    std::vector<RefreshCall> Calls() const
    {
        qor::checked_lock hold(m_lock);
        return m_calls;
    }

    std::function<void()> probe;

private:
    mutable qor::checked_mutex m_lock;
    std::vector<RefreshCall> m_calls GUT_GUARDED_BY(m_lock);
};

// The page holds one playback as its active one.
class OnePlaybackPage : public testsupport::TestPage {
public:
    using testsupport::TestPage::TestPage;
    bool PlaybackOnPage(pb::HPlayback const& playback, bool) const override
    {
        return playback.IsValid() && playback->guid == onPage;
    }
    cloud::Guid onPage;
};

Gut::DeviceId const OtherDevice(Os::NetworkAdapter::HardwareAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x43});

std::vector<std::uint8_t> OtherConsoleHead()
{
    return {0x02, 0x00, 0x00, 0x00, 0x00, 0x43, 0x01, 0x00, 0x00, 0xFF, 0xFF,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

pb::HPlayback OffCloudPlayback(std::uint32_t serial)
{
    auto playback = std::make_shared<testsupport::TestPlayback>(nullptr, cloud::NoGroup);
    playback->guid = cloud::Guid(OtherDevice, serial);
    return pb::HPlayback(std::shared_ptr<cloud::Object>(playback));
}

// A wing of another machine with four masters, as it arrives.
pb::HSurface OffCloudWing(std::uint8_t number)
{
    auto* surface = new pb::Surface(nullptr, cloud::NoGroup);
    std::vector<std::uint8_t> bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x43, 0, number, 1, 0, 1, 4};
    for (int i = 0; i < 4; ++i) {
        std::vector<std::uint8_t> master(35, 0);
        for (int b = 6; b < 10; ++b)
            master[static_cast<std::size_t>(b)] = 0xFF;
        bytes.insert(bytes.end(), master.begin(), master.end());
    }
    testsupport::ByteStream in(bytes);
    surface->Read(in);
    surface->PostLink(cloud::HConstObject<cloud::Object>());
    surface->guid = cloud::Guid(OtherDevice, 700u + number);
    return pb::HSurface(std::shared_ptr<cloud::Object>(surface));
}

class ChangeTrackingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ByteStream head(OtherConsoleHead());
        m_console.Read(head);
        ASSERT_TRUE(head.igood());
        m_console.PostLink(cloud::HConstObject<cloud::Object>());
        m_console.DoAttachPage(pb::HPage(m_page));
    }
    void TearDown() override { m_console.Unlink(cloud::HConstObject<cloud::Object>()); }

    std::optional<testsupport::TestApplication> m_app{std::in_place, L"playback", 0, nullptr, Critical};
    RefreshConsole m_console{nullptr, cloud::NoGroup};
    std::shared_ptr<OnePlaybackPage> m_page = std::make_shared<OnePlaybackPage>(nullptr, cloud::NoGroup);
};

TEST_F(ChangeTrackingTest, ChangesOfAMasterMergeUntilTheRefresh)
{
    struct MergeStep {
        int flags;
        int led;
        std::uint32_t mergedFlags;
        std::uint32_t mergedLed;
    };
    MergeStep const steps[] = {
        {2, 1, 2, 1},
        {4, 2, 6, 3},
        // A negative word sets the bits to its complement.
        {0, -2, 6, 1},
        {0x40, 0, 0x46, 1},
    };
    pb::HPlayback const playback = OffCloudPlayback(5);
    for (MergeStep const& step : steps) {
        m_console.NotifyChanged(playback, 0x1004, false, false, step.flags, step.led);
        auto const changes = m_console.MasterChanges();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes.at(0x1004).flags, step.mergedFlags) << step.flags;
        EXPECT_EQ(changes.at(0x1004).ledFlags, step.mergedLed) << step.flags;
    }
    // A first change with a negative word: its complement.
    m_console.UpdateChangeMap(playback, 0x1005, 1, ~0x10111);
    EXPECT_EQ(m_console.MasterChanges().at(0x1005).ledFlags, 0x10111u);

    m_console.TimerRefresh();
    EXPECT_TRUE(m_console.MasterChanges().empty());
    EXPECT_EQ(m_console.Calls(), (std::vector<RefreshCall>{{0x1004, 0x46}, {0x1005, 1}}));
    m_console.TimerRefresh();
    EXPECT_EQ(m_console.Calls().size(), 2u);
}

TEST_F(ChangeTrackingTest, APlaybackOnNoMasterIsRecordedUnlessThePageHoldsIt)
{
    pb::HPlayback const onPage = OffCloudPlayback(7);
    pb::HPlayback const offPage = OffCloudPlayback(8);
    m_page->onPage = onPage->guid;
    m_console.NotifyChanged(onPage, pb::Console::NoMaster, false, false, 0x4, 0);
    m_console.NotifyChanged(offPage, pb::Console::NoMaster, false, false, 0x4, 0);
    m_console.NotifyChanged(offPage, pb::Console::NoMaster, false, false, 0x8, 0);
    auto const changes = m_console.PlaybackChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.at(offPage->guid).flags, 0xCu);
    m_console.TimerRefresh();
    EXPECT_EQ(m_console.Calls(), (std::vector<RefreshCall>{{pb::Console::NoMaster, 0xC}}));
}

TEST_F(ChangeTrackingTest, AFaderMoveIsRecordedUnderItsSurfacesMasterId)
{
    pb::HSurface const wing = OffCloudWing(2);
    m_console.DoAddSurface(wing);
    m_console.OnFaderMove(wing, OffCloudPlayback(9), 3, 0x100, 0, true, Os::TimeMs(1), false);
    auto const changes = m_console.MasterChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.at(0x2005).flags, 16u);
    EXPECT_EQ(changes.at(0x2005).ledFlags, 0u);
    // Bits 0x80 and 0x100 reset the master's refresh number.
    wing->SetRefresh(3, 9);
    m_console.NotifyChanged(pb::HPlayback(), 0x2005, false, false, 0x80, 0);
    EXPECT_EQ(wing->Refresh(3), 0u);
}

// What a fader move asks of every console, its surfaces' capture and the
// masters that show the playback, reads the attached surfaces in place:
// with wings attached and the list changing between moves, a move of a
// playback on none of their masters allocates nothing.
TEST_F(ChangeTrackingTest, AMoveReadsTheSurfacesWithoutCopyingThem)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    pb::HSurface const left = OffCloudWing(2);
    pb::HSurface const right = OffCloudWing(3);
    m_console.DoAddSurface(left);
    m_console.DoAddSurface(right);
    pb::HPlayback const playback = OffCloudPlayback(9);
    m_console.CheckCapture(playback, nullptr, -1);
    std::size_t allocations = 0;
    std::size_t ids = 0;
    {
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 10; ++i) {
            m_console.CheckCapture(playback, &left->guid, 0);
            ids += m_console.MasterIds(playback, true).size();
        }
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(ids, 0u);
    // Changes of the list after the moves: in order, each surface once.
    auto const attached = [&] {
        std::vector<pb::Surface const*> surfaces;
        for (pb::HSurface const& surface : m_console.Surfaces())
            surfaces.push_back(surface.Get());
        return surfaces;
    };
    m_console.DoRemoveSurface(left);
    EXPECT_EQ(attached(), std::vector<pb::Surface const*>{right.Get()});
    m_console.DoAddSurface(left);
    m_console.DoAddSurface(left);
    EXPECT_EQ(attached(), (std::vector<pb::Surface const*>{right.Get(), left.Get()}));
}

TEST_F(ChangeTrackingTest, ARefreshOffTheOwnerSignalsAndLightsNothing)
{
    pb::HSurface const wing = OffCloudWing(2);
    m_console.DoAddSurface(wing);
    m_console.NotifyChanged(pb::HPlayback(), 0x2003, false, false, 0x1, 0x111);
    std::vector<std::tuple<unsigned int, int>> emitted;
    QObject::connect(&m_console.Emitter(), &pb::ConsoleQtEmitter::txMasterRefresh,
                     [&](pb::HConsole, pb::HPlayback, uint id, int flags) { emitted.emplace_back(id, flags); });
    m_console.TimerRefresh();
    EXPECT_EQ(emitted, (std::vector<std::tuple<unsigned int, int>>{{0x2003, 0x1}}));
    EXPECT_EQ(wing->LedFlags(1), 0u);
}

// Notifiers on three threads while the refresh runs, and a listener that
// calls into the console from another thread inside its signal: the
// refresh holds no lock while it signals, and no change is lost.
TEST_F(ChangeTrackingTest, NotifiersAndCallbacksDuringTheRefresh)
{
    constexpr int PerThread = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> callbacksAnswered{0};
    std::atomic<int> callbacks{0};
    m_console.probe = [&] {
        callbacks.fetch_add(1);
        // Another thread takes the lock: it would wait for ever if the
        // refresh held it here.
        auto answer = std::async(std::launch::async, [&] {
            m_console.NotifyChanged(pb::HPlayback(), 0x1010, false, false, 0x2, 0);
            return m_console.MasterChanges().size();
        });
        if (answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            callbacksAnswered.fetch_add(1);
    };
    std::vector<std::thread> notifiers;
    std::atomic<long> noted{0};
    // Notifying on until a refresh has called back: on one core the
    // notifiers may otherwise be done before the refresher first runs.
    for (int t = 0; t < 3; ++t)
        notifiers.emplace_back([&, t] {
            for (int i = 0; i < PerThread || (callbacks.load() == 0 && i < 100 * PerThread); ++i) {
                m_console.NotifyChanged(pb::HPlayback(), 0x1002u + static_cast<unsigned int>(t), false, false, 1 << t,
                                        0);
                noted.fetch_add(1);
            }
        });
    std::thread refresher([&] {
        for (int i = 0; i < 100000 && !done.load(); ++i) {
            m_console.TimerRefresh();
            std::this_thread::yield();
        }
    });
    for (std::thread& notifier : notifiers)
        notifier.join();
    done = true;
    refresher.join();
    m_console.probe = nullptr;
    m_console.TimerRefresh();
    EXPECT_GE(noted.load(), 3L * PerThread);
    // Every master that changed was signalled with its own bit.
    std::set<RefreshCall> seen;
    for (RefreshCall const& call : m_console.Calls())
        if (std::get<0>(call) != 0x1010)
            seen.insert(call);
    EXPECT_EQ(seen, (std::set<RefreshCall>{{0x1002, 1}, {0x1003, 2}, {0x1004, 4}}));
    EXPECT_GT(callbacks.load(), 0);
    EXPECT_EQ(callbacksAnswered.load(), callbacks.load());
}

} // namespace
