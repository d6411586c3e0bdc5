/*
 * Feeds raw button events and timer ticks to the button and backlight handlers and checks the key
 * messages and LCD calls that come out. HandlerPanel swaps the global LCD hooks for lambdas that
 * write into a record, then creates both handlers; its destructor undoes this. Button events go in
 * through Process, keys are read back from the queue, and time passes only as the tests tick the
 * stepper. The hooks, the record pointer and the handlers are global, so one HandlerPanel may
 * exist at a time.
 */
#include "pellin/widgets/TinyHandlers.h"

#include "pellin/widgets/PanelLogContext.h"
#include "pellin/widgets/tests/WidgetFixture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pellintest::WidgetPanel;

namespace {

// What the handlers did to the LCD.
struct PanelRecord {
    // One entry for each call of the backlight hook, so the tests can check how often it was
    // called as well as the last state.
    std::vector<bool> backlight;
    int contrastUp = 0;
    int contrastDown = 0;
    // What the state hook reports when asked, which the tests set by hand; the backlight calls do
    // not change it.
    int state = 1;
};
// The hook lambdas capture nothing, so they reach the current panel's record through this pointer.
PanelRecord* g_record = nullptr;

// The handlers on the panel's queue, their LCD hooks pointed at a record.
class HandlerPanel : public WidgetPanel {
public:
    // The old hooks are copied before the body replaces them, so that the destructor can put them
    // back.
    HandlerPanel() : m_saved(tinyPanelHooks)
    {
        g_record = &record;
        tinyPanelHooks = TinyPanelHooks{[](int on) {
                                            // Only the low byte counts as the state: 0x100 would
                                            // be recorded as off.
                                            g_record->backlight.push_back(static_cast<unsigned char>(on) != 0);
                                            return 1;
                                        },
                                        [] { return g_record->state; },
                                        [](int up) {
                                            ++(up ? g_record->contrastUp : g_record->contrastDown);
                                            return 1;
                                        }};
        // The hooks are in place before the handlers exist, so whatever creation does to the light
        // lands in the record and not on the real hooks. The clear below drops it, and the tests
        // start from an empty list.
        TinyBacklightHandler::Create();
        TinyButtonHandler::Create();
        record.backlight.clear();
    }
    ~HandlerPanel()
    {
        // The handlers go first, while the hooks and the record they write to are still valid.
        TinyButtonHandler::Destroy();
        TinyBacklightHandler::Destroy();
        tinyPanelHooks = m_saved;
        g_record = nullptr;
    }

    TinyBacklightHandler& Backlight() const { return *TinyBacklightHandler::Get(); }
    // The key messages that the buttons post, taken off the queue.
    std::vector<PegMessage> Keys()
    {
        std::vector<PegMessage> keys;
        PegMessage msg;
        // The count is checked before each Pop, so an empty queue ends the loop. Messages of other
        // types are taken off and dropped.
        while (queue.QueuedCount() > 0 && queue.Pop(&msg, 0))
            if (msg.wType == PegMessageType::KeyDown || msg.wType == PegMessageType::KeyUp)
                keys.push_back(msg);
        return keys;
    }
    // The backlight after each of `count` ticks.
    std::vector<bool> Watch(int count)
    {
        std::vector<bool> states;
        // With no call recorded yet the light is taken to be on. After a test has cleared the
        // record this is an assumption, not the last state.
        bool state = record.backlight.empty() || record.backlight.back();
        for (int i = 0; i < count; ++i) {
            stepper.Tick();
            if (!record.backlight.empty())
                state = record.backlight.back();
            // Entry i is the light after tick i + 1, so states[39] belongs to the 40th tick.
            states.push_back(state);
        }
        return states;
    }

    PanelRecord record;

private:
    TinyPanelHooks const m_saved;
};

struct Button {
    std::uint16_t button;
    int pressed;
};

// The parts of a key message that the tests compare: wType, iData and lData.
struct Key {
    std::uint16_t type;
    std::int16_t code;
    std::int32_t flags;
    bool operator==(Key const&) const = default;
};

// Lets a failed comparison print readable keys. The stream stays in hex after the code, so the
// flags are in hex too.
std::ostream& operator<<(std::ostream& out, Key const& key)
{
    return out << (key.type == PegMessageType::KeyDown ? "down " : "up ") << std::hex << key.code << " flags "
               << key.flags;
}

struct ButtonCase {
    char const* name;
    std::vector<Button> buttons;
    std::vector<Key> keys;
    int contrastUp;
    int contrastDown;
};

constexpr std::uint16_t Down = PegMessageType::KeyDown;
constexpr std::uint16_t Up = PegMessageType::KeyUp;
// Held marks another key sent while select is down; Chord marks the release of select after such a
// key.
constexpr std::int32_t Held = TINY_KEYFLAG_SELECT_HELD;
constexpr std::int32_t Chord = TINY_KEYFLAG_CHORD;

TEST(TinyHandlersTest, ButtonsBecomeKeysWithTheirChordFlagsOrContrastSteps)
{
    // One handler processes the buttons of a case in order, so what is held carries over from
    // press to press. With select held first, Up and Down stay keys and gain the Held flag. With
    // Up held first, Down steps the contrast up and select steps it down, and neither press posts
    // a key: in the fourth case three Down presses give three steps, and only Up appears as a key.
    std::vector<ButtonCase> const cases{
        {"a chord of select and down",
         {{PANEL_BUTTON_SELECT, 1}, {PANEL_BUTTON_DOWN, 1}, {PANEL_BUTTON_DOWN, 0}, {PANEL_BUTTON_SELECT, 0}},
         {{Down, TINY_KEY_SELECT, 0},
          {Down, TINY_KEY_DOWN, Held},
          {Up, TINY_KEY_DOWN, Held},
          {Up, TINY_KEY_SELECT, Chord}},
         0,
         0},
        {"a chord of select and up",
         {{PANEL_BUTTON_SELECT, 1}, {PANEL_BUTTON_UP, 1}, {PANEL_BUTTON_UP, 0}, {PANEL_BUTTON_SELECT, 0}},
         {{Down, TINY_KEY_SELECT, 0}, {Down, TINY_KEY_UP, Held}, {Up, TINY_KEY_UP, Held}, {Up, TINY_KEY_SELECT, Chord}},
         0,
         0},
        {"plain presses",
         {{PANEL_BUTTON_SELECT, 1}, {PANEL_BUTTON_SELECT, 0}, {PANEL_BUTTON_DOWN, 1}, {PANEL_BUTTON_DOWN, 0}},
         {{Down, TINY_KEY_SELECT, 0}, {Up, TINY_KEY_SELECT, 0}, {Down, TINY_KEY_DOWN, 0}, {Up, TINY_KEY_DOWN, 0}},
         0,
         0},
        {"down three times while up is held",
         {{PANEL_BUTTON_UP, 1},
          {PANEL_BUTTON_DOWN, 1},
          {PANEL_BUTTON_DOWN, 0},
          {PANEL_BUTTON_DOWN, 1},
          {PANEL_BUTTON_DOWN, 0},
          {PANEL_BUTTON_DOWN, 1},
          {PANEL_BUTTON_DOWN, 0},
          {PANEL_BUTTON_UP, 0}},
         {{Down, TINY_KEY_UP, 0}, {Up, TINY_KEY_UP, 0}},
         3,
         0},
        {"select while up is held, up released first",
         {{PANEL_BUTTON_SELECT, 1},
          {PANEL_BUTTON_DOWN, 1},
          {PANEL_BUTTON_DOWN, 0},
          {PANEL_BUTTON_SELECT, 0},
          {PANEL_BUTTON_UP, 1},
          {PANEL_BUTTON_SELECT, 1},
          {PANEL_BUTTON_UP, 0},
          {PANEL_BUTTON_SELECT, 0}},
         {{Down, TINY_KEY_SELECT, 0},
          {Down, TINY_KEY_DOWN, Held},
          {Up, TINY_KEY_DOWN, Held},
          {Up, TINY_KEY_SELECT, Chord},
          {Down, TINY_KEY_UP, 0},
          {Up, TINY_KEY_UP, 0},
          // The chord flag of the last select press, whose press was a contrast step.
          {Up, TINY_KEY_SELECT, Chord}},
         0,
         1},
        {"another button is ignored", {{0x4010, 1}, {0x4010, 0}}, {}, 0, 0},
    };
    for (ButtonCase const& c : cases) {
        // A fresh panel for each case, so that no held button, flag or contrast step carries over
        // from the one before.
        HandlerPanel kit;
        for (Button const& b : c.buttons)
            TinyButtonHandler::Get()->Process(b.button, b.pressed);
        std::vector<Key> keys;
        for (PegMessage const& msg : kit.Keys()) {
            keys.push_back(Key{msg.wType, msg.iData, msg.lData});
            EXPECT_EQ(msg.pTarget, nullptr) << "keys go to the focus";
        }
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(kit.record.contrastUp, c.contrastUp) << c.name;
        EXPECT_EQ(kit.record.contrastDown, c.contrastDown) << c.name;
    }
}

TEST(TinyHandlersTest, TheBacklightGoesOffAfterTheTimeOutAndAnyPressBringsItBack)
{
    HandlerPanel kit;
    EXPECT_EQ(kit.Backlight().timeoutTicks, 6000u);
    // At 20 ticks a second, 1 would be 20 ticks but gives 40, while 30 further down gives 600.
    // Zero is its own case and means no time-out.
    kit.Backlight().SetTimeout(1);
    EXPECT_EQ(kit.Backlight().timeoutTicks, 40u);
    std::vector<bool> states = kit.Watch(40);
    EXPECT_TRUE(states[38]);
    EXPECT_FALSE(states[39]) << "off after 40 ticks, 2 seconds";

    // A press, even with the light on, starts the time-out again.
    kit.record.backlight.clear();
    TinyButtonHandler::Get()->Process(PANEL_BUTTON_DOWN, 1);
    TinyButtonHandler::Get()->Process(PANEL_BUTTON_DOWN, 0);
    // Press and release together make one call: the press alone switches the light.
    EXPECT_EQ(kit.record.backlight, std::vector<bool>{true});
    // Half the time-out passes before the next press. Had that press not restarted it, the light
    // would go off at states[19].
    kit.Watch(20);
    TinyButtonHandler::Get()->Process(PANEL_BUTTON_DOWN, 1);
    states = kit.Watch(40);
    EXPECT_TRUE(states[38]);
    EXPECT_FALSE(states[39]);

    kit.Backlight().SetTimeout(30);
    EXPECT_EQ(kit.Backlight().timeoutTicks, 600u);
    kit.Backlight().SetTimeout(0);
    EXPECT_EQ(kit.Backlight().timeoutTicks, 0u);
    // The light was off after the last watch, so setting a time-out has switched it on again.
    EXPECT_TRUE(kit.record.backlight.back());
    EXPECT_EQ(kit.queue.TimerCount(), 0u) << "no time-out runs";
    // 700 ticks run well past the 600 that were set before the zero.
    states = kit.Watch(700);
    EXPECT_TRUE(states.back());
}

TEST(TinyHandlersTest, AFlashInvertsTheLightForEachHalfPeriodAndEndsInTheSavedState)
{
    HandlerPanel kit;
    kit.Backlight().Flash(2, 3);
    // Three flashes are six toggles, off and on for each.
    EXPECT_EQ(kit.Backlight().flashTogglesLeft, 6);
    // 5 ticks a half period: on, then off, on, off, on, off, on; a state
    // shows from the tick that brings it, and the end at tick 35 keeps it on.
    std::vector<bool> expected(4, true);
    for (bool on : {false, true, false, true, false})
        expected.insert(expected.end(), 5, on);
    expected.insert(expected.end(), 6, true);
    std::vector<bool> const states = kit.Watch(35);
    EXPECT_EQ(states, expected);
    // A rate of 0 means that no flash is running.
    EXPECT_EQ(kit.Backlight().flashRate, 0);
    // Then the time-out runs again, its full five minutes.
    EXPECT_TRUE(kit.Watch(5999).back());
    EXPECT_FALSE(kit.Watch(1).back());
}

TEST(TinyHandlersTest, APressDuringAFlashPutsTheNextStepOneTimeOutAway)
{
    HandlerPanel kit;
    kit.Backlight().SetTimeout(2);
    kit.Backlight().Flash(2, 1);
    // At rate 2 the first toggle comes at tick 5 and turns the light off, so the press below has
    // something to switch on.
    kit.Watch(5);
    ASSERT_FALSE(kit.record.backlight.back());
    TinyButtonHandler::Get()->Process(PANEL_BUTTON_SELECT, 1);
    EXPECT_TRUE(kit.record.backlight.back());
    // Without the press the remaining toggle would come after 5 ticks and the end after 10, and
    // the rate would be 0 long before this watch is over. Instead the toggle comes at tick 40 and
    // the end at tick 45, within the 5 ticks watched last.
    std::vector<bool> const states = kit.Watch(41);
    // The flash goes on from where it was after 40 ticks: its last step shows
    // the saved state, and the time-out follows.
    EXPECT_TRUE(states[39]);
    EXPECT_EQ(kit.Backlight().flashRate, 2);
    kit.Watch(5);
    EXPECT_EQ(kit.Backlight().flashRate, 0);
}

TEST(TinyHandlersTest, RatesAboveTenFlashAtOnceAndARateOfZeroOrBelowChangesNothing)
{
    HandlerPanel kit;
    // Rate 10 makes a half period of 20 / (2 x 10) = 1 tick; above it there is less than one tick
    // to wait, so draining the queue runs the whole flash without a tick. The record holds four
    // toggles and then the final restore.
    kit.Backlight().Flash(11, 2);
    kit.stepper.Drain();
    EXPECT_EQ(kit.record.backlight, (std::vector<bool>{false, true, false, true, true}));
    EXPECT_EQ(kit.Backlight().flashRate, 0);

    kit.record.backlight.clear();
    for (long rate : {0L, -3L}) {
        kit.Backlight().Flash(rate, 4);
        EXPECT_EQ(kit.Backlight().flashRate, 0) << rate;
        // The count is still -1 as the finished flash left it, so a refused call does not touch
        // it.
        EXPECT_EQ(kit.Backlight().flashTogglesLeft, -1) << rate;
    }
    kit.Watch(3);
    EXPECT_TRUE(kit.record.backlight.empty());

    // A flash ends in the state the panel reported when it began.
    kit.record.state = 0;
    kit.Backlight().Flash(20, 1);
    kit.stepper.Drain();
    EXPECT_EQ(kit.record.backlight, (std::vector<bool>{true, false, false}));
}

TEST(TinyHandlersTest, AMessageNotMeantForTheBacklightIsPassedOverWithADebugLine)
{
    HandlerPanel kit;
    testsupport::ScopedLogRecorder recorder;
    GutPegApplicationLogContext();
    testsupport::ScopedLogMask mask("GutPegApplication", 31);
    PegMessage odd;
    odd.wType = 50;
    // The message is handed over directly, not through the queue. It counts as handled, with 0,
    // although all it does is log.
    EXPECT_EQ(kit.Backlight().Message(odd), 0);
    EXPECT_EQ(recorder->Count(Os::Log::Debug, "Backlight handler passes over message type 50"), 1u);
    PegMessage key;
    key.wType = PegMessageType::KeyDown;
    kit.record.backlight.clear();
    // A key message reaching the handler lights the panel just as a button press does.
    kit.Backlight().Message(key);
    EXPECT_EQ(kit.record.backlight, std::vector<bool>{true});
}

} // namespace
