// A scene at run time on a show of three dimmers with a pan, on the test's
// clocks: held-on scenes, gos with their automatic release, manual
// crossfades, activation of the intensities, edits and deletion while on,
// and rate changes of the options.

#include "playback/merrow/playbackscene.h"

#include "playback/merrow/parttimer.h"
#include "playback/merrow/playels/playel.h"
#include "playback/merrow/tests/PlaybackShowFixture.h"

#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "testsupport/lumadex/LookElements.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using merrowtest::DegreesUnit;
using merrowtest::PercentUnit;
using merrowtest::WholeFeature;

constexpr unsigned SceneId = 7;
// Function numbers in fixture type 40. Level counts from 0 instead: Level(f) is the dimmer,
// Level(f, 1) the pan.
constexpr unsigned SceneDimmer = 1, ScenePan = 2;
// Build sets the engine's clock to this time and the message helpers use it as their default
// stamp, so the times in the tests are offsets from it.
constexpr std::uint32_t SceneGoTime = 50000;

Lumadex::Lkel SceneValue(unsigned fixture, unsigned function, unsigned level)
{
    return testsupport::ValueElement(fixture, function, 0, level);
}

// Scene 7: fixture 1 full with a pan, fixture 2 at half, each element and
// the scene's in and out times of 1000 ms, its own release time 1500 ms unless the test changes it.
class PlayBackSceneTest : public merrowtest::PlaybackShowTest {
protected:
    // Makes a new show and a new scene on it. The edit runs on the scene before it is stored, so
    // the playback is constructed with the changed options.
    void Build(std::uint32_t flags = 0, std::function<void(Lumadex::Scene&)> const& edit = {})
    {
        // Lets a test call Build several times, as the loops over cases do; each call starts from
        // an empty engine and the same clock time.
        TearDownShow();
        show = std::make_unique<merrowtest::EngineShow>(
            std::vector<unsigned>{1, Lumadex::Scene::ArrayId, Lumadex::SceneBody::ArrayId, Lumadex::UserKind::ArrayId});
        show->AddType(40, {{SceneDimmer, {WholeFeature(PercentUnit)}}, {ScenePan, {WholeFeature(DegreesUnit)}}});
        for (unsigned f = 1; f <= 3; ++f)
            show->AddFixture(f, 40);
        testsupport::CurrentShow& s = show->Show();
        // Kind 9 holds the pan alone, for the masking test. The items made here are handed to
        // Store as plain pointers and not deleted by the test.
        auto* pan = new Lumadex::UserKind;
        pan->m_funcIds = {Lumadex::FuncId(ScenePan)};
        s.Store(Lumadex::UserKind::ArrayId, 9, pan);
        s.Store(Lumadex::Scene::ArrayId, Lumadex::ScenePlotRefIndex::IndexObject, new Lumadex::ScenePlotRefIndex);
        auto* scene = new Lumadex::Scene;
        scene->kind = Lumadex::Kind(1);
        scene->options.flags = flags;
        scene->options.releaseTime = 1500;
        scene->timing.totalTimeIn = Lumadex::Time(1000);
        scene->timing.totalTimeOut = Lumadex::Time(1000);
        // Runs after the defaults are set, so it wins over them, for example with a releaseTime of
        // 0xFFFFFFFF.
        if (edit)
            edit(*scene);
        s.Store(Lumadex::Scene::ArrayId, SceneId, scene);
        auto* body = new Lumadex::SceneBody;
        testsupport::BuildPack(body->look.progPack,
                               {testsupport::TimedElement(SceneValue(1, SceneDimmer, 0xFFFF), 1000),
                                testsupport::TimedElement(SceneValue(1, ScenePan, 0x4000), 1000),
                                testsupport::TimedElement(SceneValue(2, SceneDimmer, 0x8000), 1000)});
        s.Store(Lumadex::SceneBody::ArrayId, SceneId, body);
        show->Open();
        // The scene classes find their items through these static references, so they must point
        // at this show's arrays before the playback is made.
        Lumadex::Scene::parray = s.Array(Lumadex::Scene::ArrayId);
        Lumadex::SceneBody::parray = s.Array(Lumadex::SceneBody::ArrayId);
        AddDevices({1, 2, 3});
        // Set before the scene is constructed, since a held-on scene has already queued its go
        // when Build returns.
        boss.boss.m_now = SceneGoTime;
        object = merrowtest::Replicated(Lumadex::PlayBackType_Scene, 9, Lumadex::Scene::ArrayId, SceneId);
        scene_ = new PlayBackScene(object);
        // scene_ is a plain pointer to the same object, kept for access to the members of
        // PlayBackScene; TearDownShow sets it back to null.
        playback = scene_;
        boss.boss.m_playbacks[scene_->m_guid] = playback;
    }
    ~PlayBackSceneTest() override { TearDownShow(); }

    void TearDownShow()
    {
        // Both the first Build of a test and the destructor may come here with no show.
        if (!show)
            return;
        // The order matters: the engine drops its playbacks while the show still exists, then the
        // static references are emptied, and the show goes last. Otherwise the statics would
        // outlive the arrays they refer to.
        ClearEngine();
        Lumadex::Scene::parray = Comm::ArrayRef();
        Lumadex::SceneBody::parray = Comm::ArrayRef();
        scene_ = nullptr;
        show.reset();
    }

    // Changes the stored item SceneId in the given array, either the scene or its body. The tests
    // then call CheckItemUpdate or Update themselves to let the playback know.
    template <class T>
    void Edit(unsigned array, std::function<void(T&)> const& change)
    {
        Replace(array, SceneId, change);
    }

    // Messages sent after the clock has moved on need their own time in the last argument, or they
    // are stamped with SceneGoTime.
    Timed_PlayMessage Timed(std::uint32_t command, std::uint32_t fade = 0, std::uint32_t flags = 0,
                            std::uint32_t at = SceneGoTime)
    {
        Timed_PlayMessage message(scene_->m_guid);
        message.command = command;
        message.xtime = at;
        message.fade = fade;
        message.flags = flags;
        return message;
    }
    // The delta is signed and counts a full travel as 0x10000, so 0x8000 is half the way and a
    // negative value moves down.
    Manual_PlayMessage Manual(std::uint32_t command, std::int32_t delta = 0, std::uint32_t at = SceneGoTime)
    {
        Manual_PlayMessage message(scene_->m_guid);
        message.command = command;
        message.xtime = at;
        message.manual_delta = delta;
        return message;
    }

    // Counts the playels this scene has on a fixture, which shows what it plays there before any
    // frame has run. A fixture without a tier for the scene gives 0.
    std::size_t PlayelCount(unsigned fixture)
    {
        std::size_t count = 0;
        PlayDevice::TierIterator const tier = Device(fixture).FindPlayelTier(*scene_);
        if (tier != PlayDevice::TierIterator())
            for (Playel* p = tier->m_playels.front(); p; p = p->next())
                ++count;
        return count;
    }

    PlayBackScene* scene_ = nullptr;
};

TEST_F(PlayBackSceneTest, CreateMakesASceneOfTypeTwo)
{
    Build();
    // A second playback of scene 7, made with number 8 beside Build's own number 9. Only the type
    // check looks at it; the other two look at scene_.
    qor::counted_ref<PlayBack> const made(
        PlayBack::Create(merrowtest::Replicated(Lumadex::PlayBackType_Scene, 8, Lumadex::Scene::ArrayId, SceneId)));
    EXPECT_NE(dynamic_cast<PlayBackScene*>(made.get()), nullptr);
    EXPECT_TRUE(scene_->m_hasIntensity);
    EXPECT_FALSE(scene_->m_on);
}

TEST_F(PlayBackSceneTest, AHeldSceneIsOnAtOnceAndStaysOnThroughARelease)
{
    Build(PlayBackScene::FlagHeldOn);
    ASSERT_EQ(boss.boss.m_pendingCommands.size(), 1u) << "its own go waits for the command processing";
    // The queued go takes effect here, not in the constructor, so m_on is only checked afterwards.
    boss.boss.ProcessCommands();
    EXPECT_TRUE(scene_->m_on);
    Frame(SceneGoTime + 20);
    EXPECT_EQ(Level(1), 0xFFFFu) << "without fade";
    EXPECT_EQ(Level(2), 0x8000u);
    // The release is accepted but must do nothing. The run of 2000 ms is twice its fade, so a
    // release that did start would have reached black.
    ASSERT_TRUE(scene_->Process(Timed(7, 1000)));
    RunTo(SceneGoTime + 2000);
    EXPECT_TRUE(scene_->m_on);
    EXPECT_EQ(Level(1), 0xFFFFu);

    Build();
    EXPECT_TRUE(boss.boss.m_pendingCommands.empty());
}

TEST_F(PlayBackSceneTest, AGoPlaysInItsFadeOrTheScenesTimes)
{
    struct Case {
        char const* name;
        std::uint32_t command, fade, flags;
        std::uint32_t halfWay;
    };
    // Command 5 takes the message's fade: 3000 ms, half way at 1500. Command 4 does so only with
    // flag 0x1: 400 ms, half way at 200. Without the flag its 3000 is ignored and the scene's 1000
    // ms count, half way at 500.
    Case const cases[] = {
        {"fade scene: the message's fade", 5, 3000, 0, 1500},
        {"go scene, timed", 4, 400, 0x1, 200},
        {"go scene: the scene's own times", 4, 3000, 0, 500},
    };
    for (Case const& c : cases) {
        Build();
        ASSERT_TRUE(scene_->Process(Timed(c.command, c.fade, c.flags)));
        EXPECT_TRUE(scene_->m_on) << c.name;
        EXPECT_EQ(scene_->m_currentCue, std::int16_t(SceneId)) << c.name;
        RunTo(SceneGoTime + c.halfWay);
        EXPECT_NEAR(double(Level(1)), 0x8000, 0x200) << c.name;
        // Twice the half-way time is the end of the fade; the extra 20 ms put the reading one
        // frame after it.
        RunTo(SceneGoTime + 2 * c.halfWay + 20);
        EXPECT_EQ(Level(1), 0xFFFFu) << c.name;
    }
}

TEST_F(PlayBackSceneTest, AnAutomaticReleaseComesWhenTheFadeEnds)
{
    struct Case {
        char const* name;
        std::uint32_t releaseTime;
        std::uint32_t expected;
    };
    // A release time of 0xFFFFFFFF stands for none set, and _GetReleaseTime then answers 2000.
    for (Case const c : {Case{"the scene's release time", 1500, 1500}, Case{"the built-in time", 0xFFFFFFFF, 2000}}) {
        Build(PlayBackScene::FlagReleaseAtEnd,
              [&](Lumadex::Scene& scene) { scene.options.releaseTime = c.releaseTime; });
        EXPECT_EQ(scene_->_GetReleaseTime(), c.expected) << c.name;
        ASSERT_TRUE(scene_->Process(Timed(5, 3000)));
        ASSERT_NE(scene_->m_pAutomaticCueTimer, nullptr) << c.name;
        // One frame before the end the level is 2980/3000 of full, about 437 short of 0xFFFF and
        // so inside the tolerance of 0x200. The timer must still be there.
        RunTo(SceneGoTime + 2980);
        EXPECT_NEAR(double(Level(1)), 0xFFFF, 0x200) << c.name;
        EXPECT_NE(scene_->m_pAutomaticCueTimer, nullptr) << c.name;
        RunTo(SceneGoTime + 3000);
        EXPECT_EQ(scene_->m_pAutomaticCueTimer, nullptr) << c.name;
        EXPECT_TRUE(scene_->m_on) << c.name << ": the automatic release leaves the scene on";
        // The release counts from the end of the fade, so half of it is 750 ms for the first case
        // and 1000 ms for the second.
        RunTo(SceneGoTime + 3000 + c.expected / 2);
        EXPECT_NEAR(double(Level(1)), 0x8000, 0x200) << c.name;
        RunTo(SceneGoTime + 3000 + c.expected + 20);
        EXPECT_EQ(Level(1), 0u) << c.name;
    }
}

TEST_F(PlayBackSceneTest, APauseHoldsTheAutomaticReleaseOff)
{
    Build(PlayBackScene::FlagReleaseAtEnd);
    ASSERT_TRUE(scene_->Process(Timed(5, 1000)));
    RunTo(SceneGoTime + 500);
    ASSERT_TRUE(scene_->PauseCom(Timed(15, 0, 0, SceneGoTime + 500)));
    // Without the pause the release would have been due at 1000 ms. The timer still being there at
    // 5000 shows that it stands together with the fade.
    RunTo(SceneGoTime + 5000);
    EXPECT_NE(scene_->m_pAutomaticCueTimer, nullptr);
    EXPECT_NEAR(double(Level(1)), 0x8000, 0x200) << "the fade stands too";
    ASSERT_TRUE(scene_->ResumeCom(Timed(16, 0, 0, SceneGoTime + 5000)));
    RunTo(SceneGoTime + 5520);
    EXPECT_EQ(scene_->m_pAutomaticCueTimer, nullptr) << "the 500 ms left ran after the resume";
}

TEST_F(PlayBackSceneTest, ASecondGoLeavesOneAutomaticTimer)
{
    Build(PlayBackScene::FlagReleaseAtEnd);
    ASSERT_TRUE(scene_->Process(Timed(5, 3000)));
    // Kept only to compare addresses; the pointer is not followed after the second go.
    PartTimer* const first = scene_->m_pAutomaticCueTimer;
    RunTo(SceneGoTime + 2000);
    ASSERT_TRUE(scene_->Process(Timed(5, 3000, 0, SceneGoTime + 2000)));
    EXPECT_NE(scene_->m_pAutomaticCueTimer, first);
    // The first go would have ended at 3000 ms, the second ends at 2000 + 3000 = 5000. A reading
    // at 4000 lies between the two, so a leftover first timer would show as an early release.
    RunTo(SceneGoTime + 4000);
    EXPECT_FALSE(scene_->m_status & PlayBack::StatusReleased) << "no release at the first go's end";
    EXPECT_NE(scene_->m_pAutomaticCueTimer, nullptr);
    RunTo(SceneGoTime + 5000);
    EXPECT_EQ(scene_->m_pAutomaticCueTimer, nullptr);
    EXPECT_TRUE(scene_->m_status & PlayBack::StatusReleased) << "released at the second go's end";
}

TEST_F(PlayBackSceneTest, AManualCrossfadeMovesByHandAndItsReleaseMovesTheOtherWay)
{
    Build();
    // Starts the fader at the bottom, so that the full level checked below can only come from
    // command 9.
    scene_->m_faderLevel = scene_->m_faderTarget = 0;
    ASSERT_TRUE(scene_->Process(Manual(9)));
    EXPECT_EQ(scene_->m_faderLevel, 0x10000) << "the fader is full at once";
    RunTo(SceneGoTime + 3000);
    EXPECT_EQ(Level(1), 0u) << "time does not move it";
    // Two moves of 0x8000 make up the full travel of 0x10000: the first brings fixture 1 to half,
    // the second to full.
    ASSERT_TRUE(scene_->Process(Manual(10, 0x8000, SceneGoTime + 3000)));
    Frame(SceneGoTime + 3020);
    EXPECT_NEAR(double(Level(1)), 0x8000, 0x200);
    ASSERT_TRUE(scene_->Process(Manual(10, 0x8000, SceneGoTime + 3020)));
    Frame(SceneGoTime + 3040);
    EXPECT_EQ(Level(1), 0xFFFFu);

    // Command 11 starts the release by hand and sets m_invertManual. From then on a negative delta
    // drives the release forward, so -0x8000 takes the level from full to half.
    ASSERT_TRUE(scene_->Process(Manual(11, 0, SceneGoTime + 3040)));
    EXPECT_TRUE(scene_->m_invertManual);
    ASSERT_TRUE(scene_->Process(Manual(10, -0x8000, SceneGoTime + 3040)));
    Frame(SceneGoTime + 3060);
    EXPECT_NEAR(double(Level(1)), 0x8000, 0x200) << "a move down takes the release half way";
}

TEST_F(PlayBackSceneTest, ActivationPlaysTheIntensitiesWithItsFlagOnly)
{
    Build();
    // Without the flag the command is still accepted; it just puts nothing on the fixtures.
    ASSERT_TRUE(scene_->Process(Timed(21)));
    EXPECT_EQ(PlayelCount(1), 0u) << "without 0x2 nothing";

    Build(PlayBackScene::FlagActivateIntensity);
    ASSERT_TRUE(scene_->Process(Timed(21)));
    EXPECT_TRUE(scene_->m_activated);
    // Activated and on are separate states: activation alone does not turn the scene on, and this
    // is why command 22 below can release the levels.
    EXPECT_FALSE(scene_->m_on);
    // The scene has two elements for fixture 1, dimmer and pan, so a count of 1 means that only
    // the dimmer was taken.
    EXPECT_EQ(PlayelCount(1), 1u) << "the pan is left out";
    Frame(SceneGoTime + 20);
    EXPECT_EQ(Level(1), 0xFFFFu) << "at once";
    EXPECT_EQ(Level(2), 0x8000u);
    ASSERT_TRUE(scene_->Process(Timed(22, 0, 0, SceneGoTime + 20)));
    EXPECT_FALSE(scene_->m_activated);
    RunTo(SceneGoTime + 100);
    EXPECT_EQ(Level(1), 0u) << "deactivated while off: released";
}

TEST_F(PlayBackSceneTest, AnEditWhileOnUpdatesInPlaceAndADeletionReleases)
{
    Build();
    ASSERT_TRUE(scene_->Process(Timed(5, 0)));
    RunTo(SceneGoTime + 40);
    ASSERT_EQ(Level(1, 1), 0x4000u);
    // The look is replaced by an empty one before the new pack is built. What remains is the
    // dimmer of fixture 1, so the pan and the whole of fixture 2 have to be released.
    Edit<Lumadex::SceneBody>(Lumadex::SceneBody::ArrayId, [](Lumadex::SceneBody& body) {
        body.look = Lumadex::Look();
        testsupport::BuildPack(body.look.progPack, {SceneValue(1, SceneDimmer, 0x4000)});
    });
    scene_->CheckItemUpdate(Lumadex::SceneBody::ArrayId, SceneId);
    Frame(SceneGoTime + 60);
    EXPECT_EQ(Level(1), 0x4000u) << "in place";
    EXPECT_EQ(Level(1, 1), 0u) << "the pan is gone";
    EXPECT_EQ(Level(2), 0u) << "fixture 2 is gone";

    // The same kind of change by message: the look comes with command 18 and the stored body keeps
    // its 0x4000. No cueId is set for a scene.
    AddLook_PlayMessage update(scene_->m_guid);
    update.command = 18;
    update.xtime = SceneGoTime + 60;
    testsupport::BuildPack(update.lkelPack, {SceneValue(1, SceneDimmer, 0x2000)});
    ASSERT_TRUE(scene_->Process(update));
    Frame(SceneGoTime + 80);
    EXPECT_EQ(Level(1), 0x2000u);

    // Deletion here is a mark, not a removal: the scene stays in its array with the AtticZone bit
    // set. The set is resized first because the bit's index has to exist before it can be set.
    Edit<Lumadex::Scene>(Lumadex::Scene::ArrayId, [](Lumadex::Scene& scene) {
        scene.zoneset.resize(Lumadex::ShowItem::AtticZone + 1, false);
        scene.zoneset.set(Lumadex::ShowItem::AtticZone);
    });
    // The report names the body although the scene was changed; the playback must still notice the
    // mark. It fades from 0x2000, so 1000 of 2000 ms leave 0x1000. The scene's own release time of
    // 1500 ms is not used.
    scene_->CheckItemUpdate(Lumadex::SceneBody::ArrayId, SceneId);
    RunTo(SceneGoTime + 80 + 1000);
    EXPECT_NEAR(double(Level(1)), 0x1000, 0x100) << "deleted: out in 2000 ms";
    RunTo(SceneGoTime + 80 + 2020);
    EXPECT_EQ(Level(1), 0u);
}

TEST_F(PlayBackSceneTest, AnEditWhileOffChangesNothing)
{
    Build();
    scene_->CheckItemUpdate(Lumadex::SceneBody::ArrayId, SceneId);
    AddLook_PlayMessage update(scene_->m_guid);
    update.command = 18;
    testsupport::BuildPack(update.lkelPack, {SceneValue(1, SceneDimmer, 0x2000)});
    // True although nothing is played: a scene that is off uses the message up and does not ask
    // for it again.
    EXPECT_TRUE(scene_->Process(update));
    EXPECT_EQ(PlayelCount(1), 0u);
}

TEST_F(PlayBackSceneTest, ARateOptionChangeScalesTheRunningParts)
{
    Build();
    ASSERT_TRUE(scene_->Process(Timed(4)));
    // A quarter of the 1000 ms fade, so 0x4000. At double rate the next 125 ms bring another
    // quarter, 0x8000 at 375, and the remaining 500 ms of fade take 250, which ends it at 625.
    RunTo(SceneGoTime + 250);
    EXPECT_NEAR(double(Level(1)), 0x4000, 0x200);
    // Rates are fixed point with 0x10000 as normal speed, so this doubles it. Nothing changes in
    // the running parts until Update is called.
    Edit<Lumadex::Scene>(Lumadex::Scene::ArrayId, [](Lumadex::Scene& scene) { scene.options.playbackRate = 0x20000; });
    // The change is stamped with the network clock, which the frames keep.
    clocks.network.Set(SceneGoTime + 250);
    scene_->Update(object);
    EXPECT_EQ(scene_->m_rate, 0x20000);
    RunTo(SceneGoTime + 375);
    EXPECT_NEAR(double(Level(1)), 0x8000, 0x200) << "the second quarter in half the time";
    // Looks up the running fade-in part, since the rate has to reach the timers and not just the
    // scene's own m_rate.
    PartTimer const* in = nullptr;
    for (PartTimer const& timer : scene_->m_timers)
        if (timer.m_fadeType == FADE_IN)
            in = &timer;
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->m_masterRate, 0x20000);
    // Read after the rate change, so that the second Update, with the same rate, can be shown to
    // leave the timer alone.
    std::int32_t const offset = in->m_masterOffset;
    scene_->Update(object);
    EXPECT_EQ(in->m_masterOffset, offset) << "an unchanged rate changes nothing";
    RunTo(SceneGoTime + 625);
    EXPECT_EQ(Level(1), 0xFFFFu);
}

// The masking takes the functions of its user kinds (kind 9: the pan),
// again when the kind changes.
TEST_F(PlayBackSceneTest, TheMaskingTakesTheFunctionsOfItsKinds)
{
    // The masking is set through the edit, so that the constructor already resolves kind 9 to its
    // functions.
    Build(0, [](Lumadex::Scene& scene) {
        scene.options.maskingOptions = Lumadex::MaskingOptions(Lumadex::Subtractive, {Lumadex::UserKindId(9)});
    });
    EXPECT_EQ(scene_->m_maskingMode, Lumadex::Subtractive);
    EXPECT_EQ(scene_->m_maskedFunctions, Lumadex::FuncIdSet{Lumadex::FuncId(ScenePan)});
    Replace<Lumadex::UserKind>(Lumadex::UserKind::ArrayId, 9,
                               [](Lumadex::UserKind& kind) { kind.m_funcIds = {Lumadex::FuncId(SceneDimmer)}; });
    // Only the kind was changed, not the scene. Update must resolve the kinds again instead of
    // keeping the old function set, and mark the look as changed.
    scene_->Update(object);
    EXPECT_EQ(scene_->m_maskedFunctions, Lumadex::FuncIdSet{Lumadex::FuncId(SceneDimmer)});
    EXPECT_TRUE(scene_->m_lookChanged);
}

TEST_F(PlayBackSceneTest, TheFaderFeedbackNeedsIntensity)
{
    for (unsigned const kind : {1u, 2u}) {
        // The look is the same in both rounds and contains dimmer values each time, so the scene's
        // kind alone decides: bit 0x100 is set for kind 1 and not for kind 2.
        Build(0, [&](Lumadex::Scene& scene) { scene.kind = Lumadex::Kind(kind); });
        scene_->RefreshFeedback();
        EXPECT_EQ(bool(scene_->m_feedbackFlags & 0x100), kind == 1u);
    }
}

} // namespace
