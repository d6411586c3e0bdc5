// The playback hooks this library fills into the playback library's table:
// the class X_New makes per type, and, with the real playback library
// running in a network namespace of the test's own, the join lines, the
// park playback and the 40 ms gate of the feedback refresh on the tick.

#include "playback/vantor/playbacks/pb_playback_hooks.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/feedback/datacollator.h"
#include "playback/vantor/playbacks/pb_batch_playback.h"
#include "playback/vantor/playbacks/pb_editor_playback.h"
#include "playback/vantor/playbacks/pb_group_playback.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_macro_playback.h"
#include "playback/vantor/playbacks/pb_scene_playback.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

constexpr std::uint16_t HooksCloudPort = 6763;

pb::PlaybackCreateStruct CreateOf(std::uint32_t type)
{
    pb::PlaybackCreateStruct create;
    create.descriptor.type = static_cast<Lumadex::PlayBackType>(type);
    create.descriptor.item = Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, 4);
    return create;
}

TEST(PlaybackHooksTest, TheTableIsFilledAndXNewMakesTheControlPlaybackOfEachType)
{
    pb::Hooks const& table = pb::HookTable();
    EXPECT_EQ(table.playbackNew, &pb::PlaybackHooks::New);
    EXPECT_EQ(table.playbackStaticInitialize, &pb::PlaybackHooks::StaticInitialize);
    EXPECT_EQ(table.playbackStaticJoinNetwork, &pb::PlaybackHooks::StaticJoinNetwork);
    EXPECT_EQ(table.playbackStaticPostGo, &pb::PlaybackHooks::StaticPostGo);
    EXPECT_EQ(table.playbackTimerRefresh, &pb::PlaybackHooks::TimerRefresh);
    EXPECT_EQ(table.playbackStaticFinalize, &pb::PlaybackHooks::StaticFinalize);
    EXPECT_EQ(table.playbackStaticPostCloudFinalize, &pb::PlaybackHooks::StaticPostCloudFinalize);

    std::unique_ptr<pb::Playback> const list(pb::PlaybackHooks::New(CreateOf(1)));
    auto const* const made = dynamic_cast<pb::CListPlayback const*>(list.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ListId(), 4u);
    EXPECT_EQ(made->CurrentCueId(), pb::CListPlayback::NoCue);
    // The scene, group, editor, macro and batch playbacks by their types.
    std::unique_ptr<pb::Playback> const scene(pb::PlaybackHooks::New(CreateOf(2)));
    auto const* const madeScene = dynamic_cast<pb::CScenePlayback const*>(scene.get());
    ASSERT_NE(madeScene, nullptr);
    EXPECT_EQ(madeScene->SceneId(), 4);
    std::unique_ptr<pb::Playback> const group(pb::PlaybackHooks::New(CreateOf(3)));
    EXPECT_NE(dynamic_cast<pb::CGroupPlayback const*>(group.get()), nullptr);
    std::unique_ptr<pb::Playback> const editor(pb::PlaybackHooks::New(CreateOf(4)));
    EXPECT_NE(dynamic_cast<pb::CEditorPlayback const*>(editor.get()), nullptr);
    std::unique_ptr<pb::Playback> const macro(pb::PlaybackHooks::New(CreateOf(5)));
    EXPECT_NE(dynamic_cast<pb::CMacroPlayback const*>(macro.get()), nullptr);
    std::unique_ptr<pb::Playback> const batch(pb::PlaybackHooks::New(CreateOf(6)));
    EXPECT_NE(dynamic_cast<pb::BatchPlayback const*>(batch.get()), nullptr);
    for (std::uint32_t type : {0u, 7u, 99u, 0xFFFFFFFFu})
        EXPECT_EQ(pb::PlaybackHooks::New(CreateOf(type)), nullptr) << type;
}

// A playback a node pushes, a peer running this same program must read with
// the class that wrote it: a copy of another class reads another stream form
// and is dropped as a size mismatch. Checked in a fresh process, as a LAN
// node has it: only what binds at load time counts, not what this program's
// other tests bind for themselves.
TEST(PlaybackHooksTest, AtLoadTheCopyOfEachTypeIsOfTheClassThatMadeIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string wrong;
            for (std::uint32_t type = 1; type <= 6; ++type) {
                std::unique_ptr<pb::Playback> const made(pb::PlaybackHooks::New(CreateOf(type)));
                cloud::ObjectFactory* factory = nullptr;
                for (cloud::ObjectFactoryBinding const& binding : pb::ObjectFactoryBindings())
                    if (binding.type == made->type)
                        factory = binding.factory;
                std::unique_ptr<cloud::Object> const copy(
                    factory ? factory->New(made->type, pb::Cloud(), pb::GroupPlayback) : nullptr);
                cloud::Object const* const copied = copy.get();
                cloud::Object const& original = *made;
                if (!copied || typeid(*copied) != typeid(original))
                    wrong += " " + std::to_string(made->type);
            }
            std::fprintf(stderr, "wrong types:%s\n", wrong.empty() ? " none" : wrong.c_str());
            std::_Exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "wrong types: none");
}

// A cuelist playback that counts the feedback refreshes it sees.
class CountingList : public pb::CListPlayback {
public:
    CountingList(cloud::Cloud* owner, unsigned int group) : pb::CListPlayback(owner, group) {}
    explicit CountingList(pb::PlaybackCreateStruct const& create) : pb::CListPlayback(create) {}
    CountingList(CountingList const& other) : pb::CListPlayback(other) {}
    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<CountingList> factory;
        return factory;
    }
    bool NeedsFeedback() const override { return false; }
    void FixupFeedback(::PlaybackDataElement& element, int& mask) const override
    {
        ++refreshes;
        pb::CListPlayback::FixupFeedback(element, mask);
    }
    static inline std::atomic<int> refreshes{0};
};

// A local task that counts its passes and stays queued.
class CountingTask : public pb::CTask {
public:
    explicit CountingTask(std::atomic<int>& passes) : m_passes(passes) {}
    bool Process(Os::TimeMs) override
    {
        ++m_passes;
        return false;
    }

private:
    std::atomic<int>& m_passes;
};

class PlaybackHooksCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        [[maybe_unused]] static bool const bound = [] {
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &testsupport::TestConsole::Factory());
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &testsupport::TestPage::Factory());
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &testsupport::TestPlaybackHooks::Factory());
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCListPlayback, &CountingList::Factory());
            return true;
        }();
        m_app.emplace(L"console", 0, nullptr, Critical);
        m_app->PumpWaits();
        m_show = std::make_unique<testsupport::SecureShow>();
        m_show->AddUser(L"operator");
        m_show->AddMyNode(L"operator");
        ASSERT_TRUE(ZubNet::Get()->Initialize(HooksCloudPort));
        // The console's hooks are the test's; the playback hooks are this
        // library's, with the scenes and lists the test's classes.
        m_hooks.emplace();
        m_hooks->consoleStatics = true;
        pb::PlaybackHooks::Fill();
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            switch (static_cast<std::uint32_t>(create.descriptor.type)) {
            case Lumadex::PlayBackType_List:
                return new CountingList(create);
            case Lumadex::PlayBackType_Scene:
                return new testsupport::TestPlayback(create);
            default:
                return nullptr;
            }
        };
        pb::PlaybackHooks::SetRefreshClock(m_clock.Monotonic());
        pb::CTaskList::SetClock(m_clock.Monotonic());
    }
    void TearDown() override
    {
        if (!m_app)
            return;
        m_local.Reset();
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        pb::Console::StaticFinalize();
        ZubNet::Get()->Shutdown();
        pb::PlaybackHooks::SetRefreshClock(Os::MonotonicClock());
        pb::CTaskList::SetClock(Os::MonotonicClock());
        m_hooks.reset();
        pb::PlaybackHooks::Fill();
        m_show.reset();
        m_app.reset();
    }

    static std::vector<std::string> TextsStarting(testsupport::ScopedLogRecorder const& log, std::string const& head)
    {
        std::vector<std::string> found;
        for (std::string const& text : log->Texts())
            if (text.rfind(head, 0) == 0)
                found.push_back(text);
        return found;
    }

    std::optional<testsupport::TestApplication> m_app;
    std::unique_ptr<testsupport::SecureShow> m_show;
    std::optional<testsupport::RecordingHooks> m_hooks;
    testsupport::ManualClock m_clock;
    pb::HConsole m_local;
};

// The start joins with its three lines and makes the park playback: scene 1
// at priority 300 with flags 9.
TEST_F(PlaybackHooksCloudTest, TheStartJoinsAndMakesTheParkPlayback)
{
    testsupport::ScopedLogRecorder log("PlaybackHooksTest");
    pb::Initialize();
    m_local = pb::Console::Local(throw_on);
    EXPECT_EQ(TextsStarting(log, "Playback::X_StaticJoinNetwork()"),
              (std::vector<std::string>{"Playback::X_StaticJoinNetwork() - Bind Event",
                                        "Playback::X_StaticJoinNetwork() - PlayPipe Start",
                                        "Playback::X_StaticJoinNetwork() - Done."}));
    EXPECT_TRUE(pb::Playback::parray);
    pb::HPlayback const park = pb::Playback::Find(Lumadex::Scene::ArrayId, 1);
    ASSERT_TRUE(park.IsValid());
    EXPECT_TRUE(park->IsPark());
    EXPECT_EQ(park->Descriptor().priority.data, 300);
    EXPECT_EQ(park->Descriptor().flags, 9u);
    // The console's hooks ran in their places among this library's.
    std::vector<std::string> const calls = m_hooks->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Console::X_StaticPostGo"), 1);
}

// On a console the start sets the feedback collector listening, a control
// playback made here is watched from its link on, and the end after the
// cloud's leaves the collector deaf.
TEST_F(PlaybackHooksCloudTest, OnAConsoleTheCollectorListensFromTheStartToTheEndAndWatchesThePlaybacks)
{
    ASSERT_TRUE(pb::IsConsole());
    PlaybackDataCollator& collator = PlaybackDataCollator::Get();
    ASSERT_FALSE(collator.Lumadex::Pipe::IsRegistered());
    testsupport::ScopedLogRecorder log("PlaybackHooksTest");
    pb::Initialize();
    m_local = pb::Console::Local(throw_on);
    EXPECT_TRUE(collator.Lumadex::Pipe::IsRegistered());
    EXPECT_EQ(log->Count(Os::Log::Information, "PlaybackDataCollator::Initialize( ) "), 1u);
    pb::HPlayback const list = pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, 3, false);
    ASSERT_TRUE(list.IsValid());
    cloud::Guid const id = list->guid;
    PlaybackDataElement element;
    EXPECT_TRUE(collator.GetPlaybackData(id, element));
    EXPECT_EQ(element.playset, id);
    EXPECT_EQ(TextsStarting(log, "Playback collator add ").size(), 1u);
    m_local.Reset();
    pb::Finalize();
    EXPECT_FALSE(collator.Lumadex::Pipe::IsRegistered());
    EXPECT_EQ(log->Count(Os::Log::Information, "PlaybackDataCollator::Finalize( ) "), 1u);
}

// Ticks 39 ms apart skip the feedback refresh and say so; 40 ms apart
// refresh; the first never does; the task list runs on every tick.
TEST_F(PlaybackHooksCloudTest, TheTickRefreshesFeedbackAtMostEveryFortyMilliseconds)
{
    pb::Initialize();
    m_local = pb::Console::Local(throw_on);
    ASSERT_TRUE(pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, 3, false).IsValid());
    std::atomic<int> passes{0};
    pb::CTaskList::QueueLocalTask(new CountingTask(passes));
    pb::PBRefreshLogContext();
    testsupport::ScopedLogMask const debug("PB.Refresh", Os::Log::All);
    testsupport::ScopedLogRecorder log("PlaybackHooksTest");

    auto const tick = [&](Os::ClockMs after) {
        m_clock.Advance(after);
        int const before = CountingList::refreshes.load();
        pb::PlaybackHooks::TimerRefresh(Os::TimeMs(1000), Os::TimeMs(960), Os::TimeMs(40));
        return CountingList::refreshes.load() - before;
    };
    EXPECT_EQ(tick(0), 0);
    std::size_t const first = TextsStarting(log, "Playback::X_TimerRefresh(): Called too fast, ignoring").size();
    EXPECT_EQ(tick(39), 0);
    EXPECT_EQ(TextsStarting(log, "Playback::X_TimerRefresh(): Called too fast, ignoring").size(), first + 1);
    EXPECT_GT(tick(1), 0);
    EXPECT_GT(tick(40), 0);
    EXPECT_EQ(tick(39), 0);
    EXPECT_EQ(passes.load(), 5);
}

} // namespace

// A 40 ms tick on absolute deadlines, each tick late by up to `late` ms (a
// timer fires late, never early), on the injected clock: a tick that comes
// less than 40 ms after the last refresh skips, so refreshes come 40 to 80
// ms apart plus the lateness, never closer than 40, and on average less
// often than every tick. The figures are printed for the closing note.
TEST_F(PlaybackHooksCloudTest, UnderAJitteredTickRefreshesComeFortyToEightyMillisecondsApart)
{
    pb::Initialize();
    m_local = pb::Console::Local(throw_on);
    ASSERT_TRUE(pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, 3, false).IsValid());
    constexpr int Ticks = 1000;
    for (Os::ClockMs const late : {Os::ClockMs(0), Os::ClockMs(5), Os::ClockMs(15), Os::ClockMs(30)}) {
        SCOPED_TRACE(late);
        // A fixed linear congruential sequence: the same lateness every run.
        std::uint32_t seed = 12345;
        Os::ClockMs const start = m_clock.Monotonic().Now();
        Os::ClockMs last = 0;
        Os::ClockMs shortest = 1000000;
        Os::ClockMs longest = 0;
        Os::ClockMs total = 0;
        int refreshes = 0;
        pb::PlaybackHooks::SetRefreshClock(m_clock.Monotonic());
        for (int tick = 0; tick < Ticks; ++tick) {
            seed = seed * 1664525u + 1013904223u;
            Os::ClockMs const lateness = late == 0 ? 0 : (seed >> 8) % (late + 1);
            m_clock.AdvanceTo(start + Os::ClockMs(tick) * 40 + lateness);
            int const before = CountingList::refreshes.load();
            pb::PlaybackHooks::TimerRefresh(Os::TimeMs(0), Os::TimeMs(0), Os::TimeMs(40));
            if (CountingList::refreshes.load() == before)
                continue;
            Os::ClockMs const now = m_clock.Monotonic().Now();
            if (refreshes > 0) {
                Os::ClockMs const period = now - last;
                shortest = std::min(shortest, period);
                longest = std::max(longest, period);
                total += period;
            }
            last = now;
            ++refreshes;
        }
        ASSERT_GT(refreshes, 1);
        EXPECT_GE(shortest, 40u);
        EXPECT_LE(longest, 80u + late);
        std::printf("jittered tick, up to %lld ms late: %d refreshes of %d ticks, period %lld-%lld ms, mean %.1f ms\n",
                    static_cast<long long>(late), refreshes, Ticks, static_cast<long long>(shortest),
                    static_cast<long long>(longest), static_cast<double>(total) / (refreshes - 1));
    }
}
