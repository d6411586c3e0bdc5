// The engine playbacks of a running playback cloud: made for the control
// playbacks only, handed their state once a check however many events asked
// for it, kept when their objects leave; and play messages offered to the
// control side once while they wait for their engine playback.

#include "playback/merrow/boss.h"

#include "playback/merrow/dmx/dmx_protocol.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/merrow/dmx/tests/DmxNodeShow.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "cloud/cloud.h"
#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "playback/playback/pb_highlight.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t PlaybacksCloudPort = 6743;
// Scene playbacks are not control playbacks here.
constexpr unsigned int OtherArray = 5;

// An engine playback that counts the states it is handed.
class UpdateCountingPlayBack : public PlayBack {
public:
    using PlayBack::PlayBack;
    // Counts before forwarding to the base, so the engine playback still takes the state as an
    // ordinary one would.
    void Update(cloud::HObject<pb::Playback> const& object) override
    {
        ++updates;
        PlayBack::Update(object);
    }
    int updates = 0;
};

// The hooks are set as addresses of static functions, so what they record is static too and
// outlives a test; SetUp resets both fields before it installs the hooks.
struct ControlSide {
    static inline int asked = 0;
    static inline std::vector<std::uint32_t> handled;
    // Counts a question even when the answer is no, so asked shows how often the engine needed to
    // know. An object that is not a playback fails the cast and is refused; item (2, 3) is
    // accepted, item (5, 1) is not, because its array is OtherArray.
    static bool IsControl(cloud::Object const& object)
    {
        auto const* const playback = dynamic_cast<pb::Playback const*>(&object);
        ++asked;
        return playback && playback->Descriptor().item.ArrayHalf() != OtherArray;
    }
    // Keeps just the command number, enough for a test to tell which messages were offered, in
    // what order and how many times.
    static void Process(cloud::Object&, PlayMessage const& message) { handled.push_back(message.command); }
};

class EnginePlaybacksCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves SetUp at once, but GoogleTest still runs TearDown, which therefore
        // has to cope with the members below being empty.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"merrow", 0, nullptr, OB);
        m_app->PumpWaits();
        ASSERT_TRUE(ZubNet::Get()->Initialize(PlaybacksCloudPort));
        m_hooks.emplace();
        m_playbacks.emplace();
        m_hooks->playbackGroup = true;
        m_hooks->showStateBefore = true;
        ControlSide::asked = 0;
        ControlSide::handled.clear();
        // Installed before the test body first calls Boss::Get(), so the engine's first check
        // already asks the control side.
        Boss::SetControlHooks(Boss::ControlHooks{&ControlSide::IsControl, &ControlSide::Process});
    }
    void TearDown() override
    {
        // Taken down from the engine outwards: the hooks and the Boss go before the playback
        // statics, the network after those, and the application last, since it was made first.
        Boss::SetControlHooks(Boss::ControlHooks{});
        Boss::Clean();
        pb::Playback::StaticFinalize();
        // An empty m_app means that SetUp skipped before it reached ZubNet's Initialize, so there
        // is nothing to shut down.
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_playbacks.reset();
        m_hooks.reset();
        m_app.reset();
    }

    // Puts a message straight into the Boss's pipe, as if it had arrived for that playset. Nothing
    // acts on it until the test calls ProcessCommands.
    static void Send(Boss& boss, cloud::Guid const& playset, std::uint32_t command)
    {
        auto message = std::make_shared<Timed_PlayMessage>(playset);
        message->command = command;
        // The key needs a name: it then holds the pipe's lock until the function returns, past the
        // push_back. A temporary would be gone before the queue is touched.
        Os::Key const hold(boss.m_pipe->GetLock());
        boss.m_pipe->GetQueue().push_back(PlayPipe::Element{message, Gut::Guid()});
    }

    std::optional<testsupport::TestApplication> m_app;
    std::optional<testsupport::RecordingHooks> m_hooks;
    std::optional<testsupport::TestPlaybackHooks> m_playbacks;
};

TEST_F(EnginePlaybacksCloudTest, TheEnginePlaybacksFollowTheControlPlaybacks)
{
    Boss& boss = Boss::Get();
    pb::HPlayback const first = pb::Playback::FindOrCreate(2, 3, false);
    pb::HPlayback const second = pb::Playback::FindOrCreate(2, 4, false);
    pb::HPlayback const other = pb::Playback::FindOrCreate(OtherArray, 1, false);
    ASSERT_TRUE(first.IsValid() && second.IsValid() && other.IsValid());
    // The first's engine playback, as a check before made it.
    auto* const counting = new UpdateCountingPlayBack(first);
    // The map keeps it through a smart pointer, so counting is read only before the
    // DestroyPlayBack call further down removes this entry.
    boss.m_playbacks[first->guid] = counting;

    boss.CheckPlaybacks();
    EXPECT_EQ(boss.m_playbacks.size(), 2u);
    EXPECT_TRUE(boss.m_playbacks.count(second->guid));
    EXPECT_FALSE(boss.m_playbacks.count(other->guid));
    EXPECT_EQ(counting->updates, 1);
    // The first is not asked about, because it already has an engine playback in the map; the
    // check hands it its state instead.
    EXPECT_EQ(ControlSide::asked, 2) << "the second and the other";
    EXPECT_EQ(boss.PlaybackName(second->guid.Serial()), second->Name());
    // The name is looked up by serial alone, and a serial that is not found gives an empty name,
    // not a failure.
    EXPECT_EQ(boss.PlaybackName(0x7FFFFF).length(), 0u);

    // A second run makes nothing and hands each its state once; the other
    // is asked again.
    PlayBack* const made = boss.m_playbacks[second->guid].get();
    boss.CheckPlaybacks();
    EXPECT_EQ(boss.m_playbacks.size(), 2u);
    EXPECT_EQ(boss.m_playbacks[second->guid].get(), made);
    EXPECT_EQ(counting->updates, 2);
    // Two from the first check and one more for the other, which still has no engine playback. The
    // second has one by now and is not asked about again.
    EXPECT_EQ(ControlSide::asked, 3);

    // Fifty events on the playback class make one check.
    for (int i = 0; i < 50; ++i)
        boss.HandleEvent(cloud::Event{cloud::Event::ObjectChanged, cloud::HGroup(), first, {}});
    // HandleEvent only leaves a check due, and this call runs it: 2 + 1 = 3 updates for fifty
    // events. The next call finds no check due, so the count stays at 3.
    boss.ProcessEvents();
    EXPECT_EQ(counting->updates, 3);
    boss.ProcessEvents();
    EXPECT_EQ(counting->updates, 3);

    // An object that leaves keeps its engine playback.
    pb::Cloud()->Delete(first.Get(), false, true);
    // With its object deleted there is no state to hand over, so the count stands still while the
    // entry stays. The handle first still holds the object, which is why its guid can be read
    // after the deletion.
    boss.CheckPlaybacks();
    ASSERT_TRUE(boss.m_playbacks.count(first->guid));
    EXPECT_EQ(counting->updates, 3);

    // Removing an engine playback takes this explicit call with its map iterator; the second's
    // entry is the one left.
    boss.DestroyPlayBack(boss.m_playbacks.find(first->guid));
    EXPECT_FALSE(boss.m_playbacks.count(first->guid));
    EXPECT_EQ(boss.m_playbacks.size(), 1u);
}

// The engine hears of the playback group's objects: one made once it runs
// gets its engine playback at the next frame's events, without a check of
// the host's.
TEST_F(EnginePlaybacksCloudTest, AControlPlaybackMadeWhileTheEngineRunsGetsItsEnginePlayback)
{
    // The Boss has to exist before the playback is made, as the test is about hearing of the new
    // object while running.
    Boss& boss = Boss::Get();
    pb::HPlayback const later = pb::Playback::FindOrCreate(2, 7, false);
    ASSERT_TRUE(later.IsValid());
    // The news comes through the cloud at a time the test cannot fix, so frames are run for up to
    // 200 * 10 ms, about two seconds, ending as soon as the entry appears.
    for (int i = 0; i < 200 && !boss.m_playbacks.count(later->guid); ++i) {
        boss.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(boss.m_playbacks.count(later->guid));
}

TEST_F(EnginePlaybacksCloudTest, TheControlSideSeesAWaitingMessageOnce)
{
    testsupport::ScopedLogRecorder log;
    Boss& boss = Boss::Get();
    pb::HPlayback const playback = pb::Playback::FindOrCreate(2, 3, false);
    ASSERT_TRUE(playback.IsValid());
    // The same node with a serial 1000 further on, so that no playback object answers to it.
    cloud::Guid const gone(playback->guid.Node(), playback->guid.Serial() + 1000);
    Send(boss, playback->guid, 6);
    Send(boss, gone, 7);
    // Both messages move from the pipe to the pending list, as neither has an engine playback yet.
    // Command 6 has an object and is offered to the control side; command 7 has none, but is still
    // kept for this pass.
    boss.ProcessCommands();
    EXPECT_EQ(ControlSide::handled, (std::vector<std::uint32_t>{6})) << "the other has no object";
    EXPECT_EQ(boss.m_pendingCommands.size(), 2u);
    // Command 6 goes on waiting without being offered again, while command 7 is dropped with one
    // log line. A missing object thus costs a message its place on the second pass, not the first.
    boss.ProcessCommands();
    EXPECT_EQ(ControlSide::handled.size(), 1u);
    ASSERT_EQ(boss.m_pendingCommands.size(), 1u) << "a message whose playback object is gone is dropped";
    std::vector<std::string> const texts = log->Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](std::string const& text) {
                                return text.find(": its playback object is gone") != std::string::npos;
                            }),
              1);

    // The engine playback comes, and the message reaches it.
    boss.CheckPlaybacks();
    ASSERT_TRUE(boss.m_playbacks.count(playback->guid));
    // Delivery to the engine playback empties the list and does not offer the message to the
    // control side again, so handled stays at 1.
    boss.ProcessCommands();
    EXPECT_TRUE(boss.m_pendingCommands.empty());
    EXPECT_EQ(ControlSide::handled.size(), 1u);
}

// Counts the refreshes of its highlights.
class HighlightedEngine : public pb::VirtualEngine {
public:
    explicit HighlightedEngine(std::uint16_t device)
        : pb::VirtualEngine(4, VirtualDevice::Id(VirtualDevice::DMX, device))
    {}
    void RefreshHighlights() override { refreshes.fetch_add(1); }
    bool MatchRecord(Lumadex::PatchRecord const&) const override { return false; }
    std::unique_ptr<pb::PhysicalEngine> CreatePhysicalEngine(PhysicalDevice::Id const&) override { return nullptr; }
    // Static because each engine is given away to the Boss as a unique_ptr, leaving the test no
    // object to ask. It sums over all instances, so each test that uses it sets it to 0 first.
    static inline std::atomic<int> refreshes{0};
};

TEST_F(EnginePlaybacksCloudTest, AHighlightChangeRefreshesItsEngineInTheNextFrame)
{
    Boss& boss = Boss::Get();
    HighlightedEngine::refreshes = 0;
    boss.GetEngines().Insert(4, std::make_unique<HighlightedEngine>(2));
    cloud::HObject<pb::Highlight> highlight;
    ASSERT_TRUE(pb::Highlight::Add(pb::Highlight::Subject(4, 2), highlight));
    // Another node's output, and another output of this node: no engine here.
    cloud::HObject<pb::Highlight> elsewhere;
    ASSERT_TRUE(pb::Highlight::Add(pb::Highlight::Subject(5, 2), elsewhere));
    ASSERT_TRUE(pb::Highlight::Add(pb::Highlight::Subject(4, 3), elsewhere));
    // Waits up to about two seconds for the cloud to deliver the change, and stops at the first
    // refresh.
    for (int i = 0; i < 200 && HighlightedEngine::refreshes.load() == 0; ++i) {
        boss.ProcessHighlights();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(HighlightedEngine::refreshes.load(), 1);
    boss.ProcessHighlights();
    EXPECT_EQ(HighlightedEngine::refreshes.load(), 1) << "once for one change";
}

// Highlights added on another thread while frames run: each output's change
// is refreshed once, by the frame after the cloud delivered it.
TEST_F(EnginePlaybacksCloudTest, HighlightsAddedDuringFramesAreEachRefreshedOnce)
{
    Boss& boss = Boss::Get();
    HighlightedEngine::refreshes = 0;
    constexpr int Outputs = 12;
    for (int d = 1; d <= Outputs; ++d)
        boss.GetEngines().Insert(4, std::make_unique<HighlightedEngine>(static_cast<std::uint16_t>(d)));
    // Sized up front, so the adding thread writes to existing elements and the vector never
    // reallocates under it.
    std::vector<cloud::HObject<pb::Highlight>> highlights(Outputs);
    std::atomic<bool> framing{false};
    std::atomic<int> added{0};
    std::thread adder([&] {
        // Holds the additions back until one whole frame has run, so that they fall among running
        // frames. After 5000 waits of 1 ms it goes on regardless, so the join below cannot hang on
        // this flag.
        for (int i = 0; i < 5000 && !framing.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int d = 1; d <= Outputs; ++d) {
            // Outputs 1 to 12 go to elements 0 to 11. EXPECT is used since a failing ASSERT would
            // only leave this lambda, and the loop on the main thread would wait for additions
            // that never come.
            EXPECT_TRUE(pb::Highlight::Add(pb::Highlight::Subject(4, static_cast<std::uint16_t>(d)),
                                           highlights[static_cast<std::size_t>(d - 1)]));
            added.fetch_add(1);
        }
    });
    // Both conditions are needed: the additions may be finished before the last change is
    // delivered. The cap of 1000 frames with 5 ms pauses ends the loop if a refresh is lost.
    for (int i = 0; i < 1000 && (added.load() < Outputs || HighlightedEngine::refreshes.load() < Outputs); ++i) {
        boss.Refresh(pb::EngineNetworkMs(), pb::EngineLocalMs() + 20);
        boss.ProcessEvents();
        boss.ProcessHighlights();
        boss.ProcessCommands();
        framing.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    adder.join();
    // One more pass after the join, so that a change refreshed twice has a chance to push the sum
    // above 12.
    boss.ProcessHighlights();
    EXPECT_EQ(HighlightedEngine::refreshes.load(), Outputs);
}

} // namespace

namespace {

// A universe of this node with a patched channel (10), a free one (20) and
// one its processor sets to no source (30).
TEST_F(EnginePlaybacksCloudTest, AHighlightShowsThroughItsUniverseAndItsEndRestoresEachChannel)
{
    dmxtest::NodeShow show;
    show.AddBox(4, 2).SetDmxSourceChannel(2, 30, Lumadex::DmxSourceChannel(5, 0));
    show.Open();
    Boss& boss = Boss::Get();
    boss.GetEngines().Insert(4, std::make_unique<pb::Dmx::VirtualEngine>(4, VirtualDevice::Id(VirtualDevice::DMX, 2)));
    // The buffer belongs to the engine and is used here after WithEngine has returned; it stays
    // valid because the engine remains with the Boss until TearDown.
    pb::Dmx::Buffer* buffer = nullptr;
    boss.GetEngines().WithEngine(4, VirtualDevice::Id(VirtualDevice::DMX, 2), [&](pb::VirtualEngine& engine) {
        buffer = &dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer();
    });
    pb::Dmx::OutVal value;
    // 33 is the level that channel 10 shows whenever no highlight covers it, which the waits below
    // use to recognise the restored state.
    value.Set(33);
    value.Patch(1, 0, buffer->GetChannel(10));
    buffer->Use(10);
    // Runs highlight passes until the condition holds, for about two seconds at most. It reports
    // no timeout itself; the expectations after each call show whether the state was reached.
    auto settle = [&](auto done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            boss.ProcessHighlights();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };

    cloud::HObject<pb::Highlight> highlight;
    ASSERT_TRUE(pb::Highlight::Add(pb::Highlight::Subject(4, 2), highlight));
    pb::Highlight::Channels marked;
    for (unsigned int channel : {10u, 20u, 30u})
        marked.highlight(channel);
    // Each change to the highlight takes the same three steps: clone the handle's object, alter
    // the clone, then hand it to Update.
    highlight.Clone();
    ASSERT_TRUE(highlight->updateHighlights(200, marked));
    pb::Highlight::Update(highlight);
    settle([&] { return buffer->OutputLevel(30) == 200; });
    for (std::uint32_t channel : {10u, 20u, 30u}) {
        EXPECT_EQ(buffer->m_channels[channel].m_source, pb::Dmx::Buffer::Highlighted) << channel;
        EXPECT_EQ(buffer->OutputLevel(channel), 200) << channel;
    }
    // The highest channel in use is 30, and channels count from 0, so the length is 31.
    EXPECT_EQ(buffer->UsedLength(), 31u);

    // Updated to no channels, each is as it was without it: the update made
    // in this process reaches this process's engine too.
    highlight.Clone();
    ASSERT_TRUE(highlight->updateHighlights(200, pb::Highlight::Channels()));
    pb::Highlight::Update(highlight);
    settle([&] { return buffer->OutputLevel(10) == 33; });
    EXPECT_EQ(buffer->m_channels[10].m_source, pb::Dmx::Buffer::Follows);
    EXPECT_EQ(buffer->OutputLevel(20), 0);
    EXPECT_EQ(buffer->OutputLevel(30), 0);

    highlight.Clone();
    ASSERT_TRUE(highlight->updateHighlights(200, marked));
    pb::Highlight::Update(highlight);
    // Highlighted once more, so that the removal below starts from a highlighted state and not
    // from the one the empty update already restored.
    settle([&] { return buffer->OutputLevel(10) == 200; });
    EXPECT_EQ(buffer->OutputLevel(10), 200);
    pb::Highlight::Remove(highlight);
    settle([&] { return buffer->OutputLevel(10) == 33; });
    EXPECT_EQ(buffer->m_channels[10].m_source, pb::Dmx::Buffer::Follows) << "patched: it follows again";
    EXPECT_EQ(buffer->m_channels[20].m_source, pb::Dmx::Channel::NoSource) << "free: not in use";
    EXPECT_EQ(buffer->m_channels[30].m_source, pb::Dmx::Channel::NoSource) << "no source: not in use";
    // Channel 10 alone would need a length of 11, yet it stays at the 31 that the highlight on
    // channel 30 brought.
    EXPECT_EQ(buffer->UsedLength(), 31u) << "the used length only grows";
    // The value is a local of this test while the channel lives on in the engine's buffer until
    // TearDown, so the two are parted before the value is destroyed.
    value.Unpatch(0, buffer->GetChannel(10));
}

} // namespace
