/*
 * Registers the whole table of key handlers with a key mapper and checks it in two ways. The first
 * tests look at the table itself: how many chords, keys, modifier combinations and handler classes
 * it has, and which chords share a handler. The others send key events through MapKey and compare
 * the messages that come out, so they cover the mapper's choice of chord and the handler's post
 * together. Time comes from a manual clock that moves when a test advances it, which makes repeats
 * and double presses exact.
 */
#include "system/keyinput/keyhandlers.h"
#include "system/keyinput/keyhandler.h"
#include "system/keyinput/keymapper.h"
#include "testsupport/system/KeyMapperSandbox.h"
#include "testsupport/system/QtCore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::ElementsAreArray;
using testsupport::Functional;
using testsupport::Posted;
using Mod = KeyMapper::KeyModifier;

// The mapper holds pointers to the clock and is declared after it, so it is destroyed first; the
// Qt core comes before both because a KeyMapper cannot be made without a QCoreApplication.
class KeyHandlersTest : public testing::Test {
protected:
    // The mapper is filled from scratch for each test, so handlers is the table as registered,
    // before any test has changed it.
    void SetUp() override
    {
        mapper = std::make_unique<KeyMapper>(segment.Name(), &clock);
        KeyHandlers::RegisterKeyHandlers(*mapper);
        handlers = mapper->Handlers();
    }

    testsupport::ScopedQtCore core;
    testsupport::ScopedKeyPanelSettings settings;
    testsupport::TestApplication app{L"keys", 0, nullptr, ConsoleTest};
    testsupport::PostLog posts{app};
    testsupport::ScopedKeySegment segment;
    testsupport::ManualKeyClock clock;
    std::unique_ptr<KeyMapper> mapper;
    // A copy of the table taken in SetUp. It keeps the old pointers after a second registration,
    // which lets a test compare the two.
    KeyMapper::HandlerMap handlers;
};

// The handler's class, most derived first.
std::string ClassOf(KeyHandler* handler)
{
    // The order of these casts matters: a cast to a base class also succeeds for a derived object,
    // so a derived class tested after its base would be counted under the base's name.
    if (dynamic_cast<QuicknameFIDAction*>(handler))
        return "QuicknameFIDAction";
    if (dynamic_cast<SimpleFID*>(handler))
        return "SimpleFID";
    if (dynamic_cast<ToggleFID*>(handler))
        return "ToggleFID";
    if (dynamic_cast<RepeatFID*>(handler))
        return "RepeatFID";
    if (dynamic_cast<HeldPlaybackAction*>(handler))
        return "HeldPlaybackAction";
    if (dynamic_cast<ChooseAction*>(handler))
        return "ChooseAction";
    if (dynamic_cast<WheelButtonHandler*>(handler))
        return "WheelButtonHandler";
    if (dynamic_cast<MainPlaybackAction*>(handler))
        return "MainPlaybackAction";
    if (dynamic_cast<UnAttachChooseAction*>(handler))
        return "UnAttachChooseAction";
    // Also the answer for a null handler. The name is not among the expected classes, so one such
    // row makes the comparison of the class counts fail.
    return "other";
}

TEST_F(KeyHandlersTest, CountsByKeyModifiersAndClass)
{
    // The counts below check one another. The modifier counts and the class counts each add up to
    // 519, so a new row changes this total, one modifier count, one class count and, for a panel
    // key, panelRows.
    EXPECT_EQ(handlers.size(), 519u);
    std::set<KeyHandler*> objects;
    // Sets, so a key with rows under several modifiers counts once here, while panelRows counts
    // each of its rows.
    std::set<KeyCode> panelKeys, keyboardKeys;
    std::size_t panelRows = 0;
    std::map<std::uint32_t, std::size_t> byModifiers;
    std::map<std::string, std::size_t> byClass;
    std::size_t simpleWithDouble = 0, toggleWithFire = 0;
    for (auto const& [chord, handler] : handlers) {
        // Rows are registered without a master, and a key that has one still finds them, as the
        // main go case in SpotChordsPostTheirFunctions shows with master 5.
        EXPECT_EQ(chord.key.instance, NoKeyInstance);
        objects.insert(handler);
        (chord.key.code < FirstKeyboardKey ? panelKeys : keyboardKeys).insert(chord.key.code);
        panelRows += chord.key.code < FirstKeyboardKey;
        ++byModifiers[static_cast<std::uint32_t>(chord.modifiers.toInt())];
        std::string const name = ClassOf(handler);
        ++byClass[name];
        // The name decides which rows count, so QuicknameFIDAction rows stay out of this number
        // whatever functions they have.
        if (name == "SimpleFID")
            simpleWithDouble += static_cast<FIDHandler*>(handler)->GetFunctions().doubleFire != FID_INVALID;
        if (name == "ToggleFID")
            toggleWithFire += static_cast<FIDHandler*>(handler)->GetFunctions().fire != FID_INVALID;
    }
    // Twelve fewer than the chords: the 13 ChooseAction rows share a single object, and 519 - 12 =
    // 507.
    EXPECT_EQ(objects.size(), 507u);
    EXPECT_EQ(panelKeys.size(), 151u);
    // 151 panel keys and 78 keyboard keys make 229, which is also the number of rows without a
    // modifier below. As a chord occurs once in the map, each key that has a row at all has one
    // without modifiers.
    EXPECT_EQ(keyboardKeys.size(), 78u);
    EXPECT_EQ(panelRows, 275u);

    // Keys are the exact set of flags a chord asks for, so a row for HELD_WEX with HELD_OPEN
    // counts under the pair and not under either flag. Maps are compared whole: a combination
    // missing from this list fails the test too.
    std::map<std::uint32_t, std::size_t> const modifierCounts = {
        {0, 229},
        {Mod::HELD_WEX, 84},
        {Mod::HELD_OPEN, 79},
        {Mod::HELD_ALT, 24},
        {Mod::HELD_TAB, 22},
        {Mod::HELD_CHOOSE, 21},
        {Mod::HELD_WEX | Mod::HELD_OPEN, 15},
        {Mod::HELD_BACKSPACE, 11},
        {Mod::HELD_THRU, 8},
        {Mod::HELD_CUE, 5},
        {Mod::HELD_FIXTURE, 3},
        {Mod::HELD_GROUP, 3},
        {Mod::HELD_MACRO, 3},
        {Mod::HELD_SCENE, 3},
        {Mod::HELD_LIST, 3},
        {Mod::HELD_BACK, 1},
        {Mod::HELD_NEXT, 1},
        {Mod::HELD_DELETE, 1},
        {Mod::HELD_TOUCH, 1},
        {Mod::HELD_KNOCKOUT, 1},
        {Mod::HELD_CHOOSE | Mod::HELD_DELETE, 1},
    };
    EXPECT_EQ(byModifiers, modifierCounts);

    std::map<std::string, std::size_t> const classCounts = {
        {"SimpleFID", 303},         {"ToggleFID", 113},        {"RepeatFID", 44},
        {"HeldPlaybackAction", 19}, {"ChooseAction", 13},      {"WheelButtonHandler", 13},
        {"MainPlaybackAction", 8},  {"QuicknameFIDAction", 4}, {"UnAttachChooseAction", 2},
    };
    EXPECT_EQ(byClass, classCounts);
    EXPECT_EQ(simpleWithDouble, 29u);
    EXPECT_EQ(toggleWithFire, 12u);
}

TEST_F(KeyHandlersTest, PanelAndKeyboardShareOneChooseAction)
{
    // Looks for exactly this chord, with none of the mapper's dropping of modifiers, and gives
    // null when there is no such row.
    auto handlerAt = [&](KeyMapper::KeyModifiers modifiers, KeyCode code) {
        auto const found = handlers.find(KeyMapper::KeyChord{modifiers, KeyId{code, NoKeyInstance}});
        return found == handlers.end() ? nullptr : found->second;
    };
    KeyHandler* const choose = handlerAt({}, PHYS_FP_CHOOSE);
    ASSERT_NE(dynamic_cast<ChooseAction*>(choose), nullptr);
    // Sharing matters because the action remembers the last chosen master: with separate objects,
    // a choice made on the panel would be unknown to the keyboard.
    EXPECT_EQ(handlerAt(Mod::HELD_CHOOSE, PHYS_FP_CHOOSE), choose);
    EXPECT_EQ(handlerAt(Mod::HELD_ALT, PHYS_KEYB_MINUS), choose);
    // Relies on the digit codes following one another from 1 to 9 with 0 at the end. These ten
    // rows and the three above are all 13 ChooseAction rows.
    for (KeyCode code = PHYS_KEYB_1; code <= PHYS_KEYB_0; ++code)
        EXPECT_EQ(handlerAt(Mod::HELD_ALT, code), choose) << code;

    // Keys with no row at all.
    std::set<KeyCode> const unbound = {PHYS_FP_WEX,       PHYS_FP_TRACKBALL,     PHYS_FP_FADER,        PHYS_FP_THRUSTER,
                                       PHYS_FP_END,       PHYS_KEYB_CAPSLOCK,    PHYS_KEYB_ALT,        PHYS_KEYB_CTRL,
                                       PHYS_KEYB_WINDOWS, PHYS_KEYB_PRINTSCREEN, PHYS_KEYB_SCROLLLOCK, PHYS_KEYB_PAUSE,
                                       PHYS_KEYB_Q,       PHYS_KEYB_W,           PHYS_KEYB_COMMA,      PHYS_KEYB_TAB,
                                       PHYS_KEYB_NOT,     PHYS_KEYB_TILDE};
    // Compares the key code alone, so these keys have no row under any modifier. That does not
    // make them useless: PHYS_FP_WEX, PHYS_KEYB_ALT and PHYS_KEYB_CTRL still act as modifiers for
    // other keys in the next test.
    for (auto const& [chord, handler] : handlers)
        EXPECT_EQ(unbound.count(chord.key.code), 0u) << PhysName(chord.key.code).toStdString();

    // A second registration replaces every handler.
    KeyHandlers::RegisterKeyHandlers(*mapper);
    KeyMapper::HandlerMap const again = mapper->Handlers();
    EXPECT_EQ(again.size(), 519u);
    // at() throws for a chord the first table lacks, so with equal sizes this also proves that
    // both tables have the same chords. The old pointers are compared and not called.
    for (auto const& [chord, handler] : again)
        EXPECT_NE(handler, handlers.at(chord));
}

// Key events through the registered table, and what reaches which program;
// keys still down at the end are released in press order.
TEST_F(KeyHandlersTest, SpotChordsPostTheirFunctions)
{
    // With short-cuts off the mapper ignores keys such as letters and function keys, and the cases
    // that use them would post nothing.
    settings.keyboardShortcuts = true;
    constexpr KeyInstance No = NoKeyInstance;
    struct Event {
        KeyCode code;
        KeyInstance instance;
        KeyAction action;
    };
    constexpr KeyAction P = KeyPress;
    constexpr KeyAction R = KeyRelease;
    // In the case of two choose keys, the press of 5 uses the modifier that 3 holds, which cancels
    // 3's own fire. The release of 5 then fires for both masters, 5 with flag 1 and 3 with flag 0,
    // and the release of 3 posts just its FID_PLAYBACK_CHOOSE_UP.
    struct Case {
        char const* what;
        std::vector<Event> events;
        std::vector<Posted> posted;
    } const cases[] = {
        {"main go on a master's key", {{PHYS_FP_MAINGO, 5, P}}, {Functional(Critical, FID_PLAYBACK_GO, 0)}},
        {"panel digit", {{PHYS_FP_1, No, P}}, {Functional(Focus_Window, FID_TOKEN_ONE, 0xFFFF)}},
        {"open then a digit: the view, and open's own fire is cancelled",
         {{PHYS_FP_OPEN, No, P}, {PHYS_FP_2, No, P}, {PHYS_FP_2, No, R}, {PHYS_FP_OPEN, No, R}},
         {Functional(Desktop, FID_SHELL_OPEN_DOWN, 0xFFFF), Functional(Focus_Window, FID_OPEN_VIEW2, 0xFFFF),
          Functional(Desktop, FID_SHELL_OPEN_UP, 0xFFFF)}},
        {"open alone",
         {{PHYS_FP_OPEN, No, P}, {PHYS_FP_OPEN, No, R}},
         {Functional(Desktop, FID_SHELL_OPEN_DOWN, 0xFFFF), Functional(Focus_Window, FID_TOKEN_OPEN, 0xFFFF),
          Functional(Desktop, FID_SHELL_OPEN_UP, 0xFFFF)}},
        {"open group, a dual-purpose key that fires on release: a window opening carries 0",
         {{PHYS_FP_OPEN, No, P}, {PHYS_FP_GROUP, No, P}, {PHYS_FP_GROUP, No, R}},
         {Functional(Desktop, FID_SHELL_OPEN_DOWN, 0xFFFF), Functional(Desktop, FID_OPEN_GROUP, 0xFFFF, 0),
          Functional(Desktop, FID_SHELL_OPEN_UP, 0xFFFF)}},
        {"update with wex",
         {{PHYS_FP_WEX, No, P}, {PHYS_KEYB_U, No, P}, {PHYS_KEYB_U, No, R}},
         {Functional(Desktop, FID_SHELL_UPDATE_DOWN, 0xFFFF), Functional(Focus_Window, FID_EDITOR_UPDATE, 0xFFFF)}},
        {"encoder button",
         {{PHYS_FP_ENCODER_BUTTON_2, No, P}, {PHYS_FP_ENCODER_BUTTON_2, No, R}},
         {Posted{Focus_Window, Gut::MID_WHEEL_BUTTON, 6, (1u << 24) | 5},
          Posted{Focus_Window, Gut::MID_WHEEL_BUTTON, 6, 5}}},
        {"choose held, delete: unattach for the held master",
         {{PHYS_FP_CHOOSE, 3, P}, {PHYS_FP_DELETE, No, P}, {PHYS_FP_DELETE, No, R}, {PHYS_FP_CHOOSE, 3, R}},
         {Functional(Critical, FID_PLAYBACK_CHOOSE_DOWN, 3), Functional(Focus_Window, FID_TOKEN_UNATTACH, 3),
          Functional(Critical, FID_PLAYBACK_CHOOSE_UP, 3)}},
        {"delete held, choose: unattach for the chosen master",
         {{PHYS_FP_DELETE, No, P}, {PHYS_FP_CHOOSE, 4, P}, {PHYS_FP_CHOOSE, 4, R}, {PHYS_FP_DELETE, No, R}},
         {Functional(Desktop, FID_SHELL_DELETE_DOWN, 0xFFFF), Functional(Focus_Window, FID_TOKEN_UNATTACH, 4),
          Functional(Desktop, FID_SHELL_DELETE_UP, 0xFFFF)}},
        {"two choose keys",
         {{PHYS_FP_CHOOSE, 3, P}, {PHYS_FP_CHOOSE, 5, P}, {PHYS_FP_CHOOSE, 5, R}, {PHYS_FP_CHOOSE, 3, R}},
         {Functional(Critical, FID_PLAYBACK_CHOOSE_DOWN, 3), Functional(Critical, FID_PLAYBACK_CHOOSE_DOWN, 5),
          Functional(Focus_Window, FID_TOKEN_CHOOSE, 5, 1), Functional(Focus_Window, FID_TOKEN_CHOOSE, 3, 0),
          Functional(Critical, FID_PLAYBACK_CHOOSE_UP, 5), Functional(Critical, FID_PLAYBACK_CHOOSE_UP, 3)}},
        {"go with choose held: the held master's playback",
         {{PHYS_FP_CHOOSE, 2, P}, {PHYS_FP_MAINGO, No, P}, {PHYS_FP_CHOOSE, 2, R}},
         {Functional(Critical, FID_PLAYBACK_CHOOSE_DOWN, 2), Functional(Critical, FID_PLAYBACK_GO, 2),
          Functional(Critical, FID_PLAYBACK_CHOOSE_UP, 2)}},
        {"alt F3: the first tool bank",
         {{PHYS_KEYB_ALT, No, P}, {PHYS_KEYB_F3, No, P}, {PHYS_KEYB_F3, No, R}},
         {Functional(Desktop, FID_TOOL_0_2_DOWN, 0xFFFF), Functional(Desktop, FID_TOOL_0_2_UP, 0xFFFF)}},
        {"wex open 5 on the keyboard",
         {{PHYS_KEYB_CTRL, No, P}, {PHYS_KEYB_ESC, No, P}, {PHYS_KEYB_5, No, P}},
         {Functional(Desktop, FID_SHELL_OPEN_DOWN, 0xFFFF), Functional(Launcher, FID_LAUNCHER_OPENTESTTOOLS, 0xFFFF),
          Functional(Desktop, FID_SHELL_OPEN_UP, 0xFFFF)}},
        {"fixture 266 by number",
         {{PHYS_FP_WEX, No, P}, {PHYS_FP_FIXTURE, No, P}, {PHYS_FP_FIXTURE, No, R}},
         {Functional(Focus_Window, 266, 0xFFFF)}},
        {"upper-left tool key",
         {{PHYS_FP_TOOL_UL_3, No, P}, {PHYS_FP_TOOL_UL_3, No, R}},
         {Functional(Desktop, FID_TOOL_2_3_DOWN, 0xFFFF), Functional(Desktop, FID_TOOL_2_3_UP, 0xFFFF)}},
        {"quickname with none set",
         {{PHYS_KEYB_I, No, P}, {PHYS_KEYB_I, No, R}},
         {Functional(Focus_Window, FID_TOKEN_SET, 0xFFFF)}},
        {"unlisted key", {{PHYS_KEYB_Q, No, P}, {PHYS_KEYB_Q, No, R}}, {}},
    };
    for (Case const& c : cases) {
        for (Event const& e : c.events)
            mapper->MapKey(e.code, e.instance, e.action);
        // Releases what a case left down without firing a pending trigger. In the ctrl, esc, 5
        // case no key is released by the events, so FID_SHELL_OPEN_UP comes from this call.
        mapper->ClearHeld();
        // Longer than the double-press time, so a key that appears in two neighbouring cases is
        // not taken for a double press.
        clock.Advance(1000);
        EXPECT_THAT(posts.Take(), ElementsAreArray(c.posted)) << c.what;
    }
}

// The panel's digits post once per press; the keyboard's again on every repeat.
TEST_F(KeyHandlersTest, KeyboardDigitsRepeatPanelDigitsDoNot)
{
    // The mapper repeats panel keys as well; the single post comes from the handler, as a
    // SimpleFID does nothing on OnFireRepeat.
    mapper->MapKey(PHYS_FP_7, NoKeyInstance, KeyPress);
    clock.Advance(800);
    mapper->MapKey(PHYS_FP_7, NoKeyInstance, KeyRelease);
    EXPECT_EQ(posts.Take().size(), 1u);

    mapper->MapKey(PHYS_KEYB_7, NoKeyInstance, KeyPress);
    // Hold-off 500 ms and interval 100 ms: the repeat at 800 falls exactly on the end of this step
    // and still counts.
    clock.Advance(800);
    mapper->MapKey(PHYS_KEYB_7, NoKeyInstance, KeyRelease);
    std::vector<Posted> const typed = posts.Take();
    ASSERT_EQ(typed.size(), 5u); // at 0, 500, 600, 700, 800 ms
    for (Posted const& post : typed)
        EXPECT_EQ(post, Functional(Focus_Window, FID_TOKEN_SEVEN, 0xFFFF));
}

} // namespace
