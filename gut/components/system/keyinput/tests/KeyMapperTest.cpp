/*
 * Tests the key mapper: how it turns presses and releases into handler events, picks a chord from
 * the held modifiers, and keeps its held keys in shared memory. Recording handlers write each
 * event into an EventLog as a line of text, and a test sends keys, moves the manual clock and
 * compares the lines. MapKey returns after the handlers have run, so the log can be read straight
 * after a call, although the handlers run on the mapper's thread. The later tests leave the
 * fixture to use the real timer, the message mapper, and several processes sharing one segment.
 */
#include "system/keyinput/keymapper.h"
#include "system/keyinput/keyhandler.h"
#include "system/keyinput/messagemapper.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/KeyMapperSandbox.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedMessageMapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using KeyMapperMod = KeyMapper::KeyModifier;

// Events of every recording handler of a test, in the order they came, as
// "<handler>.<event> <key>[/<held keys>]".
class EventLog {
public:
    // Called on the mapper's thread while the test reads on its own, hence the lock. It is
    // released on return, before a handler's hook runs, so the events that a hook causes can be
    // added.
    void Add(std::string event)
    {
        qor::checked_lock lock(m_lock);
        m_events.push_back(std::move(event));
        m_threads.push_back(std::this_thread::get_id());
    }
    // Empties the log, so each call gives the events since the last one. The thread ids stay.
    std::vector<std::string> Take()
    {
        qor::checked_lock lock(m_lock);
        std::vector<std::string> events;
        events.swap(m_events);
        return events;
    }
    // Ids for all events since the log was made, whether or not Take has removed their text, so a
    // thread check at the end of a test covers everything before it.
    std::vector<std::thread::id> Threads() const
    {
        qor::checked_lock lock(m_lock);
        return m_threads;
    }

private:
    // mutable, because the const Threads has to lock it too.
    mutable qor::checked_mutex m_lock;
    std::vector<std::string> m_events GUT_GUARDED_BY(m_lock);
    std::vector<std::thread::id> m_threads;
};

std::string Short(int code)
{
    // Searching from position 5 passes over the underscore of PHYS_. PHYS_FP_1 has its next one at
    // 7 and gives 1; PHYS_KEYB_A has it at 9 and gives A. A panel key and a keyboard key with the
    // same ending look alike in the log.
    std::string const name = PhysName(code).toStdString();
    return name.substr(name.find('_', 5) + 1);
}

// Handler that notes each event and can then run a hook, which lets a test act from inside a
// handler. It keeps a reference to the log, so the log has to live longer.
class RecordingHandler : public KeyHandler {
public:
    RecordingHandler(EventLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}

    void OnPress(KeyIdVector const& held, KeyId key) override { Record("OnPress", held, key); }
    void OnFire(KeyIdVector const& held, KeyId key) override { Record("OnFire", held, key); }
    void OnFireDouble(KeyIdVector const& held, KeyId key) override { Record("OnFireDouble", held, key); }
    void OnFireRepeat(KeyIdVector const& held, KeyId key) override { Record("OnFireRepeat", held, key); }
    void OnRelease(KeyIdVector const& held, KeyId key) override
    {
        Record("OnRelease", held, key);
        if (onRelease)
            onRelease();
    }

    std::function<void()> onPress;
    std::function<void()> onRelease;

private:
    void Record(char const* event, KeyIdVector const& held, KeyId key)
    {
        std::string text = m_name + "." + event + " " + Short(key.code);
        // The held list is written as the mapper passes it. A key is not in it during its own
        // press, first fire and release, but is during a repeat: "one.OnPress 1" against
        // "one.OnFireRepeat 1 / 1".
        if (!held.empty()) {
            text += " /";
            for (KeyId const& down : held)
                text.append(" ").append(Short(down.code));
        }
        // Added before the hook, so the press stands in the log ahead of whatever the hook sets
        // off.
        m_log.Add(text);
        if (std::string(event) == "OnPress" && onPress)
            onPress();
    }

    EventLog& m_log;
    std::string m_name;
};

// The mapper is declared last and so destroyed first, while the handlers, the log and the clock it
// uses still exist.
class KeyMapperTest : public testing::Test {
protected:
    void SetUp() override { mapper = std::make_unique<KeyMapper>(segment.Name(), &clock); }

    RecordingHandler* Handler(std::string const& name)
    {
        // The vector may move its elements as it grows, but these are pointers; the handler stays
        // where it is and the returned pointer remains good until the test ends.
        handlers.push_back(std::make_unique<RecordingHandler>(log, name));
        return handlers.back().get();
    }
    void On(int code, KeyHandler* handler, KeyMapper::KeyModifiers modifiers = {})
    {
        // Registered without an instance, so the same handler serves presses of this key with a
        // master and without.
        mapper->AddHandler(modifiers, KeyId{code, NoKeyInstance}, handler);
    }
    bool Press(int code, unsigned int instance = NoKeyInstance) { return mapper->MapKey(code, instance, KeyPress); }
    bool Release(int code, unsigned int instance = NoKeyInstance) { return mapper->MapKey(code, instance, KeyRelease); }

    testsupport::ScopedQtCore core;
    testsupport::ScopedKeyPanelSettings settings;
    testsupport::ScopedKeySegment segment;
    testsupport::ManualKeyClock clock;
    EventLog log;
    std::vector<std::unique_ptr<RecordingHandler>> handlers;
    std::unique_ptr<KeyMapper> mapper;
};

TEST_F(KeyMapperTest, PressFiresThenRepeatsAfterTheHoldOffUntilTheRelease)
{
    On(PHYS_FP_1, Handler("one"));
    EXPECT_TRUE(Press(PHYS_FP_1));
    EXPECT_THAT(log.Take(), ElementsAre("one.OnPress 1", "one.OnFire 1"));
    // The first wait is the hold-off and the later ones are the repeat interval, see the 100
    // below.
    EXPECT_EQ(clock.LastStart(), 500u);

    // One millisecond short of the hold-off, then exactly on it, to pin the moment of the first
    // repeat.
    clock.Advance(499);
    EXPECT_THAT(log.Take(), IsEmpty());
    clock.Advance(1);
    EXPECT_THAT(log.Take(), ElementsAre("one.OnFireRepeat 1 / 1"));
    EXPECT_EQ(clock.LastStart(), 100u);
    // Three intervals of 100 ms give three repeats.
    clock.Advance(300);
    EXPECT_EQ(log.Take().size(), 3u);

    EXPECT_TRUE(Release(PHYS_FP_1));
    EXPECT_THAT(log.Take(), ElementsAre("one.OnRelease 1"));
    EXPECT_FALSE(clock.IsArmed());
    clock.Advance(1000);
    EXPECT_THAT(log.Take(), IsEmpty());

    // Handlers, the repeat included, run on the mapper's thread.
    for (std::thread::id id : log.Threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(KeyMapperTest, RepeatCountFollowsHoldOffAndInterval)
{
    // Both ends count: with 50 and 50 over 1000 ms the repeats come at 50, 100 and so on up to
    // 1000, which makes 20.
    struct Case {
        unsigned int holdOff;
        unsigned int interval;
        unsigned int advance;
        std::size_t repeats;
    } const cases[] = {
        {0, 100, 5000, 0},  // no hold-off: no repeat
        {500, 0, 5000, 1},  // no interval: one repeat, after the hold-off
        {500, 100, 999, 5}, // 500, 600, 700, 800, 900
        {50, 50, 1000, 20},
    };
    RecordingHandler* const handler = Handler("h");
    On(PHYS_FP_2, handler);
    for (Case const& c : cases) {
        // Changed while the mapper exists: it takes the times in force at the press, not those
        // from when it was made.
        settings.holdOffTime = c.holdOff;
        settings.repeatInterval = c.interval;
        Press(PHYS_FP_2);
        // Drops the press and the first fire, so that what is counted below is repeats alone.
        log.Take();
        clock.Advance(c.advance);
        EXPECT_EQ(log.Take().size(), c.repeats) << c.holdOff << "/" << c.interval;
        Release(PHYS_FP_2);
        clock.Advance(1000);
        log.Take();
    }
}

// Any event of any key ends a repeat for good, ignored or not.
TEST_F(KeyMapperTest, EveryOtherEventStopsTheRepeat)
{
    On(PHYS_FP_3, Handler("three"));
    On(PHYS_FP_4, Handler("four"));
    // The last entry is an action that is neither press nor release. It calls no handler and
    // MapKey still returns true, yet it ends the repeat like the others.
    std::function<void()> const events[] = {
        [&] { EXPECT_FALSE(Press(PHYS_KEYB_A)); },  // ignored: short-cuts are off
        [&] { EXPECT_TRUE(Press(PHYS_FP_FULL)); },  // no handler
        [&] { EXPECT_TRUE(Press(PHYS_FP_WEX)); },   // a modifier
        [&] { EXPECT_FALSE(Release(PHYS_FP_AT)); }, // not held
        [&] { EXPECT_TRUE(mapper->MapKey(PHYS_FP_5, NoKeyInstance, static_cast<KeyAction>(7))); },
    };
    for (auto const& event : events) {
        Press(PHYS_FP_3);
        log.Take();
        event();
        // Four times the hold-off. The empty log shows both that the repeat has stopped and that
        // the event itself called no handler.
        clock.Advance(2000);
        EXPECT_THAT(log.Take(), IsEmpty());
        // Lets go of key 3 and of whatever the event pressed, so the next round can press key 3
        // again; a second press of a held key would be ignored.
        mapper->ClearHeld();
        log.Take();
    }

    // A second chord that fires starts a repeat of its own.
    Press(PHYS_FP_3);
    // Key 3 is still down but has lost its repeat to key 4, and after the hold-off key 4 alone
    // repeats.
    Press(PHYS_FP_4);
    log.Take();
    clock.Advance(500);
    EXPECT_THAT(log.Take(), ElementsAre("four.OnFireRepeat 4 / 3 4"));
}

TEST_F(KeyMapperTest, DoublePressByHandlerCodeInstanceAndTime)
{
    // The settings give 254 ms.
    struct Case {
        unsigned int first;
        unsigned int second;
        std::uint32_t gap;
        bool isDouble;
    } const cases[] = {
        {NoKeyInstance, NoKeyInstance, 100, true},
        {NoKeyInstance, NoKeyInstance, 254, true},
        {NoKeyInstance, NoKeyInstance, 255, false},
        {3, NoKeyInstance, 10, true},
        {NoKeyInstance, 3, 10, true},
        {3, 3, 10, true},
        {3, 4, 10, false},
    };
    On(PHYS_FP_MAINGO, Handler("go"));
    for (Case const& c : cases) {
        // Far beyond the limit, so the last press of one case cannot pair with the first press of
        // the next.
        clock.Advance(10000);
        Press(PHYS_FP_MAINGO, c.first);
        Release(PHYS_FP_MAINGO, c.first);
        log.Take();
        // The clock stands still between press and release, so the gap is the same whether it is
        // measured from the first press or from its release.
        clock.Advance(c.gap);
        Press(PHYS_FP_MAINGO, c.second);
        Release(PHYS_FP_MAINGO, c.second);
        // Entry 0 is OnPress and entry 1 the fire, which is the one that tells a double press from
        // a single one.
        EXPECT_EQ(log.Take()[1], c.isDouble ? "go.OnFireDouble MAINGO" : "go.OnFire MAINGO")
            << c.first << " " << c.second << " " << c.gap;
    }

    // A third quick press is again a double; another key's handler breaks the run.
    On(PHYS_FP_MAINHALT, Handler("halt"));
    clock.Advance(10000);
    for (int i = 0; i < 3; ++i) {
        Press(PHYS_FP_MAINGO);
        Release(PHYS_FP_MAINGO);
    }
    // No time passes in this run, so it is the other handler's fire alone that makes the last
    // press a single one.
    Press(PHYS_FP_MAINHALT);
    Release(PHYS_FP_MAINHALT);
    Press(PHYS_FP_MAINGO);
    EXPECT_THAT(log.Take(), ElementsAre("go.OnPress MAINGO", "go.OnFire MAINGO", "go.OnRelease MAINGO",
                                        "go.OnPress MAINGO", "go.OnFireDouble MAINGO", "go.OnRelease MAINGO",
                                        "go.OnPress MAINGO", "go.OnFireDouble MAINGO", "go.OnRelease MAINGO",
                                        "halt.OnPress MAINHALT", "halt.OnFire MAINHALT", "halt.OnRelease MAINHALT",
                                        "go.OnPress MAINGO", "go.OnFire MAINGO"));
}

// The newest modifiers survive longest: the oldest is dropped first.
TEST_F(KeyMapperTest, FallbackDropsTheOldestModifiersFirst)
{
    testsupport::ScopedLogRecorder recorder;
    testsupport::ScopedLogMask mask(KeyMapperLogContext().GetFullName(), Os::Log::All);
    // Handlers for one modifier each, none for the pair: with WEX and OPEN both held the mapper
    // has to give up at least one.
    On(PHYS_FP_6, Handler("open"), KeyMapperMod::HELD_OPEN);
    On(PHYS_FP_7, Handler("open7"), KeyMapperMod::HELD_OPEN);
    On(PHYS_FP_7, Handler("wex7"), KeyMapperMod::HELD_WEX);
    On(PHYS_FP_8, Handler("open8"), KeyMapperMod::HELD_OPEN);
    On(PHYS_FP_8, Handler("plain8"));

    Press(PHYS_FP_WEX);
    Press(PHYS_FP_OPEN);
    // WEX was pressed first, so it is dropped first. What is left is OPEN, and that chord exists.
    Press(PHYS_FP_6);
    EXPECT_THAT(log.Take(), ElementsAre("open.OnPress 6 / WEX OPEN", "open.OnFire 6 / WEX OPEN"));
    std::vector<std::string> const texts = recorder->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "handler found by ignoring 1 modifier(s) and using modifier(s): HELD_OPEN"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Modifiers: HELD_WEX, HELD_OPEN"), texts.end());
    mapper->ClearHeld();
    log.Take();

    // OPEN first: dropping it leaves WEX, so the OPEN chord is never tried.
    Press(PHYS_FP_OPEN);
    Press(PHYS_FP_WEX);
    Press(PHYS_FP_7);
    // WEX alone has no row for this key, so WEX is dropped as well and the chord without modifiers
    // fires, although open8 is registered for one of the held modifiers.
    Press(PHYS_FP_8);
    EXPECT_THAT(log.Take(), ElementsAre("wex7.OnPress 7 / OPEN WEX", "wex7.OnFire 7 / OPEN WEX",
                                        "plain8.OnPress 8 / OPEN WEX 7", "plain8.OnFire 8 / OPEN WEX 7"));
}

TEST_F(KeyMapperTest, DualPurposeKeyFiresOnReleaseUnlessItsModifierWasUsed)
{
    // A key becomes dual-purpose by having a handler while also being a modifier: its press cannot
    // fire at once, since it may be the start of a chord.
    On(PHYS_FP_OPEN, Handler("open"));
    On(PHYS_FP_9, Handler("view"), KeyMapperMod::HELD_OPEN);
    On(PHYS_FP_FULL, Handler("full"));

    // Alone: held on press, fired on release; no repeat starts.
    Press(PHYS_FP_OPEN);
    // The fire is still pending, so there is nothing yet to repeat.
    EXPECT_FALSE(clock.IsArmed());
    Release(PHYS_FP_OPEN);
    EXPECT_THAT(log.Take(), ElementsAre("open.OnPress OPEN", "open.OnFire OPEN", "open.OnRelease OPEN"));

    // A chord that uses its modifier cancels the trigger.
    Press(PHYS_FP_OPEN);
    Press(PHYS_FP_9);
    Release(PHYS_FP_9);
    Release(PHYS_FP_OPEN);
    EXPECT_THAT(log.Take(), ElementsAre("open.OnPress OPEN", "view.OnPress 9 / OPEN", "view.OnFire 9 / OPEN",
                                        "view.OnRelease 9 / OPEN", "open.OnRelease OPEN"));

    // A chord found by ignoring the modifier leaves the trigger standing.
    Press(PHYS_FP_OPEN);
    Press(PHYS_FP_FULL);
    Release(PHYS_FP_FULL);
    Release(PHYS_FP_OPEN);
    // The clock has not moved since the first block, yet this is a plain OnFire and not a double
    // press, because other handlers have fired in between.
    EXPECT_THAT(log.Take(), ElementsAre("open.OnPress OPEN", "full.OnPress FULL / OPEN", "full.OnFire FULL / OPEN",
                                        "full.OnRelease FULL / OPEN", "open.OnFire OPEN", "open.OnRelease OPEN"));

    // Asking whether its modifier is held, with the clear flag, cancels it too.
    Press(PHYS_FP_OPEN);
    // Without the clear flag the question changes nothing; the call after it, with the flag, takes
    // the trigger away.
    EXPECT_TRUE(mapper->IsHeld(KeyMapperMod::HELD_OPEN, false));
    EXPECT_TRUE(mapper->IsHeld(KeyMapperMod::HELD_OPEN, true));
    Release(PHYS_FP_OPEN);
    EXPECT_THAT(log.Take(), ElementsAre("open.OnPress OPEN", "open.OnRelease OPEN"));
    EXPECT_FALSE(mapper->IsHeld(KeyMapperMod::HELD_OPEN, false));
}

// MapKey tells whether the event was accepted, not whether a handler ran: no handler is registered
// in this test.
TEST_F(KeyMapperTest, HeldKeysAndModifiers)
{
    EXPECT_TRUE(Press(PHYS_FP_PLAY, 3));
    // A held key is known by code and instance together. The same pair again is ignored, while
    // instance 4 of the same code is a key of its own.
    EXPECT_FALSE(Press(PHYS_FP_PLAY, 3));
    EXPECT_TRUE(Press(PHYS_FP_PLAY, 4));
    EXPECT_FALSE(Release(PHYS_FP_PAUSE, 3));
    EXPECT_TRUE(Release(PHYS_FP_PLAY, 3));
    EXPECT_FALSE(Release(PHYS_FP_PLAY, 3));
    EXPECT_TRUE(Release(PHYS_FP_PLAY, 4));

    // Two keys of one modifier: it stays until both are up.
    settings.keyboardShortcuts = true;
    // Both keys stand for HELD_WEX, so the modifier has to be worked out from all held keys and
    // not switched off by the first release.
    Press(PHYS_FP_WEX);
    Press(PHYS_KEYB_CTRL);
    Release(PHYS_FP_WEX);
    EXPECT_TRUE(mapper->IsHeld(KeyMapperMod::HELD_WEX, false));
    Release(PHYS_KEYB_CTRL);
    EXPECT_FALSE(mapper->IsHeld(KeyMapperMod::HELD_WEX, false));

    // IsHeld tests one exact flag.
    Press(PHYS_FP_WEX);
    Press(PHYS_FP_OPEN);
    // 0x2 | 0x8 is 0xA, a value with two bits set. It is not a single flag, so the answer is false
    // without asking whether its parts are held.
    EXPECT_FALSE(mapper->IsHeld(static_cast<KeyMapperMod>(0x2 | 0x8), false));
    EXPECT_TRUE(mapper->IsHeld(KeyMapperMod::HELD_OPEN, false));
}

TEST_F(KeyMapperTest, KeyboardFilterWhileShortcutsAreOff)
{
    struct Case {
        int code;
        bool mapped;
    } const cases[] = {
        {PHYS_KEYB_A, false},   {PHYS_KEYB_F1, false},       {PHYS_KEYB_TILDE, false}, {PHYS_KEYB_5, true},
        {PHYS_KEYB_0, true},    {PHYS_KEYB_ENTER, true},     {PHYS_KEYB_INSERT, true}, {PHYS_KEYB_MINUS, true},
        {PHYS_KEYB_PLUS, true}, {PHYS_KEYB_BACKSPACE, true}, {PHYS_FP_1, true},        {PHYS_FP_END, true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Press(c.code), c.mapped) << Short(c.code);
        // An ignored press does not enter the held keys, so its release has nothing to release and
        // returns false as well.
        EXPECT_EQ(Release(c.code), c.mapped) << Short(c.code);
    }

    // A key that went down while short-cuts were on is still released.
    settings.keyboardShortcuts = true;
    EXPECT_TRUE(Press(PHYS_KEYB_A));
    settings.keyboardShortcuts = false;
    // The filter must not stop this release, or the key would stay held until something cleared
    // it. The next press is filtered as usual.
    EXPECT_TRUE(Release(PHYS_KEYB_A));
    EXPECT_FALSE(Press(PHYS_KEYB_A));
}

TEST_F(KeyMapperTest, ClearHeldReleasesInPressOrderFiringNoTrigger)
{
    mapper->ClearHeld();
    EXPECT_THAT(log.Take(), IsEmpty());

    On(PHYS_FP_OPEN, Handler("open"));
    On(PHYS_FP_1, Handler("one"));
    // Found without OPEN, so OPEN's trigger stays.
    On(PHYS_FP_2, Handler("two"));
    Press(PHYS_FP_1);
    Press(PHYS_FP_OPEN);
    Press(PHYS_FP_2, 7);
    log.Take();
    mapper->ClearHeld();
    // Each key leaves the held list before its own OnRelease runs, so the lists shrink from "OPEN
    // 2" to "2" to nothing. OPEN has no OnFire, though its trigger was still pending.
    EXPECT_THAT(log.Take(), ElementsAre("one.OnRelease 1 / OPEN 2", "open.OnRelease OPEN / 2", "two.OnRelease 2"));
    EXPECT_FALSE(mapper->IsHeld(KeyMapperMod::HELD_OPEN, false));
    // True just because the key is no longer held; pressing a held key returns false.
    EXPECT_TRUE(Press(PHYS_FP_1));
}

TEST_F(KeyMapperTest, RemovedOrReplacedHandlerIsNeverCalledAgain)
{
    RecordingHandler* const first = Handler("first");
    On(PHYS_FP_1, first);
    Press(PHYS_FP_1);
    // The key is down and repeating at this moment. Neither the repeat nor the later release may
    // reach the handler, which its owner could delete after removing it.
    mapper->RemoveHandler({}, KeyId{PHYS_FP_1, NoKeyInstance});
    clock.Advance(2000);
    Release(PHYS_FP_1);
    EXPECT_THAT(log.Take(), ElementsAre("first.OnPress 1", "first.OnFire 1"));

    // Replaced while repeating, and at the same chord: the newcomer's first
    // fire is no double press of the old one.
    On(PHYS_FP_1, first);
    Press(PHYS_FP_1);
    // The release goes to the handler registered at that time, so the second one gets an OnRelease
    // for a press it never saw.
    On(PHYS_FP_1, Handler("second"));
    clock.Advance(2000);
    Release(PHYS_FP_1);
    Press(PHYS_FP_1);
    EXPECT_THAT(log.Take(), ElementsAre("first.OnPress 1", "first.OnFire 1", "second.OnRelease 1", "second.OnPress 1",
                                        "second.OnFire 1"));
    Release(PHYS_FP_1);

    // A handler that takes its own chord off in OnPress is not fired.
    RecordingHandler* const self = Handler("self");
    // Runs on the mapper's thread, between OnPress and OnFire, so the mapper has to look again
    // after OnPress before it fires.
    self->onPress = [&] { mapper->RemoveHandler({}, KeyId{PHYS_FP_2, NoKeyInstance}); };
    On(PHYS_FP_2, self);
    log.Take();
    Press(PHYS_FP_2);
    clock.Advance(2000);
    Release(PHYS_FP_2);
    EXPECT_THAT(log.Take(), ElementsAre("self.OnPress 2"));
}

// A handler may map keys itself: the lock is recursive and the call runs at
// once on the mapper's thread.
TEST_F(KeyMapperTest, HandlerMayCallBackIntoTheMapper)
{
    RecordingHandler* const clear = Handler("clear");
    clear->onPress = [&] { mapper->ClearHeld(); };
    On(PHYS_FP_1, Handler("one"));
    On(PHYS_FP_CLEAR, clear);
    Press(PHYS_FP_1);
    // CLEAR is not in the held list during its own OnPress, so ClearHeld releases key 1 and not
    // CLEAR, and CLEAR still fires afterwards, now with nothing held.
    Press(PHYS_FP_CLEAR);
    EXPECT_THAT(log.Take(), ElementsAre("one.OnPress 1", "one.OnFire 1", "clear.OnPress CLEAR / 1", "one.OnRelease 1",
                                        "clear.OnFire CLEAR"));
}

// The mapper's own clock: a Qt timer on its thread, in real time.
TEST(KeyMapperQtTimerTest, RepeatsOnTheMappersThreadUntilTheRelease)
{
    testsupport::ScopedQtCore const core;
    testsupport::ScopedKeySegment segment;
    testsupport::ScopedKeyPanelSettings settings;
    settings.holdOffTime = 20;
    settings.repeatInterval = 10;
    EventLog log;
    RecordingHandler handler(log, "h");
    // Without a clock argument the mapper uses its own timer, so this test waits for real and its
    // times are kept short.
    KeyMapper mapper(segment.Name());
    mapper.AddHandler(KeyId{PHYS_FP_1, NoKeyInstance}, &handler);

    std::vector<std::string> events;
    // Counts in the collected events, since Take empties the log at each poll.
    auto repeats = [&] { return std::count(events.begin(), events.end(), "h.OnFireRepeat 1 / 1"); };
    ASSERT_TRUE(mapper.MapKey(PHYS_FP_1, NoKeyInstance, KeyPress));
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            for (std::string& event : log.Take())
                events.push_back(std::move(event));
            return repeats() >= 3;
        },
        5000, 5));
    ASSERT_TRUE(mapper.MapKey(PHYS_FP_1, NoKeyInstance, KeyRelease));
    // Fetches the repeats that came between the last poll and the release, along with the release
    // itself.
    for (std::string& event : log.Take())
        events.push_back(std::move(event));
    auto const atRelease = repeats();
    // Six repeat intervals, enough for a timer that was still running to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_THAT(log.Take(), IsEmpty());
    EXPECT_EQ(events.back(), "h.OnRelease 1");
    EXPECT_GE(atRelease, 3);
    for (std::thread::id id : log.Threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

// In a console program the key mapper reads the shared panel block, and the
// message mapper's key calls reach the installed mapper.
TEST(KeyMapperPanelTest, ReadsTheSharedBlockAndServesTheMessageMapper)
{
    testsupport::ScopedQtCore const core;
    testsupport::ScopedMessageMapper block;
    ASSERT_TRUE(block.IsConnected());
    // Written through the message mapper and read back through KeyPanelSettings, which shows that
    // both use the same block.
    MessageMapper::SetHoldOffTime(70);
    MessageMapper::SetKeyboardShortCutsEnabled(true);
    EXPECT_EQ(KeyPanelSettings::Get().GetHoldOffTime(), 70u);
    EXPECT_EQ(KeyPanelSettings::Get().GetDoublePressTimeout(), 254u);
    EXPECT_TRUE(KeyPanelSettings::Get().AreKeyboardShortcutsEnabled());

    testsupport::ScopedKeySegment segment;
    testsupport::ManualKeyClock clock;
    EventLog log;
    RecordingHandler handler(log, "a");
    KeyMapper mapper(segment.Name(), &clock);
    mapper.AddHandler(KeyId{PHYS_KEYB_A, NoKeyInstance}, &handler);
    KeyMapperInterface::Install(&mapper);
    EXPECT_TRUE(MessageMapper::MapKey(PHYS_KEYB_A, NoKeyInstance, true, false));
    // The hold-off set above reaches the timer, so the mapper too works with the shared values.
    EXPECT_EQ(clock.LastStart(), 70u);
    EXPECT_TRUE(MessageMapper::MapKey(PHYS_FP_WEX, NoKeyInstance, true, false));
    // Held key 1 is the modifier of PHYS_FP_WEX, pressed in the line before.
    EXPECT_TRUE(MessageMapper::IsHeld(MessageMapper::HeldKey(1), false));
    MessageMapper::ClearHeldKeys();
    EXPECT_FALSE(MessageMapper::IsHeld(MessageMapper::HeldKey(1), false));
    // Install was given the address of a local mapper, so it has to be taken back before the
    // mapper goes out of scope.
    KeyMapperInterface::Install(nullptr);
    EXPECT_THAT(log.Take(), ElementsAre("a.OnPress A", "a.OnFire A", "a.OnRelease A / WEX"));
}

// One process holds a modifier key and dies with it down; another sees it
// held, cancels its trigger, and its first press of that key is ignored while
// the release clears it. A process that dies inside a handler, holding the
// lock, leaves it to the next.
TEST(KeyMapperProcessTest, HeldStateOutlivesTheProcessAndTheLockSurvivesItsDeath)
{
    testsupport::ScopedKeySegment segment;
    testsupport::ScopedKeyPanelSettings settings;
    EventLog log;
    RecordingHandler handler(log, "wex");

    // The child works on its own copy of the log, so its events do not appear in the parent's; the
    // segment is what the processes share. A return value other than 0 fails the test.
    int const holder = testsupport::RunInChild([&] {
        testsupport::ScopedQtCore const core;
        KeyMapper mapper(segment.Name());
        mapper.AddHandler(KeyId{PHYS_FP_WEX, NoKeyInstance}, &handler);
        if (!mapper.MapKey(PHYS_FP_WEX, NoKeyInstance, KeyPress) || !mapper.IsHeld(KeyMapper::HELD_WEX, false))
            return 1;
        return 0;
    });
    ASSERT_EQ(holder, 0);

    int const dying = testsupport::RunInChild([&] {
        testsupport::ScopedQtCore const core;
        KeyMapper mapper(segment.Name());
        RecordingHandler fatal(log, "fatal");
        // _exit ends the process at once and runs no destructors, so the lock held around the
        // handler is not released by the program.
        fatal.onPress = [] { _exit(0); };
        mapper.AddHandler(KeyId{PHYS_FP_FULL, NoKeyInstance}, &fatal);
        // WEX is still held from the first process, and the chord is found by ignoring it. Control
        // comes back from this call just when the handler did not run, and the 1 below reports
        // that.
        mapper.MapKey(PHYS_FP_FULL, NoKeyInstance, KeyPress);
        return 1;
    });
    ASSERT_EQ(dying, 0);

    testsupport::ScopedQtCore const core;
    testsupport::ManualKeyClock clock;
    // Opens the existing segment, which first has to get past the lock of the process that died.
    KeyMapper mapper(segment.Name(), &clock);
    mapper.AddHandler(KeyId{PHYS_FP_WEX, NoKeyInstance}, &handler);
    EXPECT_TRUE(mapper.IsHeld(KeyMapper::HELD_WEX, false));
    // The clear flag works across processes: it cancels the trigger set by the dead process, which
    // is why the release below gives no OnFire.
    EXPECT_TRUE(mapper.IsHeld(KeyMapper::HELD_WEX, true));
    EXPECT_FALSE(mapper.MapKey(PHYS_FP_WEX, NoKeyInstance, KeyPress));
    EXPECT_TRUE(mapper.MapKey(PHYS_FP_WEX, NoKeyInstance, KeyRelease));
    EXPECT_THAT(log.Take(), ElementsAre("wex.OnRelease WEX"));
    EXPECT_FALSE(mapper.IsHeld(KeyMapper::HELD_WEX, false));
    // The key whose handler died never went down.
    EXPECT_TRUE(mapper.MapKey(PHYS_FP_FULL, NoKeyInstance, KeyPress));
    EXPECT_TRUE(mapper.MapKey(PHYS_FP_WEX, NoKeyInstance, KeyPress));
}

// A test program killed on its time-out never removes its segment: the next
// test's segment takes those of processes that are gone, and no other.
TEST(KeyMapperProcessTest, ASegmentLeftByAProgramThatIsGoneIsRemovedByTheNext)
{
    pid_t const gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    // Until it is waited for, a finished child still exists as a process entry and its id still
    // counts as in use.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    std::string const prefix = testsupport::ScopedKeySegment::Prefix;
    std::string const stale = prefix + "_" + std::to_string(gone) + "_1";
    // This id belongs to the running test, so the segment has a living owner and must stay.
    std::string const live = prefix + "_" + std::to_string(getpid()) + "_0";
    // On Linux, named shared memory appears as a file in /dev/shm, which lets the test look
    // without opening it.
    auto const exists = [](std::string const& name) { return access(("/dev/shm/" + name).c_str(), F_OK) == 0; };
    // The temporary objects close their handles at once, but a named segment stays until it is
    // removed.
    for (std::string const& name : {stale, live})
        boost::interprocess::shared_memory_object(boost::interprocess::create_only, name.c_str(),
                                                  boost::interprocess::read_write);
    ASSERT_TRUE(exists(stale));
    {
        // The cleaning is done on construction, so the result can be checked while the new segment
        // exists.
        testsupport::ScopedKeySegment segment;
        EXPECT_FALSE(exists(stale));
        EXPECT_TRUE(exists(live));
    }
    // Nothing else removes this one, as the cleaning leaves segments of living processes alone.
    boost::interprocess::shared_memory_object::remove(live.c_str());
}

TEST(KeyMapperProcessTest, NeedsAQtCoreApplication)
{
    testsupport::ScopedKeySegment segment;
    // An application left by other code in the process would let the constructor succeed, so the
    // test is skipped then.
    if (QCoreApplication::instance())
        GTEST_SKIP() << "this process already has a QCoreApplication";
    EXPECT_THROW(KeyMapper{segment.Name()}, std::logic_error);
}

} // namespace
