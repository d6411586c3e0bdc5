/*
 * Calls key handlers directly, without a key mapper, and checks which messages each call posts.
 * The fixture keeps the held keys in a vector inside a shared-memory segment, since that is the
 * type the handlers take. A test fills it with Hold, calls one event method and compares the
 * result of Posts with the expected sequence. Posts hands out what has gathered since its last
 * call, so a test can drop the posts of a preparing step before the step it checks. The last test
 * does without the fixture, because it needs a process in which no application exists.
 */
#include "system/keyinput/keyhandler.h"
#include "testsupport/system/KeyMapperSandbox.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using testsupport::Functional;
using Post = testsupport::Posted;

// Members are built in the order they are declared, and some lean on that: memory opens the name
// that segment gives, and posts is built from app. Destruction runs backwards, so the mapping goes
// before the segment object that named it.
class KeyHandlerTest : public testing::Test {
protected:
    // create_only makes the segment anew and throws if the name is already taken. The vector is
    // constructed inside the segment with the segment's own allocator, so its elements lie in
    // shared memory too. held is just a reference to it; nothing here has to delete the vector.
    KeyHandlerTest()
        : memory(boost::interprocess::create_only, segment.Name().c_str(), 65536),
          held(*memory.construct<KeyIdVector>("held")(memory.get_segment_manager()))
    {}

    std::vector<Post> Posts() { return posts.Take(); }

    // Replaces the held keys and keeps the order given, which stands for the order of pressing;
    // the expected posts depend on it.
    void Hold(std::vector<KeyId> const& keys)
    {
        held.clear();
        for (KeyId const& key : keys)
            held.push_back(key);
    }

    testsupport::ScopedKeyPanelSettings settings;
    testsupport::TestApplication app{L"keys", 0, nullptr, ConsoleTest};
    testsupport::ScopedKeySegment segment;
    boost::interprocess::managed_shared_memory memory;
    KeyIdVector& held;
    testsupport::PostLog posts{app};
};

// Without a master the key carries NoKeyInstance, which reaches a post as 0xFFFF unless the
// handler or the posting replaces it.
KeyId Key(int code, unsigned int master = NoKeyInstance)
{
    return KeyId{code, master};
}

TEST_F(KeyHandlerTest, FunctionHandlersPostOnePerEvent)
{
    using Event = void (KeyHandler::*)(KeyIdVector const&, KeyId);
    struct Case {
        // A factory instead of an object, so that each case starts with a fresh handler; the loop
        // below takes ownership of it.
        std::function<KeyHandler*()> make;
        // A pointer to the base class's member still calls the override of the handler that was
        // made.
        Event event;
        std::vector<std::uint32_t> fids; // posted for the key's master
    } const cases[] = {
        {[] { return new SimpleFID(FID_TOKEN_ZERO, FID_INVALID); }, &KeyHandler::OnFire, {FID_TOKEN_ZERO}},
        // No double function: the double press fires again.
        {[] { return new SimpleFID(FID_TOKEN_ZERO, FID_INVALID); }, &KeyHandler::OnFireDouble, {FID_TOKEN_ZERO}},
        {[] { return new SimpleFID(FID_TOKEN_GROUP, FID_TOKEN_GROUP_DOUBLE); },
         &KeyHandler::OnFireDouble,
         {FID_TOKEN_GROUP_DOUBLE}},
        {[] { return new SimpleFID(FID_TOKEN_ZERO, FID_INVALID); }, &KeyHandler::OnPress, {}},
        {[] { return new SimpleFID(FID_TOKEN_ZERO, FID_INVALID); }, &KeyHandler::OnFireRepeat, {}},
        {[] { return new SimpleFID(FID_TOKEN_ZERO, FID_INVALID); }, &KeyHandler::OnRelease, {}},
        {[] { return new RepeatFID(FID_VISUAL_CURSOR_UP); }, &KeyHandler::OnFireRepeat, {FID_VISUAL_CURSOR_UP}},
        {[] { return new RepeatFID(FID_VISUAL_CURSOR_UP); }, &KeyHandler::OnFire, {FID_VISUAL_CURSOR_UP}},
        {[] { return new ToggleFID(FID_SHELL_FAN_DOWN, FID_SHELL_FAN_UP); },
         &KeyHandler::OnPress,
         {FID_SHELL_FAN_DOWN}},
        {[] { return new ToggleFID(FID_SHELL_FAN_DOWN, FID_SHELL_FAN_UP); }, &KeyHandler::OnFire, {}},
        {[] { return new ToggleFID(FID_SHELL_FAN_DOWN, FID_SHELL_FAN_UP); },
         &KeyHandler::OnRelease,
         {FID_SHELL_FAN_UP}},
        {[] { return new ToggleFID(FID_SHELL_OPEN_DOWN, FID_TOKEN_OPEN, FID_SHELL_OPEN_UP); },
         &KeyHandler::OnFire,
         {FID_TOKEN_OPEN}},
    };
    for (Case const& c : cases) {
        std::unique_ptr<KeyHandler> const handler(c.make());
        (handler.get()->*c.event)(held, Key(PHYS_FP_1, 7));
        std::vector<Post> expected;
        // The two-way split is enough for the functions in this table: FID_TOKEN_ZERO is 229, so
        // it is at or above 222 and goes to Focus_Window. Functions for Critical or Launcher would
        // need more, see the next test.
        for (std::uint32_t fid : c.fids)
            expected.push_back(Functional(fid < 47 || fid >= 222 ? Focus_Window : Desktop, fid, 7));
        EXPECT_EQ(Posts(), expected) << (c.fids.empty() ? 0 : c.fids[0]);
    }
}

// Targets by function-id range; window openings carry 0; playback functions
// from a key with no master go to the main playback.
TEST_F(KeyHandlerTest, PostRoutesAndNormalises)
{
    // The plain numbers sit on the edges of the ranges: 46 goes to Focus_Window and 47 to Desktop,
    // 221 to Desktop and 222 to Focus_Window, 441 to Critical, 442 to Focus_Window, 443 to
    // Launcher. A missing master also becomes 0 for functions 304 and 306, but not for 305 between
    // them, so that rule does not follow a range.
    struct Case {
        std::uint32_t fid;
        std::uint32_t master;
        Post posted;
    } const cases[] = {
        {FID_PLAYBACK_GO, 0xFFFF, Functional(Critical, 391, 0)},
        {FID_PLAYBACK_GO, 5, Functional(Critical, 391, 5)},
        {FID_TOKEN_ZERO, 0xFFFF, Functional(Focus_Window, 229, 0xFFFF)},
        {FID_OPEN_GROUP, 0xFFFF, Functional(Desktop, 146, 0xFFFF, 0)},
        {188, 2, Functional(Desktop, 188, 2, 0)},
        {FID_OPEN_DMXMONITOR, 2, Functional(Desktop, 161, 2, 0)},
        {FID_TOKEN_UNATTACH, 0xFFFF, Functional(Focus_Window, 304, 0)},
        {FID_TOKEN_GOTO, 0xFFFF, Functional(Focus_Window, 306, 0)},
        {FID_TOKEN_ATTACH, 0xFFFF, Functional(Focus_Window, 305, 0xFFFF)},
        {FID_VISUAL_CURSOR_LEFT, 1, Functional(Focus_Window, 2, 1)},
        {46, 1, Functional(Focus_Window, 46, 1)},
        {47, 1, Functional(Desktop, 47, 1)},
        {FID_SHELL_RELEASE_KEYS, 1, Functional(Desktop, 220, 1)},
        {221, 1, Functional(Desktop, 221, 1)},
        {222, 1, Functional(Focus_Window, 222, 1)},
        {384, 1, Functional(Focus_Window, 384, 1)},
        {FID_PLAYBACK_MASTER_BACK_UP, 0xFFFF, Functional(Critical, 441, 0)},
        {442, 1, Functional(Focus_Window, 442, 1)},
        {FID_LAUNCHER_WORKLIGHT_TOGGLE, 1, Functional(Launcher, 443, 1)},
        {FID_LAUNCHER_OPENCOLOUR_CALIBRATE, 1, Functional(Launcher, 450, 1)},
        {451, 1, Functional(Focus_Window, 451, 1)},
        {FID_USER_KEY_MODE, 1, Functional(Focus_Window, 479, 1)},
    };
    for (Case const& c : cases) {
        // The cast lets the table use ids by number as well as by name. FID_INVALID means there is
        // no double function, which plays no part in a single fire.
        SimpleFID handler(static_cast<FID>(c.fid), FID_INVALID);
        handler.OnFire(held, Key(PHYS_FP_2, c.master));
        EXPECT_THAT(Posts(), ElementsAre(c.posted)) << c.fid;
    }
}

TEST_F(KeyHandlerTest, ChooseCollectsHeldChooseMastersAndTheKeysOwn)
{
    // One object serves the whole test, because the action remembers the master it chose last and
    // later flags depend on it.
    ChooseAction choose;

    // No choose key held and no master: nothing.
    choose.OnFire(held, Key(PHYS_FP_CHOOSE));
    EXPECT_THAT(Posts(), IsEmpty());

    // One master: flag 1 every time.
    for (int i = 0; i < 2; ++i) {
        choose.OnFire(held, Key(PHYS_FP_CHOOSE, 4));
        EXPECT_THAT(Posts(), ElementsAre(Functional(Focus_Window, FID_TOKEN_CHOOSE, 4, 1)));
    }

    struct Case {
        std::uint32_t lastChosen; // made so by a fire on that master alone
        std::uint32_t nowChosen;
        // With several masters the flag depends on the last choice. Last chosen 2 is among the
        // held 2 and 5, so both posts carry 0; last chosen 7 is not, so the first post, for 5,
        // carries 1. Master 2 is posted last in both cases and is then the last chosen.
        std::vector<Post> posts;
    } const cases[] = {
        {2, 2, {Functional(Focus_Window, FID_TOKEN_CHOOSE, 5, 0), Functional(Focus_Window, FID_TOKEN_CHOOSE, 2, 0)}},
        {7, 2, {Functional(Focus_Window, FID_TOKEN_CHOOSE, 5, 1), Functional(Focus_Window, FID_TOKEN_CHOOSE, 2, 0)}},
    };
    for (Case const& c : cases) {
        held.clear();
        // With nothing held, the key's own master is the sole one, so this fire sets the last
        // chosen master whatever the previous case left behind.
        choose.OnFire(held, Key(PHYS_FP_CHOOSE, c.lastChosen));
        Posts();
        // Choose keys of masters 2 and 5, a virtual master and one without;
        // another key with a master does not count.
        Hold({Key(PHYS_FP_CHOOSE, 2), Key(PHYS_FP_CHOOSE, 0xF003), Key(PHYS_FP_PLAY, 9), Key(PHYS_FP_CHOOSE, 5),
              Key(PHYS_FP_CHOOSE)});
        // This key has no master of its own, so the posts can come from the held choose keys
        // alone.
        choose.OnFire(held, Key(PHYS_KEYB_1));
        EXPECT_EQ(Posts(), c.posts) << c.lastChosen;
        EXPECT_EQ(choose.GetLastChosen(), c.nowChosen);
    }

    // Double: the key's own master only, never a missing or virtual one.
    choose.OnFireDouble(held, Key(PHYS_FP_CHOOSE, 0xF003));
    choose.OnFireDouble(held, Key(PHYS_FP_CHOOSE));
    choose.OnFireDouble(held, Key(PHYS_FP_CHOOSE, 6));
    // Press and release: a key without a master acts on the main playback.
    choose.OnPress(held, Key(PHYS_FP_CHOOSE));
    choose.OnRelease(held, Key(PHYS_FP_CHOOSE, 6));
    // Choose keys of masters 2 and 5 are still held here, yet they add nothing: three double
    // presses give one post, for master 6.
    EXPECT_THAT(Posts(), ElementsAre(Functional(Focus_Window, FID_TOKEN_CHOOSE_DOUBLE, 6),
                                     Functional(Critical, FID_PLAYBACK_CHOOSE_DOWN, 0),
                                     Functional(Critical, FID_PLAYBACK_CHOOSE_UP, 6)));
}

TEST_F(KeyHandlerTest, UnattachHeldPlaybackAndMainPlayback)
{
    Hold({Key(PHYS_FP_CHOOSE, 2), Key(PHYS_FP_CHOOSE, 0xF003), Key(PHYS_FP_PLAY, 9), Key(PHYS_FP_CHOOSE, 5),
          Key(PHYS_FP_CHOOSE)});

    // Unattach: the held choose keys' real masters, 100 ms apart, then the key's.
    UnAttachChooseAction unattach;
    // The pauses happen inside OnFire, so the call itself blocks for them; a steady clock is not
    // moved by changes of the system time.
    auto const start = std::chrono::steady_clock::now();
    unattach.OnFire(held, Key(PHYS_FP_CHOOSE, 7));
    // Three posts have two gaps of 100 ms between them, which gives 200. There is no upper limit,
    // as a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_THAT(Posts(), ElementsAre(Functional(Focus_Window, FID_TOKEN_UNATTACH, 2),
                                     Functional(Focus_Window, FID_TOKEN_UNATTACH, 5),
                                     Functional(Focus_Window, FID_TOKEN_UNATTACH, 7)));

    // Held playback: every held key with a master, virtual ones too.
    HeldPlaybackAction go(FID_PLAYBACK_GO);
    go.OnFire(held, Key(PHYS_FP_MAINGO, 3));
    EXPECT_THAT(Posts(),
                ElementsAre(Functional(Critical, FID_PLAYBACK_GO, 2), Functional(Critical, FID_PLAYBACK_GO, 0xF003),
                            Functional(Critical, FID_PLAYBACK_GO, 9), Functional(Critical, FID_PLAYBACK_GO, 5)));
    // The one held key has no master, so the action falls back to the main playback, 0, and not to
    // master 3 of the key that was pressed. A double press acts like a single one.
    Hold({Key(PHYS_FP_WEX)});
    go.OnFire(held, Key(PHYS_FP_MAINGO, 3));
    go.OnFireDouble(held, Key(PHYS_FP_MAINGO, 3));
    EXPECT_THAT(Posts(),
                ElementsAre(Functional(Critical, FID_PLAYBACK_GO, 0), Functional(Critical, FID_PLAYBACK_GO, 0)));

    // Main playback: master 0 whatever the key's.
    MainPlaybackAction main(FID_PLAYBACK_HALTBACK);
    main.OnFire(held, Key(PHYS_FP_MAINHALT, 4));
    main.OnPress(held, Key(PHYS_FP_MAINHALT, 4));
    EXPECT_THAT(Posts(), ElementsAre(Functional(Critical, FID_PLAYBACK_HALTBACK, 0)));
}

TEST_F(KeyHandlerTest, QuicknameAndWheelButtons)
{
    QuicknameFIDAction quickname;
    quickname.OnFire(held, Key(PHYS_FP_SET, 3));
    // The handler looks at the setting when it fires: the same object posted FID_TOKEN_SET before
    // this line and posts the quickname after it. The two halves of the setting are 16 bits each,
    // here 3 above and 7 below.
    settings.quickname = (3u << 16) | 7;
    quickname.OnFire(held, Key(PHYS_FP_SET, 3));
    EXPECT_THAT(Posts(),
                ElementsAre(Functional(Focus_Window, FID_TOKEN_SET, 3), Post{Desktop, Gut::MID_QUICKNAME, 3, 7}));

    // Press and release differ in bit 24 of the last value: (1 << 24) | 7 on the press, a plain 7
    // on the release. The two fires in between post nothing.
    WheelButtonHandler jog(10, 7);
    jog.OnPress(held, Key(PHYS_FP_JOG_RIGHT));
    jog.OnFire(held, Key(PHYS_FP_JOG_RIGHT));
    jog.OnFireDouble(held, Key(PHYS_FP_JOG_RIGHT));
    jog.OnRelease(held, Key(PHYS_FP_JOG_RIGHT));
    EXPECT_THAT(Posts(), ElementsAre(Post{Focus_Window, Gut::MID_WHEEL_BUTTON, 10, (1u << 24) | 7},
                                     Post{Focus_Window, Gut::MID_WHEEL_BUTTON, 10, 7}));
}

TEST_F(KeyHandlerTest, LogHandlerTracesHeldKeysAndTheKey)
{
    testsupport::ScopedLogRecorder recorder;
    testsupport::ScopedLogMask mask(KeyHandlerLogContext().GetFullName(), Os::Log::All);
    LogHandler log;
    // Held keys come first in the logged text and the key of the event last, so the order of the
    // names tells them apart.
    Hold({Key(PHYS_FP_CHOOSE, 1)});
    log.OnPress(held, Key(PHYS_FP_MAINGO));
    log.OnFireRepeat(held, Key(PHYS_FP_MAINGO));
    EXPECT_THAT(recorder->Texts(),
                ElementsAre("OnPress  PHYS_FP_CHOOSE PHYS_FP_MAINGO", "OnFireRepeat  PHYS_FP_CHOOSE PHYS_FP_MAINGO"));
    EXPECT_THAT(Posts(), IsEmpty());
}

TEST(KeyHandlerPostTest, RefusedPostIsLoggedAsAnError)
{
    // The fixture's application would accept the post, so this is a plain TEST, and it stops here
    // if an application is still there.
    ASSERT_FALSE(GutApplication::Is());
    testsupport::ScopedLogRecorder recorder;
    SimpleFID handler(FID_TOKEN_ZERO, FID_INVALID);
    testsupport::ScopedKeySegment segment;
    boost::interprocess::managed_shared_memory memory(boost::interprocess::create_only, segment.Name().c_str(), 4096);
    // The vector object itself is on the stack here, and just its elements would come from the
    // segment. It has to be declared after memory so that it is destroyed first.
    KeyIdVector held(memory.get_segment_manager());
    handler.OnFire(held, Key(PHYS_FP_0));
    std::vector<testsupport::LogRecord> const records = recorder->Records();
    // ASSERT, because the checks below read the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Failed to post FID_TOKEN_ZERO");
    EXPECT_EQ(records[0].severity, Os::Log::Error);
}

} // namespace
