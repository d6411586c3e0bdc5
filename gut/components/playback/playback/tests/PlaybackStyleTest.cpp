// Control styles of playbacks in a running playback cloud over a show in
// memory: the master descriptor that each kind of source names, the chase
// bit, a missing source or descriptor, rebinding when a source or a
// descriptor changes, a new fader command written into the show (a built-in
// descriptor copied first), and control actions run through the style with
// forwards bounded.

#include "playback/playback/pb_control_data.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "system/comm/database/comm_edit_session.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

constexpr std::uint16_t StyleCloudPort = 6747;

using testsupport::TestPlayback;

// The registration runs as the initializer of a static object, so it is done before any test
// starts. The bool exists only to have something to initialize, and the attribute keeps the
// compiler quiet about it. Made depends on the registration, as it holds what FindOrCreate returns
// as a TestPlayback.
[[maybe_unused]] bool const styleFactoryBound = [] {
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &testsupport::TestPlaybackHooks::Factory());
    return true;
}();

// A master descriptor of one mapping, binding the fader and the first button.
Lumadex::MasterDescriptor* StyleOf(Lumadex::PlayBackCommand fader,
                                   Lumadex::PlayBackCommand click = Lumadex::PlayBackCommand_NONE)
{
    // The object is created raw and returned to the caller, which here hands it straight to the
    // show's Store.
    auto* style = new Lumadex::MasterDescriptor();
    Lumadex::ControlMapping mapping(qor::gstring(L"mode"));
    mapping.controlDescriptors.push_back(new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_FADER, fader));
    // The click control is bound in every style, if only to the command NONE. A wheel is never
    // bound, which the control test uses for a control the style does not know.
    mapping.controlDescriptors.push_back(new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_CLICK, click));
    style->controlMappings.push_back(mapping);
    return style;
}

// Both descriptor ids are stored whatever the mode; the chase bit decides which one a playback of
// this cuelist uses.
Lumadex::Cuelist* ListStyled(Lumadex::MasterDescriptorId list, Lumadex::MasterDescriptorId chase, bool chasing)
{
    auto* cuelist = new Lumadex::Cuelist();
    cuelist->options.cuelistMasterDescId = list;
    cuelist->options.chaseMasterDescId = chase;
    if (chasing)
        cuelist->options.flags |= Lumadex::CuelistOptions::Chase;
    return cuelist;
}

Lumadex::Scene* SceneStyled(Lumadex::MasterDescriptorId id)
{
    auto* scene = new Lumadex::Scene();
    scene->options.sceneMasterDescId = id;
    return scene;
}

// Reads from the show's array and not from a playback, so it shows what was really written.
Lumadex::PlayBackCommand FaderCommandIn(Comm::ArrayRef const& array, unsigned int id)
{
    auto const style = Lumadex::As<Lumadex::MasterDescriptor>(array->GetObject(id, throw_off));
    // GO stands for a missing descriptor. No test here expects it as a fader command, so a missing
    // descriptor fails the comparison instead of passing as NONE.
    if (!style)
        return Lumadex::PlayBackCommand_GO;
    return Lumadex::CommandForControl(style->controlMappings[0], Lumadex::PlayBackControl_FADER);
}

class PlaybackStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes first because the application and the network below must start inside the new
        // namespace. A skip returns from SetUp at once, but TearDown still runs, with the
        // optionals empty.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_app.emplace(L"playback", 0, nullptr, OB);
        m_app->PumpWaits();
        // The id spaces the show is created with; these four are the ones the objects below are
        // stored in.
        m_show.emplace(std::initializer_list<unsigned int>{Lumadex::CUELIST_ID_SPACE, Lumadex::Scene::ArrayId,
                                                           Lumadex::MasterDescriptor::ArrayId,
                                                           Lumadex::Batch::ArrayId});
        using C = Lumadex::PlayBackCommand;
        unsigned int const styles = Lumadex::MasterDescriptor::ArrayId;
        // 3 is the shared built-in scene style; 10 to 21 the show's own.
        m_show->Store(styles, 3, StyleOf(Lumadex::PlayBackCommand_NONE));
        // Descriptors 10 and 11 differ in their fader command, so a test can tell from the command
        // which of the two is bound. There is no 12 on purpose, although scene 3 names it.
        m_show->Store(styles, 10, StyleOf(C::PlayBackCommand_NONE));
        m_show->Store(styles, 11, StyleOf(C::PlayBackCommand_PLAYBACK_RATE_SCALER));
        m_show->Store(styles, 13, StyleOf(C::PlayBackCommand_EFFECT_SIZE_SCALER));
        m_show->Store(styles, 20, StyleOf(C::PlayBackCommand_NONE));
        m_show->Store(styles, 21, StyleOf(C::PlayBackCommand_NONE));
        // Only this style has a command on the click, so a click on cuelist 6 or 7 becomes a
        // forward.
        m_show->Store(styles, 30, StyleOf(C::PlayBackCommand_NONE, C::PlayBackCommand_FORWARD_CONTROL));
        // Cuelists 1 and 2 name the same two descriptors and differ in the chase bit alone.
        m_show->Store(Lumadex::CUELIST_ID_SPACE, 1, ListStyled(10, 11, false));
        m_show->Store(Lumadex::CUELIST_ID_SPACE, 2, ListStyled(10, 11, true));
        // This cuelist has two descriptors that no other source uses, so writing them affects no
        // other playback.
        m_show->Store(Lumadex::CUELIST_ID_SPACE, 5, ListStyled(20, 21, false));
        m_show->Store(Lumadex::CUELIST_ID_SPACE, 6, ListStyled(30, 30, false));
        m_show->Store(Lumadex::CUELIST_ID_SPACE, 7, ListStyled(30, 30, false));
        m_show->Store(Lumadex::Scene::ArrayId, 3, SceneStyled(12));
        m_show->Store(Lumadex::Scene::ArrayId, 7, SceneStyled(3));
        auto* batch = new Lumadex::Batch();
        batch->m_options.m_masterDescId = 13;
        m_show->Store(Lumadex::Batch::ArrayId, 4, batch);
        m_show->Open();
        // These are static members shared by the whole process, so TearDown has to clear them
        // again.
        Lumadex::Cuelist::parray = m_show->Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::Scene::parray = m_show->Array(Lumadex::Scene::ArrayId);
        Lumadex::MasterDescriptor::parray = m_show->Array(styles);

        ASSERT_TRUE(ZubNet::Get()->Initialize(StyleCloudPort));
        m_hooks.emplace();
        m_playbacks.emplace();
        // The hooks and their flags are in place before pb::Initialize, so that they already apply
        // while it runs.
        m_hooks->playbackGroup = true;
        m_hooks->showStateBefore = true;
        pb::Initialize();
    }
    void TearDown() override
    {
        // From here on things go down in the reverse order of SetUp, with the playbacks before the
        // cloud and the cloud before the network.
        pb::Playback::StaticFinalize();
        // SetUp may have stopped before pb::Initialize, by a skip or a failed assertion, and then
        // there is nothing to finalize.
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        // Without an application SetUp was skipped before it reached ZubNet.
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_playbacks.reset();
        m_hooks.reset();
        // Drops the static references before the show that supplied the arrays is destroyed;
        // otherwise they would outlast it into the next test.
        Lumadex::Cuelist::parray = {};
        Lumadex::Scene::parray = {};
        Lumadex::MasterDescriptor::parray = {};
        m_show.reset();
        m_app.reset();
    }

    // Returns a handle that may be invalid, so the callers check it before they use it.
    static cloud::HObject<TestPlayback> Made(unsigned int arrayId, unsigned int item)
    {
        return cloud::HObject<TestPlayback>(pb::Playback::FindOrCreate(arrayId, item, false));
    }

    std::optional<testsupport::TestApplication> m_app;
    std::optional<testsupport::CurrentShow> m_show;
    std::optional<testsupport::RecordingHooks> m_hooks;
    std::optional<testsupport::TestPlaybackHooks> m_playbacks;
};

TEST_F(PlaybackStyleTest, EachSourceNamesItsStyleAndAMissingDescriptorGivesNone)
{
    struct Bound {
        unsigned int arrayId;
        unsigned int item;
        std::uint32_t styleId;
        Lumadex::PlayBackCommand fader;
        bool scale;
    };
    // A cuelist names descriptor 10, or 11 when it is a chase, while a scene and a batch name one
    // each. Scene 3 keeps its id 12 although nothing is stored there, and its fader falls back to
    // NONE. A fader counts as a scale fader here for the two scaler commands and not for NONE.
    Bound const cases[] = {
        {Lumadex::CUELIST_ID_SPACE, 1, 10, Lumadex::PlayBackCommand_NONE, false},
        {Lumadex::CUELIST_ID_SPACE, 2, 11, Lumadex::PlayBackCommand_PLAYBACK_RATE_SCALER, true},
        {Lumadex::Scene::ArrayId, 3, 12, Lumadex::PlayBackCommand_NONE, false},
        {Lumadex::Batch::ArrayId, 4, 13, Lumadex::PlayBackCommand_EFFECT_SIZE_SCALER, true},
    };
    for (Bound const& c : cases) {
        cloud::HObject<TestPlayback> const playback = Made(c.arrayId, c.item);
        ASSERT_TRUE(playback.IsValid()) << c.arrayId << " " << c.item;
        EXPECT_EQ(static_cast<std::uint32_t>(playback->StyleId()), c.styleId) << c.arrayId << " " << c.item;
        EXPECT_EQ(playback->FaderStyle(), c.fader) << c.arrayId << " " << c.item;
        EXPECT_EQ(playback->IsScaleFader(), c.scale) << c.arrayId << " " << c.item;
    }
    // Scene 3's descriptor 12 does not exist: no style, no control.
    cloud::HObject<TestPlayback> const unstyled = Made(Lumadex::Scene::ArrayId, 3);
    EXPECT_FALSE(unstyled->StyleDescriptor().first);
    pb::ValueControlData click(Lumadex::PlayBackControl_CLICK, 1);
    // No task is passed, so the task has to come from the style. As there is no descriptor to look
    // in, the answer is 0 and no task runs.
    EXPECT_EQ(unstyled->Control(click, nullptr), 0);
    EXPECT_EQ(unstyled->doTasks.load(), 0);
    EXPECT_EQ(pb::FaderStyle(nullptr), Lumadex::PlayBackCommand_NONE);

    // A source that never arrives keeps the id the playback was made with.
    testsupport::ScopedLogRecorder log;
    pb::PlaybackCreateStruct create(pb::MakeDescriptor(Lumadex::CUELIST_ID_SPACE, 9));
    // Cuelist 9 is not in the show, so this id is the only hint of a style. Descriptor 11 does
    // exist, which is why the playback still gets its scaler command.
    create.styleId = Lumadex::MasterDescriptorId(11);
    cloud::HObject<TestPlayback> const orphan(pb::Playback::FindOrCreate(create, false));
    ASSERT_TRUE(orphan.IsValid());
    EXPECT_EQ(static_cast<std::uint32_t>(orphan->StyleId()), 11u);
    EXPECT_TRUE(orphan->IsScaleFader());
    // At least one line, as the test does not fix how often the missing cuelist is looked up.
    EXPECT_GE(log->Count(Os::Log::Error, "Cuelist (9) not found!"), 1u);
}

TEST_F(PlaybackStyleTest, AChangedSourceOrDescriptorRebindsThePlaybacksItStyles)
{
    cloud::HObject<TestPlayback> const first = Made(Lumadex::CUELIST_ID_SPACE, 1);
    cloud::HObject<TestPlayback> const second = Made(Lumadex::CUELIST_ID_SPACE, 2);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(second.IsValid());
    // Cuelist 1 becomes a chase: saved, then heard by the watcher.
    Comm::ObjectMap changed;
    {
        // The edit session lives in this block only, so it is closed before the playbacks are told
        // of the change.
        Comm::EditControl edit(m_show->Database());
        auto list = Lumadex::As<Lumadex::Cuelist>(edit.GetObject(Lumadex::CUELIST_ID_SPACE, 1, throw_on));
        // Only the bit changes; the ids 10 and 11 stay, so the new style must come from choosing
        // the other of the two.
        list->options.flags |= Lumadex::CuelistOptions::Chase;
        ASSERT_TRUE(
            edit.UpdateObject(Lumadex::CUELIST_ID_SPACE, 1, Comm::ObjectRef<Comm::Object>(list.get()), throw_off));
        ASSERT_TRUE(edit.Commit(throw_off, Task::NullProgress));
        // The map is keyed by the item's id, which is how the playbacks concerned are found.
        changed[1] = Comm::ObjectRef<Comm::Object>(list.get());
    }
    // The test makes the watcher's call itself, so the rebind is finished when the checks follow
    // and no waiting is needed.
    pb::Playback::SourceChanged(Lumadex::CUELIST_ID_SPACE, changed);
    EXPECT_EQ(static_cast<std::uint32_t>(first->StyleId()), 11u);
    EXPECT_TRUE(first->IsScaleFader());
    EXPECT_EQ(first->styleChanges.load(), 1);
    // Cuelist 2 was already on descriptor 11 but is not in the map, so its playback is left alone.
    EXPECT_EQ(second->styleChanges.load(), 0);

    // Both now use descriptor 11; a change of another descriptor is no one's.
    pb::Playback::ControlStyleChanged(Lumadex::MasterDescriptorId(11), {});
    EXPECT_EQ(first->styleChanges.load(), 2);
    EXPECT_EQ(second->styleChanges.load(), 1);
    pb::Playback::ControlStyleChanged(Lumadex::MasterDescriptorId(99), {});
    // The sum is still 2 + 1, so the unknown id 99 called no hook.
    EXPECT_EQ(first->styleChanges.load() + second->styleChanges.load(), 3);
}

TEST_F(PlaybackStyleTest, ANewFaderCommandIsWrittenIntoTheShow)
{
    Comm::ArrayRef const styles = m_show->Array(Lumadex::MasterDescriptor::ArrayId);
    // A scene on the shared built-in descriptor 3 gets a copy of its own.
    cloud::HObject<TestPlayback> const scene = Made(Lumadex::Scene::ArrayId, 7);
    ASSERT_EQ(static_cast<std::uint32_t>(scene->StyleId()), 3u);
    scene->SetFaderStyle(Lumadex::PlayBackCommand_PLAYBACK_RATE_SCALER);
    // Fetched again from the show, because the scene itself must now name the new descriptor.
    auto const saved = Lumadex::As<Lumadex::Scene>(m_show->Array(Lumadex::Scene::ArrayId)->GetObject(7, throw_off));
    ASSERT_TRUE(saved);
    auto const copy = static_cast<std::uint32_t>(saved->options.sceneMasterDescId);
    EXPECT_NE(copy, 3u);
    EXPECT_EQ(FaderCommandIn(styles, copy), Lumadex::PlayBackCommand_PLAYBACK_RATE_SCALER);
    EXPECT_EQ(FaderCommandIn(styles, 3), Lumadex::PlayBackCommand_NONE) << "the built-in is unchanged";
    Comm::ObjectMap changed;
    // As in the rebind test, the change is delivered by hand, and only after it is the playback's
    // own style id checked.
    changed[7] = Comm::ObjectRef<Comm::Object>(saved.get());
    pb::Playback::SourceChanged(Lumadex::Scene::ArrayId, changed);
    EXPECT_EQ(static_cast<std::uint32_t>(scene->StyleId()), copy);
    EXPECT_TRUE(scene->IsScaleFader());

    // A cuelist's two descriptors both change.
    cloud::HObject<TestPlayback> const list = Made(Lumadex::CUELIST_ID_SPACE, 5);
    // The cuelist is no chase, so its playback uses descriptor 20, but 21 is written as well. The
    // fader then keeps its command if the cuelist is later turned into a chase.
    list->SetFaderStyle(Lumadex::PlayBackCommand_EFFECT_RATE_SCALER);
    EXPECT_EQ(FaderCommandIn(styles, 20), Lumadex::PlayBackCommand_EFFECT_RATE_SCALER);
    EXPECT_EQ(FaderCommandIn(styles, 21), Lumadex::PlayBackCommand_EFFECT_RATE_SCALER);

    // A source missing from the show, and a type with no source, write nothing.
    cloud::HObject<TestPlayback> const lost = Made(Lumadex::Scene::ArrayId, 8);
    // The recorder starts only after the playback was made. The one error expected below is
    // therefore that of SetFaderStyle and not one from the creation.
    testsupport::ScopedLogRecorder log;
    std::set<unsigned int> before;
    styles->GetObjectIds(before);
    lost->SetFaderStyle(Lumadex::PlayBackCommand_PLAYBACK_RATE_SCALER);
    EXPECT_EQ(log->Count(Os::Log::Error, "Scene (8) not found!"), 1u);
    std::set<unsigned int> after;
    styles->GetObjectIds(after);
    // Equal id sets show that no copy of a descriptor was left behind for the scene that does not
    // exist.
    EXPECT_EQ(after, before);
}

TEST_F(PlaybackStyleTest, ControlRunsTheStylesTaskAndForwardsAtMostEightDeep)
{
    cloud::HObject<TestPlayback> const a = Made(Lumadex::CUELIST_ID_SPACE, 6);
    cloud::HObject<TestPlayback> const b = Made(Lumadex::CUELIST_ID_SPACE, 7);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    // A control the style does not bind runs nothing; a given task runs.
    pb::ValueControlData wheel(Lumadex::PlayBackControl_WHEEL1, 5);
    EXPECT_EQ(a->Control(wheel, nullptr), 0);
    EXPECT_EQ(a->doTasks.load(), 0);
    Lumadex::PlayBackTask none;
    none.command = Lumadex::PlayBackCommand_NONE;
    // A task passed in is run without asking the style, so an unbound control does not stop it.
    // The return value is 0 in both calls; only the count tells them apart.
    EXPECT_EQ(a->Control(wheel, &none), 0);
    EXPECT_EQ(a->doTasks.load(), 1);
    // Control fills the target into the caller's object. The calls below therefore use a new
    // ValueControlData each time, or they would start with the target of the call before.
    EXPECT_EQ(wheel.target, a->guid) << "the target defaults to the playback itself";

    // Forwarded to itself, or to a playback that is not there: nothing.
    pb::ValueControlData click(Lumadex::PlayBackControl_CLICK, 1);
    EXPECT_EQ(a->Control(click, nullptr), 0);
    // The forward itself counts as a task run, even though it leads nowhere.
    EXPECT_EQ(a->doTasks.load(), 2);
    // No playback was made with this serial, so the forward finds no one to go to.
    a->ForwardTo(cloud::Guid(pb::NodeId(), 0x7777));
    pb::ValueControlData lost(Lumadex::PlayBackControl_CLICK, 1);
    EXPECT_EQ(a->Control(lost, nullptr), 0);
    EXPECT_EQ(a->doTasks.load(), 3);

    // A to B to A: each forward goes to the other, and the chain ends at
    // the bound with one Error instead of running for ever.
    testsupport::ScopedLogRecorder log;
    a->ForwardTo(b->guid);
    b->ForwardTo(a->guid);
    pb::ValueControlData cycle(Lumadex::PlayBackControl_CLICK, 1);
    EXPECT_EQ(a->Control(cycle, nullptr), 0);
    // The 3 runs counted before are taken off; the second playback starts at 0. With a bound of 8
    // that makes 9 runs, the first one and eight forwards, taken in turn: five on the first
    // playback and four on the second.
    EXPECT_EQ(a->doTasks.load() - 3 + b->doTasks.load(), pb::Playback::MaxForwardDepth + 1);
    std::size_t errors = 0;
    // The condition is added as 0 or 1. Searching for part of the text leaves the rest of the line
    // free to change.
    for (testsupport::LogRecord const& record : log->Records())
        errors +=
            record.severity == Os::Log::Error && record.text.find("Forward Control passed 8") != std::string::npos;
    EXPECT_EQ(errors, 1u);

    pb::FaderControlData const fader(0x8000, 0x4000, true, false);
    // Cloned through the base pointer type; the cast below succeeds only if Clone keeps the
    // derived type and with it both positions.
    std::unique_ptr<pb::ControlData> const clone(fader.Clone());
    auto const* copied = dynamic_cast<pb::FaderControlData const*>(clone.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->control, Lumadex::PlayBackControl_FADER);
    EXPECT_EQ(copied->newPos, 0x8000u);
    EXPECT_EQ(copied->oldPos, 0x4000u);
    // The target is filled in by Control, and this data never went through it.
    EXPECT_FALSE(copied->target.IsValid());
}

// The style written and rebound on one thread while another moves the fader
// (which reads the fader's command) and a third asks what the fader does.
TEST_F(PlaybackStyleTest, FaderMovesGoOnWhileTheStyleIsWrittenAndRebound)
{
    cloud::HObject<TestPlayback> const list = Made(Lumadex::CUELIST_ID_SPACE, 5);
    ASSERT_TRUE(list.IsValid());
    constexpr int Writes = 20;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < Writes; ++i) {
            // Even rounds write NONE and odd rounds the scaler. The last round is 19, so the
            // scaler is what must remain at the end; an odd number of writes would turn that
            // round.
            list->SetFaderStyle(i % 2 != 0 ? Lumadex::PlayBackCommand_EFFECT_RATE_SCALER
                                           : Lumadex::PlayBackCommand_NONE);
            Comm::ObjectMap changed;
            // The reference is empty, so the notice says only that cuelist 5 changed and carries
            // no object. The playback must still end up bound to descriptor 20.
            changed[5] = Comm::ObjectRef<Comm::Object>();
            pb::Playback::SourceChanged(Lumadex::CUELIST_ID_SPACE, changed);
        }
        // Set after the last rebind, so the other two threads keep running against every write
        // unless they reach their own limits first.
        done = true;
    });
    std::atomic<int> moves{0};
    std::thread mover([&] {
        std::uint32_t position = 0;
        // At least 100 moves are made even if the writer has finished before this thread starts,
        // and the upper limit ends the loop if the writer should never be done.
        for (int i = 0; i < 20000 && (i < 100 || !done.load()); ++i) {
            list->SetFaderPos(position, false, false, nullptr, -1);
            // Steps of 0x100 change the position on every call; after 0xFF00 it starts again at 0,
            // once every 256 moves.
            position = (position + 0x100) & 0xFFFF;
            moves.fetch_add(1);
        }
    });
    std::atomic<int> scalers{0};
    std::thread reader([&] {
        // The number of hits depends on the timing, so it is counted but not checked; what matters
        // is that the question is asked during the writes.
        for (int i = 0; i < 200000 && (i < 100 || !done.load()); ++i)
            scalers.fetch_add(list->IsScaleFader() ? 1 : 0);
    });
    writer.join();
    mover.join();
    reader.join();
    EXPECT_GT(moves.load(), 0);
    // Descriptor 20 is the show's own, so it was changed in place twenty times and the id never
    // moved to a copy.
    EXPECT_EQ(static_cast<std::uint32_t>(list->StyleId()), 20u);
    EXPECT_EQ(list->FaderStyle(), Lumadex::PlayBackCommand_EFFECT_RATE_SCALER) << "the last command written";
}

} // namespace
