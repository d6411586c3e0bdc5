// The scene playback in a running playback cloud of this machine's
// console, on a show of its own: the play messages, Show Control and OSC
// announcements and trigger macros of each go, halt and release, the time
// fall-back, the engine's go-scene messages, the sync reply, the scene's
// stored rates and the stream form.

#include "playback/vantor/playbacks/pb_list_show_control.h"
#include "playback/vantor/playbacks/pb_scene_playback.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "playback/playback/pb_ids.h"
#include "playback/vantor/tasks/pb_task_list.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"

#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "system/qorlib/thread_safety.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace scene_playback_test {

using Bytes = std::vector<std::uint8_t>;
// Stands for "no time given". As an argument of Assert or Halt it makes the scene look its time
// up, and stored as a scene's or the show's time it passes the lookup on to the next level.
constexpr unsigned int None = 0xFFFFFFFF;
constexpr unsigned int SceneArray = Lumadex::Scene::ArrayId;
// The array the shared preferences are stored in.
constexpr unsigned int PublicArray = 0;
constexpr unsigned int SceneId = 7;

// What the playback handed to the MIDI and OSC controllers.
struct Announced {
    // The recorders and the fixture's readers all take this lock, so an announcement made on
    // another thread cannot change a list while a test copies it.
    qor::checked_mutex lock;
    std::vector<Bytes> msc GUT_GUARDED_BY(lock);
    std::vector<std::pair<std::uint32_t, int>> osc GUT_GUARDED_BY(lock);
};
// One record for the whole process, outliving the single fixture. Whatever an earlier step
// announced stays in it until the fixture's Clear empties it.
Announced s_announced;

// The bytes are copied because the pointer is only known to be good during the call.
bool RecordMsc(unsigned char const* data, unsigned long length)
{
    qor::checked_lock hold(s_announced.lock);
    s_announced.msc.emplace_back(data, data + length);
    return true;
}

void RecordOsc(std::uint32_t row, int scene)
{
    qor::checked_lock hold(s_announced.lock);
    s_announced.osc.emplace_back(row, scene);
}

// A scene playback whose engine feedback the test scripts, noting the sync
// replies it sends.
class ScriptedScene : public pb::CScenePlayback {
public:
    ScriptedScene(cloud::Cloud* owner, unsigned int group) : pb::CScenePlayback(owner, group) {}
    explicit ScriptedScene(pb::PlaybackCreateStruct const& create) : pb::CScenePlayback(create) {}
    // An atomic member cannot be copied, so the compiler would not supply this constructor; the
    // flags are carried over by hand. The copy starts with no noted sync replies.
    ScriptedScene(ScriptedScene const& other) : pb::CScenePlayback(other) { flags.store(other.flags.load()); }

    // The factory is a function's static, so the reference handed to the cloud's registration
    // stays good after the fixture that registered it is gone.
    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<ScriptedScene> factory;
        return factory;
    }

    bool NeedsFeedback() const override { return false; }
    void FixupFeedback(::PlaybackDataElement& element, int& mask) const override
    {
        // A scene's feedback names its one look as cue 0.
        element.data.flags = flags.load();
        element.data.cue = 0;
        pb::CScenePlayback::FixupFeedback(element, mask);
    }
    // The reply is noted and then passed on like any other message, so it also shows up among the
    // host's sent messages. The cast gives null for every other kind of message, which leaves the
    // list alone.
    bool SendPlayMessage(PlayMessage& message) override
    {
        if (auto const* const sync = dynamic_cast<SyncResponse_PlayMessage const*>(&message))
            syncs.push_back({sync->sequence_number, sync->currentCueId, sync->fader});
        return pb::CScenePlayback::SendPlayMessage(message);
    }
    // The flags are stored first because the refresh leads to FixupFeedback, which reads them. The
    // other way round the playback would go on with the previous state.
    void Script(std::uint32_t engineFlags)
    {
        flags.store(engineFlags);
        RefreshFeedback();
    }

    struct Sync {
        std::uint32_t sequence;
        std::uint32_t current;
        std::uint32_t fader;
        bool operator==(Sync const&) const = default;
    };
    // Atomic, since the feedback may be read on a different thread from the one that scripts it.
    std::atomic<std::uint32_t> flags{0};
    // Has no lock, so syncs belong in tests that run the scene on one thread.
    std::vector<Sync> syncs;
};

// A play message as the engine would read it.
struct Play {
    std::uint32_t command;
    std::uint32_t fade = 0;
    std::uint32_t flags = 0;
    std::uint32_t data = 0;
    bool operator==(Play const&) const = default;
};

// GoogleTest finds this through the type's namespace and prints readable fields instead of raw
// bytes when a list of messages differs.
std::ostream& operator<<(std::ostream& out, Play const& p)
{
    return out << "{" << p.command << ", " << p.fade << ", " << p.flags << ", " << p.data << "}";
}

struct SceneSpec {
    // The second part counts ten-thousandths, so this is scene 12.5 and decimal(1, 25) would be
    // 1.0025.
    decimal number{12, 5000};
    unsigned int flags = 1;
    Lumadex::HaltedSceneAction halted = Lumadex::HaltedSceneAction_None;
    std::uint32_t assertTime = 2000;
    std::uint32_t releaseTime = 2000;
    std::uint32_t rate = 0x10000;
};

// Runs the playback cloud and lends each test a show it can build, replace and drop. Show must
// come before Playback or Detached, since the playbacks read their scene from it.
class ScenePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        // A function's static, so the factory is registered once per process although SetUp runs
        // for each test.
        [[maybe_unused]] static bool const bound = [] {
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &ScriptedScene::Factory());
            return true;
        }();
        ASSERT_TRUE(m_host.Start());
        // With this hook the cloud's FindOrCreate builds a ScriptedScene for a scene descriptor,
        // which is what lets Playback hold the result as one. Other types get null.
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            return create.descriptor.type == Lumadex::PlayBackType_Scene ? new ScriptedScene(create) : nullptr;
        };
        // The sinks are shared by the process, so they are saved before the recorders replace them
        // and TearDown can put them back.
        pb::ShowControlSinks& sinks = pb::ShowControl();
        m_savedSinks = sinks;
        // MIDI and OSC both report as present, so whether a row expects an announcement depends on
        // the scene's options and state alone.
        sinks.midiIs = [] { return true; };
        sinks.midiSendMsc = &RecordMsc;
        sinks.oscIs = [] { return true; };
        sinks.oscSendScene = &RecordOsc;
    }
    void TearDown() override
    {
        pb::ShowControl() = m_savedSinks;
        // Tasks still queued are run while the show exists, since they may refer to its scenes.
        // The static array reference is then dropped before the show it belongs to is destroyed.
        pb::CTaskList::ProcessLocal(Os::TimeMs(0));
        Lumadex::Scene::parray = {};
        m_show.reset();
    }

    // Scene 7, and the shared preferences' scene times unless none.
    void Show(SceneSpec const& spec = {}, std::optional<std::pair<std::uint32_t, std::uint32_t>> shared = {})
    {
        // Replaces any show from an earlier call, so a test can call this again for a new one.
        m_show.emplace(std::initializer_list<unsigned int>{PublicArray, SceneArray});
        auto* const scene = new Lumadex::Scene();
        scene->number = spec.number;
        scene->options.flags = spec.flags;
        scene->options.haltedSceneAction = spec.halted;
        scene->options.assertTime = spec.assertTime;
        scene->options.releaseTime = spec.releaseTime;
        scene->options.playbackRate = spec.rate;
        m_show->Store(SceneArray, SceneId, scene);
        // Without the pair no preferences object is stored at all. That is a different case from
        // preferences whose times are None, and the time test covers both.
        if (shared) {
            auto* const preferences = new Lumadex::SharedPreferences();
            preferences->sceneOptions.assertTime = shared->first;
            preferences->sceneOptions.releaseTime = shared->second;
            m_show->Store(PublicArray, Lumadex::SharedPreferences::ObjectId, preferences);
        }
        // The objects go in before the show opens, and the scene class is pointed at the array
        // last. Anyone who resets the show by hand must empty that static reference first.
        m_show->Open();
        Lumadex::Scene::parray = m_show->Array(SceneArray);
    }
    cloud::HObject<ScriptedScene> Playback(unsigned int scene = SceneId)
    {
        // The cloud returns an existing playback for the same scene, so state can carry over from
        // one case to the next. Clear then discards whatever the lookup sent, and the caller
        // starts from empty records. Callers check IsValid themselves.
        cloud::HObject<ScriptedScene> const playback(pb::Playback::FindOrCreate(SceneArray, scene, false));
        Clear();
        return playback;
    }
    // A copy outside the cloud, for a scene the show lacks: the cloud's
    // lookup of a missing scene waits for the show.
    static std::unique_ptr<ScriptedScene> Detached(unsigned int scene)
    {
        // Only the descriptor is filled in and the caller owns the result. The time test also uses
        // this for scene 7, so that its existing and missing scenes take the same path.
        pb::PlaybackCreateStruct create;
        create.descriptor.type = Lumadex::PlayBackType_Scene;
        create.descriptor.item = Lumadex::ShowItemId(SceneArray, scene);
        return std::make_unique<ScriptedScene>(create);
    }
    Comm::ConstObjectRef<Lumadex::Scene> Stored() const
    {
        // Looks the scene up afresh on each call, so a test sees the object as last written and
        // not one it fetched earlier.
        return Comm::ConstObjectRef<Lumadex::Scene>(m_show->Array(SceneArray)->GetObject(SceneId, throw_off));
    }
    void Clear()
    {
        m_host.ClearSent();
        // The queued tasks run before the announcement lists are emptied, so anything they
        // announce is discarded too. The lock is taken only after that, because a task that
        // announces needs the same lock in the recorders.
        pb::CTaskList::ProcessLocal(Os::TimeMs(0));
        qor::checked_lock hold(s_announced.lock);
        s_announced.msc.clear();
        s_announced.osc.clear();
    }
    std::vector<Play> Sent() const
    {
        std::vector<Play> out;
        for (testsupport::SentPlay const& s : m_host.Sent())
            out.push_back({s.command, s.fade, s.flags, s.data});
        return out;
    }
    // The command byte of each Show Control announcement.
    std::vector<unsigned int> MscCommands() const
    {
        qor::checked_lock hold(s_announced.lock);
        std::vector<unsigned int> out;
        for (Bytes const& b : s_announced.msc)
            out.push_back(b.empty() ? 0u : b[0]);
        return out;
    }
    std::vector<std::uint32_t> OscRows() const
    {
        qor::checked_lock hold(s_announced.lock);
        std::vector<std::uint32_t> out;
        // Only the row is kept; the scene number sent with it is checked in the test of the
        // announcements' numbers.
        for (auto const& [row, scene] : s_announced.osc)
            out.push_back(row);
        return out;
    }

    // Members are destroyed in reverse order, so a show still held goes before the host it runs
    // in.
    testsupport::ControlPlaybackHost m_host;
    std::optional<testsupport::CurrentShow> m_show;
    pb::ShowControlSinks m_savedSinks;
};

// Names one call of the switch below, arguments included, so that a table row can hold it as plain
// data.
enum class Action {
    Go,
    TimedGo,
    Halt,
    HaltUntimed,
    ForcedHalt,
    HaltNoAction,
    Release,
    Assert,
    GoManual,
    MscGo,
    MscStop,
    MscResume,
    MscGoOff,
    OscGo,
    OscResume,
    OscRelease,
};

// Each row scripts an engine state, makes one call and compares four results: messages, Show
// Control commands, OSC rows and macro runs. A go for 1500 ms sends {4, 1500, 2}, and a timed go
// sets the lowest flag as well, giving 3. A go that releases the scene carries data 1, which tells
// it from the plain release with 0.
TEST_F(ScenePlaybackTest, GoHaltAndReleaseSendTheirMessagesAnnouncementsAndMacros)
{
    // The state bits steer the choice. Paused turns a plain go into a resume, Fading lets a halt
    // pause the scene, and without Engine a release goes out but is not announced. Fading and
    // Paused together leave a halt nothing to do.
    constexpr std::uint32_t Fading = 0x1, Paused = 0x10, FxRun = 0x2000, Active = 0x4000, Engine = 0x8000,
                            FxPaused = 0x10000;
    struct Case {
        char const* what;
        Action action;
        std::uint32_t engine;
        std::vector<Play> sent;
        std::vector<unsigned int> msc;
        std::vector<std::uint32_t> osc;
        std::uint32_t macros;
        // The defaults suit the plain rows, so only rows about an option or a halted action spell
        // these out.
        unsigned int options = 1;
        Lumadex::HaltedSceneAction halted = Lumadex::HaltedSceneAction_None;
    };
    // The scene asserts in 900 ms and releases in 1200 ms. A release is
    // followed by the deactivation the control playback checks for (22).
    Case const cases[] = {
        {"a go", Action::Go, 0, {{4, 1500, 2}}, {1}, {13}, 1},
        {"a timed go", Action::TimedGo, 0, {{4, 1500, 3}}, {1}, {13}, 1},
        {"a go on a paused scene resumes it", Action::Go, Paused, {{16}}, {3}, {15}, 0},
        {"a timed go on a paused scene goes", Action::TimedGo, Paused, {{4, 1500, 3}}, {1}, {13}, 1},
        {"a go on an active scene with 0x20000 releases it",
         Action::Go,
         Active,
         {{7, 1200, 2, 1}, {22, 1200, 2}},
         {},
         {},
         0,
         0x20001},
        {"... and announces it with engine feedback",
         Action::Go,
         Active | Engine,
         {{7, 1200, 2, 1}, {22, 1200, 2}},
         {11},
         {16},
         0,
         0x20001},
        {"a go on an active scene without 0x20000", Action::Go, Active, {{4, 1500, 2}}, {1}, {13}, 1},
        {"a halt on a fading scene pauses it", Action::Halt, Fading, {{15, 700, 2}}, {2}, {14}, 0},
        {"an untimed halt pauses in the release time", Action::HaltUntimed, Fading, {{15, 1200, 2}}, {2}, {14}, 0},
        {"a halt on a paused fade has no action", Action::Halt, Fading | Paused, {}, {}, {}, 0},
        {"a forced halt pauses a settled scene", Action::ForcedHalt, Active, {{15, 700, 2}}, {2}, {14}, 0},
        {"a settled scene's halt releases it",
         Action::Halt,
         Active,
         {{7, 1200, 2}, {22, 1200, 2}},
         {},
         {},
         0,
         1,
         Lumadex::HaltedSceneAction_Release},
        {"... not with no action", Action::HaltNoAction, Active, {}, {}, {}, 0, 1, Lumadex::HaltedSceneAction_Release},
        {"Toggle Fx pauses running effects",
         Action::Halt,
         Active | FxRun,
         {{26, 0, 2}},
         {},
         {},
         0,
         1,
         Lumadex::HaltedSceneAction_ToggleFx},
        {"Toggle Fx resumes paused effects",
         Action::Halt,
         Active | FxPaused,
         {{27, 0, 2}},
         {},
         {},
         0,
         1,
         Lumadex::HaltedSceneAction_ToggleFx},
        {"Toggle Fx resumes when both are flagged",
         Action::Halt,
         Active | FxRun | FxPaused,
         {{27, 0, 2}},
         {},
         {},
         0,
         1,
         Lumadex::HaltedSceneAction_ToggleFx},
        {"Toggle Fx without effects does nothing",
         Action::Halt,
         Active,
         {},
         {},
         {},
         0,
         1,
         Lumadex::HaltedSceneAction_ToggleFx},
        {"a release with engine feedback", Action::Release, Engine, {{7, 500, 2}, {22, 500, 2}}, {11}, {16}, 0},
        {"a release without it is not announced", Action::Release, Active, {{7, 500, 2}, {22, 500, 2}}, {}, {}, 0},
        {"an assert of an active scene", Action::Assert, Active, {{6, 900, 2}}, {}, {}, 1},
        {"an assert of an idle scene goes timed", Action::Assert, 0, {{4, 900, 3}}, {1}, {13}, 1},
        {"a manual go", Action::GoManual, 0, {{9}}, {1}, {13}, 1},
        {"Show Control GO", Action::MscGo, 0, {{4, 900, 2}}, {1}, {13}, 1},
        {"Show Control STOP", Action::MscStop, Fading, {{15, 1200, 2}}, {2}, {14}, 0},
        {"Show Control RESUME", Action::MscResume, Paused, {{16}}, {3}, {}, 0},
        {"Show Control GO_OFF", Action::MscGoOff, Engine, {{7, 1200, 2}, {22, 1200, 2}}, {11}, {16}, 0},
        {"Show Control ignored by 0x80000", Action::MscGo, 0, {}, {}, {}, 0, 0x80001},
        {"OSC go, whatever 0x80000 says", Action::OscGo, 0, {{4, 900, 2}}, {1}, {13}, 1, 0x80001},
        {"OSC resume", Action::OscResume, Paused, {{16}}, {}, {15}, 0},
        {"OSC release", Action::OscRelease, Engine, {{7, 1200, 2}, {22, 1200, 2}}, {11}, {16}, 0},
        {"no Show Control with 0x100000", Action::Go, 0, {{4, 1500, 2}}, {}, {13}, 1, 0x100001},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Show({.flags = c.options, .halted = c.halted, .assertTime = 900, .releaseTime = 1200});
        cloud::HObject<ScriptedScene> const scene = Playback();
        ASSERT_TRUE(scene.IsValid());
        // Scripting may itself cause traffic, so the records are cleared after it and before the
        // call under test.
        scene->Script(c.engine);
        Clear();
        switch (c.action) {
        case Action::Go:
            scene->Go(1500, false, None);
            break;
        case Action::TimedGo:
            scene->Go(1500, true, None);
            break;
        case Action::Halt:
            // The third argument forces a pause even on a settled scene, the fourth suppresses the
            // scene's halted action. With both false a settled scene does what its
            // haltedSceneAction says.
            scene->Halt(nullptr, 700, false, false);
            break;
        case Action::HaltUntimed:
            // No time is given, so the pause takes the scene's release time of 1200 ms and not its
            // assert time.
            scene->Halt(nullptr, None, false, false);
            break;
        case Action::ForcedHalt:
            scene->Halt(nullptr, 700, true, false);
            break;
        case Action::HaltNoAction:
            scene->Halt(nullptr, 700, false, true);
            break;
        case Action::Release:
            scene->Release(500, false, 0);
            break;
        case Action::Assert:
            // An active scene is asserted with command 6. An idle one has nothing to assert and
            // goes instead, timed, in the scene's 900 ms.
            scene->Assert(None);
            break;
        case Action::GoManual:
            scene->GoManual(true, false, true);
            break;
        case Action::MscGo:
            // The external commands bring no time of their own, so a go takes the scene's 900 ms
            // and a stop or release its 1200 ms.
            scene->ProcessMscCommand(pb::MscListGo, decimal::invalid);
            break;
        case Action::MscStop:
            scene->ProcessMscCommand(pb::MscListStop, decimal::invalid);
            break;
        case Action::MscResume:
            // A resume that arrives by Show Control is announced there only, and one by OSC only
            // there, while a go on a paused scene announces its resume on both. The other external
            // commands in the table are announced on both.
            scene->ProcessMscCommand(pb::MscListResume, decimal::invalid);
            break;
        case Action::MscGoOff:
            scene->ProcessMscCommand(pb::MscListGoOff, decimal::invalid);
            break;
        case Action::OscGo:
            scene->ProcessOscCommand(pb::OscListGo, decimal::invalid);
            break;
        case Action::OscResume:
            scene->ProcessOscCommand(pb::OscListMscResume, decimal::invalid);
            break;
        case Action::OscRelease:
            scene->ProcessOscCommand(pb::OscListMscGoOff, decimal::invalid);
            break;
        }
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(MscCommands(), c.msc);
        EXPECT_EQ(OscRows(), c.osc);
        EXPECT_EQ(scene->TriggerMacroTasks(), c.macros);
        // The cloud may hand the same playback to the next row, so it is released here and the
        // messages of that release are discarded.
        scene->Release(0, false, 0);
        Clear();
        // The static reference is emptied before the show it points into goes away.
        Lumadex::Scene::parray = {};
        m_show.reset();
    }
}

TEST_F(ScenePlaybackTest, GoGoManualAndPauseAreNumberedAndTheirEchoIsNotNew)
{
    Show();
    cloud::HObject<ScriptedScene> const scene = Playback();
    ASSERT_TRUE(scene.IsValid());
    scene->Go(0, false, None);
    // A settled scene would not pause on an unforced halt, so the scene is marked as fading first.
    scene->Script(0x1);
    scene->Halt(nullptr, 0, false, false);
    scene->GoManual(false, false, true);
    std::vector<std::uint32_t> sequences;
    for (testsupport::SentPlay const& s : m_host.Sent())
        sequences.push_back(s.sequence);
    // Each of the three messages moves the scene's number on by 100.
    EXPECT_EQ(sequences, (std::vector<std::uint32_t>{100, 200, 300}));
    EXPECT_TRUE(scene->InvertDeltas() == false && scene->IsManual());
    Clear();

    // The go's own echo through the play pipe runs nothing.
    Timed_PlayMessage echo(scene->guid);
    echo.command = pb::CScenePlayback::GoScene;
    echo.sequence_number = 100;
    // The two results differ in meaning. ProcessPlayMsg says whether the message was one the scene
    // handles, HandlePMGoScene whether it was new. Number 100 is behind the scene's 300, so it is
    // handled without being new, and 300 stays.
    EXPECT_TRUE(scene->ProcessPlayMsg(echo)) << "a go-scene message is the scene's";
    EXPECT_FALSE(scene->HandlePMGoScene(echo));
    EXPECT_EQ(scene->TriggerMacroTasks(), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(scene->CueSequence()), 300u);
}

TEST_F(ScenePlaybackTest, AGoSceneMessageIsNewOnlyAheadOfTheSequenceAcrossTheWrap)
{
    Show();
    cloud::HObject<ScriptedScene> const scene = Playback();
    ASSERT_TRUE(scene.IsValid());
    struct Case {
        std::uint32_t playback;
        std::uint32_t message;
        bool isNew;
    };
    // A number is new when it lies less than 2^31 ahead, counted modulo 2^32. From 0xFFFFFFF0 to 5
    // is 21 steps forward, so it is new; from 5 to 0xFFFFFFF0 is nearly a full turn and counts as
    // old. Equal numbers are not new. The last row crosses 0x80000000, where a plain signed
    // comparison would get the order wrong.
    Case const cases[] = {
        {0xFFFFFFF0, 5, true},
        {5, 5, false},
        {6, 5, false},
        {0x64, 0xC8, true},
        {0xC8, 0x64, false},
        {5, 0xFFFFFFF0, false},
        {0x7FFFFFF0, 0x80000010, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.playback) + " then " + std::to_string(c.message));
        // The sequence reaches the playback's number in steps of under 2^31.
        Timed_PlayMessage message(scene->guid);
        message.command = pb::CScenePlayback::GoScene;
        // A jump of 2^31 or more would be taken as old and ignored, so longer ways are split. From
        // 0 to 0xFFFFFFF0 the first step goes to 0x7FFFFFFF and the second is then short enough.
        // Three steps cover any distance: the longest, 0xFFFFFFFF, leaves 0x80000000 and then 1.
        for (int step = 0; step < 3 && static_cast<std::uint32_t>(scene->CueSequence()) != c.playback; ++step) {
            std::uint32_t const at = scene->CueSequence();
            message.sequence_number = c.playback - at < 0x80000000u ? c.playback : at + 0x7FFFFFFFu;
            scene->HandlePMGoScene(message);
        }
        ASSERT_EQ(static_cast<std::uint32_t>(scene->CueSequence()), c.playback);
        // The steps above were new gos themselves and ran macros, so their tasks must be gone
        // before the message under test is counted.
        Clear();
        message.sequence_number = c.message;
        EXPECT_EQ(scene->HandlePMGoScene(message), c.isNew);
        // A message that is not new leaves the number alone, so a late echo cannot set the scene
        // back.
        EXPECT_EQ(static_cast<std::uint32_t>(scene->CueSequence()), c.isNew ? c.message : c.playback);
        // A new go runs the scene's macros here, as on the console that went.
        EXPECT_EQ(scene->TriggerMacroTasks(), c.isNew ? 1u : 0u);
        EXPECT_TRUE(Sent().empty()) << "an echo sends nothing";
        Clear();
    }
}

TEST_F(ScenePlaybackTest, ASyncIsAnsweredWithTheSequenceAndWhetherTheSceneIsOnStage)
{
    Show();
    cloud::HObject<ScriptedScene> const scene = Playback();
    ASSERT_TRUE(scene.IsValid());
    scene->Go(0, false, None);
    PlayMessage sync(scene->guid);
    sync.command = 17;
    // Drops the go's own message, leaving only the answers to the syncs in the record.
    Clear();
    EXPECT_TRUE(scene->ProcessPlayMsg(sync));
    // Puts the scene on stage between the two syncs. The reply's current cue changes from 0 to 1
    // while the sequence stays at 100, because answering is not a new command.
    scene->Script(0x4002);
    EXPECT_TRUE(scene->ProcessPlayMsg(sync));
    EXPECT_EQ(scene->syncs, (std::vector<ScriptedScene::Sync>{{100, 0, 0}, {100, 1, 0}}));
    // Not renumbered; the control playback's answer follows each: the
    // deactivation it checks for (22) and its fader reply (24).
    std::vector<std::uint32_t> commands;
    for (testsupport::SentPlay const& s : m_host.Sent())
        commands.push_back(s.command);
    EXPECT_EQ(commands, (std::vector<std::uint32_t>{23, 22, 24, 23, 22, 24}));
    EXPECT_EQ(static_cast<std::uint32_t>(scene->CueSequence()), 100u);
}

// The first level that holds a time wins: the task's item, the scene, the shared preferences, then
// 2000 ms. With None in the scene and 1100 and 1300 in the preferences, assert takes 1100 and
// release 1300. A scene that cannot be read is skipped like one holding None.
TEST_F(ScenePlaybackTest, TimesFallBackFromTheTaskToTheSceneToTheShowTo2000)
{
    struct Case {
        char const* what;
        // Used for both the assert and the release time of the scene, so a difference between the
        // two results can only come from the shared pair.
        std::uint32_t scene;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> shared;
        std::optional<std::uint32_t> item;
        std::uint32_t assertTime;
        std::uint32_t releaseTime;
        bool missing = false;
    };
    Case const cases[] = {
        {"the scene's", 900, std::pair{1100u, 1300u}, {}, 900, 900},
        {"the task's item first", 900, std::pair{1100u, 1300u}, 300, 300, 300},
        {"the show's", None, std::pair{1100u, 1300u}, {}, 1100, 1300},
        {"2000 ms when both take the default", None, std::pair{None, None}, {}, 2000, 2000},
        {"2000 ms without shared preferences", None, {}, {}, 2000, 2000},
        {"a missing scene takes the show's", 900, std::pair{1100u, 1300u}, {}, 1100, 1300, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Show({.assertTime = c.scene, .releaseTime = c.scene}, c.shared);
        // Scene 9 is never stored, which makes it the missing one.
        std::unique_ptr<ScriptedScene> const scene = Detached(c.missing ? 9 : SceneId);
        Lumadex::PlayBackData data;
        // A single time item answers both questions, hence 300 twice in its row.
        if (c.item)
            data.push_back(new Lumadex::PlayBackDataTime(*c.item));
        EXPECT_EQ(scene->AssertTime(&data), c.assertTime);
        EXPECT_EQ(scene->ReleaseTime(&data), c.releaseTime);
        Lumadex::Scene::parray = {};
        m_show.reset();
    }
    // An untimed assert of an idle scene goes in the fallen-back time.
    Show({.assertTime = None}, std::pair{None, None});
    cloud::HObject<ScriptedScene> const scene = Playback();
    scene->Assert(None);
    EXPECT_EQ(Sent(), (std::vector<Play>{{4, 2000, 3}}));
}

TEST_F(ScenePlaybackTest, AnnouncementsCarryTheScenesNumber)
{
    Show({.number = decimal(12, 5000)});
    cloud::HObject<ScriptedScene> const scene = Playback();
    scene->Go(0, false, None);
    {
        // The inner block gives the lock back before Clear takes it again further down.
        qor::checked_lock hold(s_announced.lock);
        EXPECT_EQ(s_announced.msc, (std::vector<Bytes>{{0x01, 0x00, 0x31, 0x32, 0x2E, 0x35, 0x00, 0x05}}));
        // OSC carries only the whole part of 12.5, while the Show Control bytes above spell the
        // number out in full.
        EXPECT_EQ(s_announced.osc, (std::vector<std::pair<std::uint32_t, int>>{{13, 12}}));
    }
    // A scene that cannot be read announces nothing and runs no macros, but
    // still goes.
    std::unique_ptr<ScriptedScene> const missing = Detached(9);
    Clear();
    // Sending the go does not depend on reading the scene. The announcement and the macros do,
    // since number and options come from it.
    missing->Go(0, false, None);
    EXPECT_EQ(Sent(), (std::vector<Play>{{4, 0, 2}}));
    EXPECT_TRUE(MscCommands().empty());
    EXPECT_TRUE(OscRows().empty());
    EXPECT_EQ(missing->TriggerMacroTasks(), 0u);
    EXPECT_FALSE(missing->CheckSourceOptions(-1));
    EXPECT_FALSE(missing->IsReleaseOnOtherGo());

    // The bytes of other numbers, built alone.
    struct Case {
        unsigned int command;
        decimal number;
        Bytes bytes;
    };
    // The number is written as text: no point for a whole number, zeros after the point kept where
    // they count, so decimal(1, 25) reads 1.0025, and trailing zeros dropped, as in the 12.5
    // above. The last row has the most digits of the table.
    Case const cases[] = {
        {0x02, decimal(3, 0), {0x02, 0x00, '3', 0x00, 0x05}},
        {0x0B, decimal(1, 25), {0x0B, 0x00, '1', '.', '0', '0', '2', '5', 0x00, 0x05}},
        {0x01, decimal(32767, 9999), {0x01, 0x00, '3', '2', '7', '6', '7', '.', '9', '9', '9', '9', 0x00, 0x05}},
    };
    for (Case const& c : cases) {
        pb::MscAnnouncement const built = pb::BuildSceneMscAnnouncement(c.command, c.number);
        // Only the first length bytes belong to the announcement; the rest of the buffer is not
        // compared.
        EXPECT_EQ(Bytes(built.bytes.begin(), built.bytes.begin() + static_cast<long>(built.length)), c.bytes);
    }
}

TEST_F(ScenePlaybackTest, TheScenesStoredRatesFollowTheMastersBothWays)
{
    Show({.rate = 0x10000});
    cloud::HObject<ScriptedScene> const scene = Playback();
    ASSERT_TRUE(scene.IsValid());

    // A change that leaves the effective rate as stored writes nothing.
    Lumadex::Scene const* const before = Stored().get();
    scene->UpdateSourceRate();
    EXPECT_EQ(Stored().get(), before);
    EXPECT_TRUE(m_host.Rates().empty());

    // The effective rate is stored, and becomes the master without modifier.
    scene->SetRateMod(0x8000, true, false);
    scene->UpdateSourceRate();
    EXPECT_EQ(Stored()->options.playbackRate, 0x18000u);
    EXPECT_EQ(scene->Rate(), 0x18000);
    EXPECT_EQ(scene->RateMod(), 0);
    ASSERT_EQ(m_host.Rates().size(), 1u);
    EXPECT_EQ(m_host.Rates()[0].value, 0x18000);
    EXPECT_EQ(Sent(), (std::vector<Play>{{8}}));
    Clear();

    // The stored values come back: a rebind of one sends it, a rebind of the
    // playback takes all three silently.
    {
        Comm::ObjectRef<Lumadex::Scene> edit(Stored().get());
        // The three values differ from each other and from what the playback holds, so a mix-up
        // between rate, effect rate and effect size would show.
        edit->options.playbackRate = 0x8000;
        edit->options.playbackEffect = 0x20000;
        edit->options.playbackEffectSize = 0x4000;
        ASSERT_TRUE(
            m_show->Array(SceneArray)->UpdateObject(SceneId, Comm::ObjectRef<Comm::Object>(edit.get()), throw_off));
    }
    // Takes over the rate alone and sends it on. The other two stored values wait for the full
    // rebind below.
    scene->RebindRate();
    EXPECT_EQ(scene->Rate(), 0x8000);
    EXPECT_EQ(m_host.Rates().size(), 1u);
    Clear();
    scene->OnRebind(false);
    EXPECT_EQ(scene->FxRate(), 0x20000);
    EXPECT_EQ(scene->FxSize(), 0x4000);
    EXPECT_TRUE(m_host.Rates().empty());
    EXPECT_TRUE(Sent().empty());

    // All three at once, the modifiers cleared.
    scene->SetFxSizeMod(0x100, true, false);
    scene->UpdateSourceOptions();
    EXPECT_EQ(Stored()->options.playbackEffectSize, 0x4100u);
    EXPECT_EQ(scene->FxSizeMod(), 0);
    EXPECT_EQ(scene->FxSize(), 0x4000) << "the master stays; the stored value holds the sum";

    // A write the show refuses is logged with the scene and what it was.
    testsupport::ScopedLogRecorder log("ScenePlaybackTest");
    // From here on the show rejects writes, so this has to stay the last part of the test.
    m_show->Database().refuseCommits = true;
    scene->SetFxRateMod(0x100, true, false);
    scene->UpdateSourceFxRate();
    // An accepted write would have stored 0x20100; the old value shows that the refusal left the
    // scene untouched.
    EXPECT_EQ(Stored()->options.playbackEffect, 0x20000u);
    bool warned = false;
    // Searches the whole log, since other records may stand before or after the warning.
    for (testsupport::LogRecord const& record : log->Records())
        warned = warned || (record.severity == Os::Log::Warning &&
                            record.text == "Scene 7: its effect rate could not be written back to the show");
    EXPECT_TRUE(warned);
}

TEST_F(ScenePlaybackTest, TheStreamFormEndsInTheSceneIdAndACloneKeepsIt)
{
    Show();
    cloud::HObject<ScriptedScene> const scene = Playback();
    ASSERT_TRUE(scene.IsValid());
    // Gives the scene the number 100, so the read-back below can tell a streamed sequence from a
    // fresh one.
    scene->Go(0, false, None);
    testsupport::ByteStream out;
    scene->Write(out);
    Bytes const& bytes = out.Bytes();
    ASSERT_GE(bytes.size(), 4u);
    // The scene id is the last four bytes, highest byte first.
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0, 0, 7}));

    pb::CScenePlayback copy(nullptr, pb::GroupPlayback);
    // The copy starts without a scene, so the 7 it reports after reading must have come from the
    // stream.
    EXPECT_EQ(copy.SceneId(), pb::CScenePlayback::NoScene);
    testsupport::ByteStream in(bytes);
    copy.Read(in);
    // Nothing may be left over: a reader that stops short would put whatever follows in the stream
    // out of step.
    EXPECT_TRUE(in.Rest().empty());
    EXPECT_EQ(copy.SceneId(), 7);
    EXPECT_EQ(static_cast<std::uint32_t>(copy.CueSequence()), 100u);
    pb::CScenePlayback const clone(copy);
    EXPECT_EQ(clone.SceneId(), 7);

    // No scene streams as -1.
    pb::CScenePlayback none(nullptr, pb::GroupPlayback);
    testsupport::ByteStream noneOut;
    none.Write(noneOut);
    EXPECT_EQ(Bytes(noneOut.Bytes().end() - 4, noneOut.Bytes().end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Echoes applied on the play pipe's thread, master changes (279) on the
// delivery thread and the main loop's gos, halts, releases and rate writes
// at once: the numbers the scene sends still leave in order, and every
// newer echo is taken (the ThreadSanitizer build checks the rest).
TEST_F(ScenePlaybackTest, EchoesRateChangesAndGosOnThreeThreads)
{
    Show();
    cloud::HObject<ScriptedScene> const scene = Playback();
    ASSERT_TRUE(scene.IsValid());
    constexpr int Rounds = 200;
    // Far ahead of the scene's own numbers, and far apart, so each echo is
    // newer than whatever the gos between two echoes stamp.
    constexpr std::uint32_t EchoBase = 0x10000000;
    constexpr std::uint32_t EchoStep = 0x100000;
    std::atomic<int> taken{0};
    std::thread echoes([&] {
        Timed_PlayMessage echo(scene->guid);
        echo.command = pb::CScenePlayback::GoScene;
        for (int i = 1; i <= Rounds; ++i) {
            echo.sequence_number = EchoBase + static_cast<std::uint32_t>(i) * EchoStep;
            if (scene->HandlePMGoScene(echo))
                ++taken;
        }
    });
    std::thread rates([&] {
        // The second argument cycles through 0, 1 and 2 and the value changes each round, so the
        // changes are spread while the main loop writes the rate back.
        for (int i = 0; i < Rounds; ++i)
            scene->OnRateChanged(0x10000 + i, i % 3, 1.0f, false);
    });
    for (int i = 0; i < Rounds; ++i) {
        switch (i % 4) {
        case 0:
            scene->Go(0, false, None);
            break;
        case 1:
            // Forced, so a pause goes out whatever the scene's state is at that moment. The count
            // checked below relies on that.
            scene->Halt(nullptr, 0, true, false);
            break;
        case 2:
            scene->UpdateSourceRate();
            break;
        default:
            scene->Release(0, false, 0);
            break;
        }
    }
    // Both threads must have ended before the counter and the sent messages are read.
    echoes.join();
    rates.join();
    EXPECT_EQ(taken.load(), Rounds);
    std::vector<std::uint32_t> numbered;
    for (testsupport::SentPlay const& sent : m_host.Sent())
        if (sent.command == 4 || sent.command == 7 || sent.command == 15)
            numbered.push_back(sent.sequence);
    // Three of every four rounds send one numbered message: 200 / 4 * 3 = 150.
    ASSERT_EQ(numbered.size(), static_cast<std::size_t>(Rounds / 4 * 3));
    // The comparison is circular and strict, so a repeated number fails as well as one sent out of
    // order, and a wrap would not be mistaken for a step back.
    for (std::size_t i = 1; i < numbered.size(); ++i)
        EXPECT_GT(circ(numbered[i]), circ(numbered[i - 1])) << i;
}

TEST_F(ScenePlaybackTest, TheActivityCaptureLeavesAnHtpSceneAtZeroWithItsScales)
{
    // The second bit in the flags is what sets this scene apart from the default one of the other
    // tests.
    Show({.flags = 0x3});
    cloud::HObject<ScriptedScene> const scene = Playback();
    ASSERT_TRUE(scene.IsValid());
    // The same scene is captured at two fader positions. At 0 the flags are 0x1C; at 0x8000 the
    // bits 0x02 and 0x20 join them, giving 0x3E, and the record holds the position.
    scene->_InitFaderPos(0);
    EXPECT_EQ(scene->ActivityMacroPrefs().flags, 0x1Cu);
    scene->_InitFaderPos(0x8000);
    pb::CPlayback::ActivityRecord const record = scene->ActivityMacroPrefs();
    EXPECT_EQ(record.flags, 0x3Eu);
    EXPECT_EQ(record.faderPos, 0x8000u);
    // The cue field has all bits set even with the fader up, so a reader must not take it for a
    // cue number.
    EXPECT_EQ(record.cue, 0xFFFFFFFFu);
}

} // namespace scene_playback_test
