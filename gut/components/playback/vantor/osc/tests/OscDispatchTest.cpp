/*
 * Feeds packed OSC messages to the controller and compares the host messages posted, the log lines
 * written and the fader positions kept with expected values. Feed takes a packet in and returns
 * the posts it caused; Lines and LogCount then read the log for that same packet, so they are
 * called before the next Feed. The address table is checked directly, row by row, and the other
 * tests send addresses through dispatch. Product types are set by scoped objects, because one
 * address can post on one product and be refused with an Error line on another.
 */
#include "playback/vantor/osc/tests/OscRig.h"

#include "testsupport/system/ScopedProductType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using osctest::Arg;
using osctest::F;
using osctest::I;
using osctest::Pack;
using osctest::S;
using osctest::T;
using testsupport::HostPost;
using Ctl = pb::OscController;

// The expected posts below are written with plain numbers, so a renumbered message id stops the
// build here instead of showing up as many failing rows.
static_assert(Gut::MID_PROCESS_OSC_HARDWARE_ON == 93 && Gut::MID_PROCESS_OSC_HARDWARE_OFF == 94 &&
              Gut::MID_PROCESS_OSC_LIST_COMMAND == 92 && Gut::MID_PROCESS_OSC_SCENE_COMMAND == 91 &&
              Gut::MID_STIM_EVENT == 22 && Gut::MID_WHEEL_MOVE == 23 && Gut::MID_WHEEL_BUTTON == 88 &&
              Gut::MID_FUNCTIONAL == 11 && Gut::MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND == 83);

// On and Off carry a key code and a master id, or 0xFFFF for a key that belongs to no master. List
// and Scene pack two numbers into one word: the command in the upper 16 bits and the id of the
// list or scene in the lower, so 3 << 16 | 8 is command 3 for the list with id 8.
constexpr std::uint32_t On = 93, Off = 94, List = 92, Scene = 91, Stim = 22, Wheel = 23;
// A cue has its whole part in the upper 16 bits and ten-thousandths in the lower: 2.5 is 2 << 16 |
// 5000. A whole part of 0xFFFF marks a message that named no cue, which must stay distinct from
// cue 0, since a list go of cue 0 turns into a go-off.
constexpr std::uint32_t NoCue = 0xFFFF0000;

// Adds nothing to the rig; it only gives these tests their own suite name.
class OscDispatchTest : public osctest::OscRig {};

// The rows are as the console's keys and LEDs know them: names follow the
// addresses, keys agree between a button and its LED, no address is matched
// by an earlier row, and the named rows hold their letters and texts.
TEST_F(OscDispatchTest, TheAddressTableNamesEveryRowOnce)
{
    EXPECT_STREQ(Ctl::getOscAddressString(Ctl::OSC_NULL), "/zub/null");
    EXPECT_STREQ(Ctl::getOscAddressString(Ctl::OSC_PLAYBACK_GO), "/zub/playback/go");
    EXPECT_STREQ(Ctl::getOscAddressString(Ctl::OSC_HARDWARE_WEX), "/zub/hardware/wex");
    EXPECT_STREQ(Ctl::getOscAddressString(Ctl::OSC_STATUS_LED_DBO), "/zub/status/led/dbo");
    EXPECT_STREQ(Ctl::getOscAddressString(Ctl::OSC_COMMAND_REFRESHALL), "/zub/command/refreshall");
    // The rows end at 185, so 186 is the first value past the table. Both lookups must answer it
    // with a text and not read beyond the last row.
    EXPECT_STREQ(Ctl::getOscAddressString(static_cast<Ctl::OSC_ADDRESS>(186)), "?");
    EXPECT_STREQ(Ctl::getDescription(static_cast<Ctl::OSC_ADDRESS>(186)), "?");

    std::set<std::string> addresses;
    // Filled by the hardware rows and read by the LED rows in the same pass, so the table has to
    // hold each button before its LED.
    std::map<std::string, std::uint32_t> buttonKeys;
    for (std::uint32_t row = 0; row < Ctl::AddressCount; ++row) {
        Ctl::OscAddressEntry const& e = Ctl::oscAddressTable[row];
        // The length is stored beside the address and not computed from it, so editing an address
        // without its length fails here.
        EXPECT_EQ(e.length, std::strlen(e.address)) << row;
        EXPECT_TRUE(addresses.insert(e.address).second) << e.address;
        std::string const a = e.address;
        // rfind with position 0 matches only at the start of the string; 14 is the length of the
        // prefix, which leaves the button's word, such as "goback".
        if (a.rfind("/zub/hardware/", 0) == 0)
            buttonKeys[a.substr(14)] = e.keyCode;
        if (a.rfind("/zub/status/led/", 0) == 0) {
            std::string word = a.substr(16);
            // Two LEDs are spelled differently from their buttons: "effects" belongs to "effect"
            // and "ratedisabled" to "rate". Any other LED needs a button of exactly its own name.
            word = word == "effects" ? "effect" : word == "ratedisabled" ? "rate" : word;
            ASSERT_TRUE(buttonKeys.count(word)) << a;
            EXPECT_EQ(e.keyCode, buttonKeys[word]) << a;
        }
        // This range takes in the time and the label and user key texts, each of which carries a
        // single string.
        if (row >= Ctl::OSC_STATUS_TIME && row <= Ctl::OSC_STATUS_H12_LINE2) {
            EXPECT_STREQ(e.argTypes, "s") << a;
        }
    }
    // Duplicates would shrink the set, so with the insert check above this also fixes AddressCount
    // at 186. A new row needs this number and the two out-of-range lookups changed.
    ASSERT_EQ(addresses.size(), 186u);

    struct Row {
        Ctl::OSC_ADDRESS row;
        char const* address;
        std::uint32_t key;
        char const* letters;
        char const* description;
    };
    // Samples from across the table, with key, argument letters and description written out by
    // hand. A key of 0 does not by itself mean that a row has no key: the zero button really posts
    // key 0, while posmode holds 0 here and posts key 56.
    Row const rows[] = {
        {Ctl::OSC_MSC_TIMED_GO, "/zub/msc/timed_go", 0, "xfif", "MSC TIMED GO"},
        {Ctl::OSC_MSC_STANDBY_PLUS, "/zub/msc/standby_plus", 0, "i", "MSC STANDBY+"},
        {Ctl::OSC_HARDWARE_FADER, "/zub/hardware/fader", 0, "ii", "FADER"},
        {Ctl::OSC_HARDWARE_GOBACK, "/zub/hardware/goback", 73, "ib", "GO BACK"},
        {Ctl::OSC_HARDWARE_MAINCHOOSE, "/zub/hardware/mainchoose", 70, "b", "MAIN CHOOSE"},
        {Ctl::OSC_HARDWARE_DBO, "/zub/hardware/dbo", 77, "b", "DEAD BLACK OUT TOGGLE"},
        {Ctl::OSC_HARDWARE_WEX, "/zub/hardware/wex", 23, "b", "WEX"},
        {Ctl::OSC_HARDWARE_ZERO, "/zub/hardware/zero", 0, "b", "ZERO"},
        {Ctl::OSC_HARDWARE_H12, "/zub/hardware/h12", 154, "b", "H12"},
        {Ctl::OSC_HARDWARE_IWHEELDOWN, "/zub/hardware/iwheeldown", 60, "b", "INTENSITY DN"},
        {Ctl::OSC_HARDWARE_EWHEELBUTTON, "/zub/hardware/ewheelbutton", 88, "ib", "ENCODER WHEEL BUTTON"},
        {Ctl::OSC_HARDWARE_TRACKBALL, "/zub/hardware/trackball", 0, "ff", "TRACKBALL"},
        {Ctl::OSC_HARDWARE_POSMODE, "/zub/hardware/posmode", 0, "", "POSITION MODE TOGGLE"},
        {Ctl::OSC_STATUS_LED_GOBACK, "/zub/status/led/goback", 73, "if", "GO BACK LED"},
        {Ctl::OSC_STATUS_LED_RATEDISABLED, "/zub/status/led/ratedisabled", 82, "f", "RATE DISABLED LED"},
        {Ctl::OSC_STATUS_LED_H1, "/zub/status/led/h1", 143, "f", "H1 LED"},
        {Ctl::OSC_STATUS_ENCODERWHEEL3_VALUE, "/zub/status/encoderwheel3/value", 0, "s", "ENCODER WHEEL3 LABEL"},
        {Ctl::OSC_STATUS_H1_LINE1, "/zub/status/h1/line1", 0, "s", "USERKEY 1 LINE 1"},
        {Ctl::OSC_STATUS_H12_LINE2, "/zub/status/h12/line2", 0, "s", "USERKEY 12 LINE 2"},
        {Ctl::OSC_COMMAND_CONSOLELEDREFRESH, "/zub/command/consoleledrefresh", 0, "", "REFRESH CONSOLE LEDs"},
    };
    for (Row const& r : rows) {
        // The enum value is the index into the table, so a row inserted in only one of the two
        // shifts all later ones and shows up as a wrong address.
        Ctl::OscAddressEntry const& e = Ctl::oscAddressTable[r.row];
        EXPECT_STREQ(e.address, r.address);
        EXPECT_EQ(e.keyCode, r.key) << r.address;
        EXPECT_STREQ(e.argTypes, r.letters) << r.address;
        EXPECT_STREQ(e.description, r.description) << r.address;
    }
    // Twelve user keys with two lines each make 24 consecutive rows: 159 + 23 = 182.
    EXPECT_EQ(Ctl::OSC_STATUS_H1_LINE1, 159u);
    EXPECT_EQ(Ctl::OSC_STATUS_H12_LINE2, 182u);

    // Ten masters make a page. The page number is the top hex digit and the place on the page,
    // counted from 2, is the low one: master 11 is the first on page 2, 0x2002, and master 90 the
    // tenth on page 9, 0x900B. Master 0, the grand master, has the place after master 10, 0x100C.
    EXPECT_EQ(Ctl::MasterId(1), 0x1002u);
    EXPECT_EQ(Ctl::MasterId(10), 0x100Bu);
    EXPECT_EQ(Ctl::MasterId(11), 0x2002u);
    EXPECT_EQ(Ctl::MasterId(90), 0x900Bu);
    EXPECT_EQ(Ctl::MasterId(0), 0x100Cu);
}

// Every message to its posts or its Error line, on a console with every
// input (product type 7) unless the case names another product.
TEST_F(OscDispatchTest, MessagesPostWhatTheConsoleUnderstands)
{
    // The MIDI rows take their expected key and byte for note 60 from KeyOf, so they check the
    // dispatch and not the key layout itself.
    auto const [key60, byte60] = KeyOf(60);
    // A row without an error text demands that no Error line is written at all. The text is only
    // the beginning of the expected line.
    struct Case {
        char const* what;
        std::string packet;
        std::vector<HostPost> posts;
        char const* error = nullptr;
        Os::QorProductType product = Os::ProductZub4;
    };
    // The explicit length 16 is needed because the literal contains NULs, at which a plain
    // conversion would stop. Cutting to 14 bytes and adding 8 NULs gives 22 bytes, not the
    // multiple of four that OSC requires.
    std::string const wrongPad = std::string("/zub/null\0\0\0,\0\0\0", 16).substr(0, 14) + std::string(8, '\0');
    // Arguments may come as address segments or as OSC items. Integers are cut, not rounded: 2.7
    // selects master 2, id 0x1003. Playback addresses begin with the kind: 0 for a list with an
    // optional cue, so 0/2.5.1 is list 2, cue 5.1; 1 for a scene; 2 for a macro, whose number is
    // posted times 10000. MIDI channels count from 1 on the wire, so 17 is reported as 16 and 0 as
    // -1. Encoder wheels post their number plus 3, and a pressed wheel button adds 0x01000000.
    Case const cases[] = {
        {"go key from segments", Pack("/zub/hardware/go/3/1"), {{On, 71, 0x1004, Self}}},
        {"go key from arguments", Pack("/zub/hardware/go", {I(3), T()}), {{On, 71, 0x1004, Self}}},
        {"go key with a segment and no argument",
         Pack("/zub/hardware/go/3"),
         {},
         "/zub/hardware/go needs args (ib) added to the address and/or as OSC argument items"},
        {"go back is its own row", Pack("/zub/hardware/goback/3/0"), {{Off, 73, 0x1004, Self}}},
        {"a further segment is cut by the number", Pack("/zub/hardware/go/3/1/200"), {{On, 71, 0x1004, Self}}},
        {"a float argument for an integer", Pack("/zub/hardware/go", {F(2.7f), T()}), {{On, 71, 0x1003, Self}}},
        {"a string T is true", Pack("/zub/hardware/go", {I(3), S("T")}), {{On, 71, 0x1004, Self}}},
        {"any other string is false", Pack("/zub/hardware/go", {I(3), S("yes")}), {{Off, 71, 0x1004, Self}}},
        {"flash of the grand master", Pack("/zub/hardware/flash/0/1"), {{On, 74, 0x100C, Self}}},
        {"go of master 0", Pack("/zub/hardware/go/0/1"), {}, "master 0 not valid for GO"},
        {"go of master 91", Pack("/zub/hardware/go/91/1"), {}, "master 91 not valid for GO"},
        {"go of master -2", Pack("/zub/hardware/go/-2/1"), {}, "master -2 not valid for GO"},
        {"go of master 90", Pack("/zub/hardware/choose/90/1"), {{On, 70, 0x900B, Self}}},
        {"main choose", Pack("/zub/hardware/mainchoose/1"), {{On, 70, 0, Self}}},
        {"a key", Pack("/zub/hardware/dbo", {T()}), {{On, 77, 0xFFFF, Self}}},
        {"the zero key", Pack("/zub/hardware/zero/0"), {{Off, 0, 0xFFFF, Self}}},
        {"restore without a rate wheel",
         Pack("/zub/hardware/restore/1"),
         {},
         "rate wheel buttons not supported for ",
         Os::ProductVelden4},
        {"intensity up without the wheel",
         Pack("/zub/hardware/iwheelup/1"),
         {},
         "intensity wheel buttons not supported for ",
         Os::ProductVelden4},
        {"intensity up", Pack("/zub/hardware/iwheelup/1"), {{On, 59, 0xFFFF, Self}}},
        {"list go without a cue", Pack("/zub/msc/go/4"), {{List, 3 << 16 | 8, NoCue, Self}}},
        {"list go of cue 0 is a go-off", Pack("/zub/msc/go/4/0"), {{List, 9 << 16 | 8, 0, Self}}},
        {"list go of cue 2.5", Pack("/zub/msc/go/4/2.5"), {{List, 3 << 16 | 8, 2 << 16 | 5000, Self}}},
        {"list go of the chosen playback", Pack("/zub/msc/go/65535/1"), {{List, 3 << 16 | 0xFFFF, 1 << 16, Self}}},
        {"list stop", Pack("/zub/msc/stop", {I(2), F(1.25f)}), {{List, 4 << 16 | 7, 1 << 16 | 2500, Self}}},
        {"standby plus", Pack("/zub/msc/standby_plus/4"), {{List, 10 << 16 | 8, 0, Self}}},
        {"timed go",
         Pack("/zub/msc/timed_go", {osctest::Blob("tc"), F(2.5f), I(4), F(0)}),
         {{List, 12 << 16 | 8, 2 << 16 | 5000, Self}}},
        {"timed go without its blob",
         Pack("/zub/msc/timed_go", {I(1), F(2.5f), I(4), F(0)}),
         {},
         "/zub/msc/timed_go needs args (xfif)"},
        {"a list that does not exist",
         Pack("/zub/msc/go/9"),
         {},
         " we received a List Number(9) that does not exist in our system, ignoring this message"},
        {"a cue beyond a decimal", Pack("/zub/msc/go/4/70000"), {}, "/zub/msc/go needs args (in)"},
        {"a cue that is no number", Pack("/zub/msc/go/4/nan"), {}, "/zub/msc/go needs args (in)"},
        {"an infinite cue",
         Pack("/zub/msc/go/4", {F(std::numeric_limits<float>::infinity())}),
         {},
         "/zub/msc/go needs args (in)"},
        {"a negative list", Pack("/zub/msc/go/-4/1"), {}, "/zub/msc/go needs args (in)"},
        {"playback go of a list and cue", Pack("/zub/playback/go/0/2.5"), {{List, 13 << 16 | 7, 5 << 16, Self}}},
        {"playback go of a list", Pack("/zub/playback/go/0/2"), {{List, 13 << 16 | 7, NoCue, Self}}},
        {"playback release of cue 5.1",
         Pack("/zub/playback/release/0/2.5.1"),
         {{List, 16 << 16 | 7, 5 << 16 | 1000, Self}}},
        {"playback go of a scene", Pack("/zub/playback/go/1/7"), {{Scene, 13 << 16 | 4, 0, Self}}},
        {"a scene that does not exist",
         Pack("/zub/playback/go/1/9"),
         {},
         " we received a Scene Number(9) that does not exist in our system, ignoring this message"},
        {"playback go of a macro", Pack("/zub/playback/go/2/4"), {{Stim, 19, 40000, Desktop}}},
        {"playback halt of a macro", Pack("/zub/playback/halt/2/4"), {{Stim, 20, 40000, Desktop}}},
        {"playback resume of a macro", Pack("/zub/playback/resume", {I(2), S("3")}), {{Stim, 19, 30000, Desktop}}},
        {"playback release of a macro", Pack("/zub/playback/release/2/1"), {{Stim, 21, 10000, Desktop}}},
        {"playback go of no entity",
         Pack("/zub/playback/go/3/1"),
         {},
         "for /zub/playback/go/3/1 the first argument(3) does not specify an Entity"},
        {"fire", Pack("/zub/msc/fire/5"), {{Gut::MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND, 5, 0, Self}}},
        {"open cue path", Pack("/zub/msc/open_path/4.7"), {{Gut::MID_FUNCTIONAL, 0x0181FFFF, Page4, Self}}},
        {"open cue path of no page", Pack("/zub/msc/open_path/9"), {}, "page 9.000000 invalid for open cue path"},
        {"open cue path of a negative page", Pack("/zub/msc/open_path/-1"), {}, "/zub/msc/open_path needs args (f)"},
        {"note on of velocity 0",
         Pack("/zub/midi/on", {I(1), I(60), I(0)}),
         {{Gut::MID_PROCESS_MIDI_NOTE_OFF_COMMAND, key60, 60u << 8 | byte60, Self}}},
        {"note on",
         Pack("/zub/midi/on/1/60/9"),
         {{Gut::MID_PROCESS_MIDI_NOTE_ON_COMMAND, key60, 60u << 8 | byte60, Self}}},
        {"note on of a comment macro",
         Pack("/zub/midi/on/2/12/9"),
         {{Gut::MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND, 12, 0, Self}}},
        {"note off of a comment macro", Pack("/zub/midi/off/2/12/9"), {}},
        {"note 188, which a byte holds as another note",
         Pack("/zub/midi/on/1/188/9"),
         {},
         "note 188 invalid - must be 0-127"},
        {"go off, its list second", Pack("/zub/msc/go_off/2.5/4/0"), {{List, 9 << 16 | 8, 2 << 16 | 5000, Self}}},
        {"note on channel 17", Pack("/zub/midi/on", {I(17), I(60), I(100)}), {}, "channel 16 invalid - must be 0-15"},
        {"note on channel 0", Pack("/zub/midi/on", {I(0), I(60), I(100)}), {}, "channel -1 invalid - must be 0-15"},
        {"intensity wheel", Pack("/zub/hardware/iwheel/-3"), {{Wheel, 0, static_cast<std::uint32_t>(-3), Desktop}}},
        {"intensity wheel missing",
         Pack("/zub/hardware/iwheel/1"),
         {},
         "intensity wheel not supported for ",
         Os::ProductVelden4},
        {"rate wheel missing",
         Pack("/zub/hardware/ratewheel/1"),
         {},
         "rate wheel not supported for ",
         Os::ProductVelden4},
        {"encoder wheel", Pack("/zub/hardware/encoderwheel/2/5"), {{Wheel, 5, 5, Desktop}}},
        {"encoder wheel 6", Pack("/zub/hardware/encoderwheel/6/1"), {}, "wheel # must be 1-5"},
        {"encoder wheel on a PC without a wing",
         Pack("/zub/hardware/encoderwheel/2/5"),
         {},
         "Encoder wheel adjustments via OSC require an Z4 wing",
         Os::ProductZubPC},
        {"encoder wheel button", Pack("/zub/hardware/ewheelbutton/1/1"), {{88, 4, 0x01000005, Focus_Window}}},
        {"encoder wheel button released", Pack("/zub/hardware/ewheelbutton/5/0"), {{88, 8, 5, Focus_Window}}},
        {"encoder wheel button 0", Pack("/zub/hardware/ewheelbutton/0/1"), {}, "wheel # must be 1-5"},
        {"encoder wheel button on a PC without a wing",
         Pack("/zub/hardware/ewheelbutton/1/1"),
         {},
         "Encoder wheel buttons via OSC require an Z4 wing",
         Os::ProductZubPC},
        {"position mode", Pack("/zub/hardware/posmode"), {{On, 56, 0xFFFF, Self}, {Off, 56, 0xFFFF, Self}}},
        {"position mode without a trackball",
         Pack("/zub/hardware/posmode"),
         {},
         "trackball position mode does not exist for ",
         Os::ProductVelden4},
        {"trackball missing",
         Pack("/zub/hardware/trackball/1/1"),
         {},
         "trackball not supported for ",
         Os::ProductVelden4},
        {"the null row", Pack("/zub/null"), {}},
        {"an LED row with its letters", Pack("/zub/status/led/go/1/0.5"), {}},
        {"an LED row with its letters as arguments", Pack("/zub/status/led/go", {I(1), F(0.5f)}), {}},
        {"an LED row without them", Pack("/zub/status/led/go"), {}, "/zub/status/led/go needs args (if)"},
        {"a text row", Pack("/zub/status/time", {S("12:00:00")}), {}},
        {"22 bytes", Pack("/zub/hardware/go/3/1").substr(0, 22), {}, "Error dissecting OSC packet: 9"},
        {"a bad message", wrongPad, {}, "Error dissecting OSC packet: "},
    };
    for (Case const& c : cases) {
        // Made anew for each row, so a product chosen by one row does not carry over to the next.
        testsupport::ScopedProductType const product(c.product);
        // The exact comparison, and the single Error line below, hold only if Feed starts from
        // empty posts and an empty log.
        std::vector<HostPost> const posts = Feed(c.packet);
        EXPECT_EQ(posts, c.posts) << c.what;
        std::vector<std::string> const errors = Lines(Os::Log::Error);
        if (c.error) {
            // Has to be an ASSERT, as the next line indexes the first element. It ends the whole
            // test, so the rows after a failing one are not run.
            ASSERT_EQ(errors.size(), 1u) << c.what;
            // Only the start is compared, which leaves the tail of a line, such as the product's
            // name or the decoder's detail, open.
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << c.what << ": " << errors[0];
        } else {
            EXPECT_EQ(errors, std::vector<std::string>()) << c.what;
        }
    }
}

TEST_F(OscDispatchTest, AddressesMatchExactlyAndCaseMatters)
{
    pb::OscControllerLogContext();
    // An unknown address is reported at Debug level and not as an Error, so all levels are opened
    // until the end of this test.
    testsupport::ScopedLogMask const debug("PB.OscController", Os::Log::All);
    EXPECT_EQ(Feed(Pack("/ZUB/HARDWARE/GO/3/1")), std::vector<HostPost>());
    EXPECT_EQ(Lines(Os::Log::Error), std::vector<std::string>());
    EXPECT_EQ(LogCount(Os::Log::Debug, "invalid OSC address received: /ZUB/HARDWARE/GO/3/1"), 1u);
    // A longer word that begins with a known one is no match, and the OSC pattern characters * and
    // ? are taken literally, not expanded against the table.
    for (char const* address : {"/zub/hardware/gox/3/1", "/zub/hardware/g*", "/zub/hardware/go?"}) {
        Feed(Pack(address));
        EXPECT_EQ(LogCount(Os::Log::Debug, std::string("invalid OSC address received: ") + address), 1u) << address;
    }
    // The input switch drops everything without a word.
    pb::OscController::input_enabled.store(false);
    // ProcessOSC is called directly below, not through Feed, so the leftovers of the loop above
    // must be cleared by hand.
    m_log->Clear();
    m_app.ClearPosts();
    std::string const go = Pack("/zub/hardware/go/3/1");
    m_controller->ProcessOSC(go.data(), static_cast<int>(go.size()));
    EXPECT_EQ(Posts(), std::vector<HostPost>());
    // All levels are still open here, so this rules out even the Debug line that an unknown
    // address would get.
    EXPECT_TRUE(m_log->Records().empty());
    // The received message is logged in the codec's text form.
    Feed(Pack("/zub/status/time", {S("12:34:56")}));
    // Nothing in this test turns the input switch back on, so this line depends on Feed doing it.
    EXPECT_EQ(LogCount(Os::Log::Information, "OSC RECV: '/zub/status/time', types: 's', args=['12:34:56']"), 1u);
}

TEST_F(OscDispatchTest, FaderMovesKeepTheLastPositionOfEachMaster)
{
    // Optional, so that the product can change halfway: emplace destroys the old override before
    // it makes the new one.
    std::optional<testsupport::ScopedProductType> product(Os::ProductZub4);
    struct Case {
        std::string address;
        char const* error;
    };
    // Values just outside both ends of 0-255, and a master past 90. 4294967551 is 2^32 + 255, so a
    // value cut to 32 bits would pass as a valid 255.
    Case const refused[] = {
        {"/zub/hardware/fader/1/256", "fader value must be 0-255"},
        {"/zub/hardware/fader/1/-1", "fader value must be 0-255"},
        // strtol saturates, as it does where a long has 32 bits.
        {"/zub/hardware/fader/1/4294967551", "fader value must be 0-255"},
        {"/zub/hardware/fader/91/3", "master 91 not valid for FADER"},
    };
    for (Case const& c : refused) {
        Feed(Pack(c.address));
        EXPECT_EQ(Lines(Os::Log::Error), std::vector<std::string>{c.error}) << c.address;
    }
    // A refused message must not leave an entry behind, not even one for a valid master such as 1.
    EXPECT_TRUE(m_controller->FaderMoves().empty());
    Feed(Pack("/zub/hardware/fader/1/255"));
    Feed(Pack("/zub/hardware/fader", {I(0), I(1)}));
    Feed(Pack("/zub/hardware/fader/11/7"));
    // Moves gather over several messages, keyed by master id. A value is scaled by 255, so 7
    // becomes 1785, but full 255 becomes 0x10000 and not 65025, so that the top of the fader is
    // exactly full.
    EXPECT_EQ(m_controller->FaderMoves(),
              (std::map<std::uint32_t, std::uint32_t>{{0x1002, 0x10000}, {0x100C, 255}, {0x2002, 7 * 255}}));
    Feed(Pack("/zub/hardware/fader/1/128"));
    // The second move of master 1 replaces its first: 128 * 255 = 32640.
    EXPECT_EQ(m_controller->FaderMoves().at(0x1002), 32640u);
    EXPECT_TRUE(Lines(Os::Log::Information).size() == 1u) << "only the received line";

    // Without the inputs of the product, a current wing is needed.
    product.emplace(Os::ProductZubPC);
    Feed(Pack("/zub/hardware/fader/2/9"));
    EXPECT_EQ(Lines(Os::Log::Error), std::vector<std::string>{"Fader adjustments via OSC require an Z4 wing"});
    // 0x1003 is master 2, which no earlier message moved, so an entry could only come from the
    // refused one.
    EXPECT_EQ(m_controller->FaderMoves().count(0x1003), 0u);
}

// Positions, not steps: only the direction of each change counts, one step
// of 32 on every product.
TEST_F(OscDispatchTest, TheTrackballStepsTowardsEachNewPosition)
{
    for (Os::QorProductType product : {Os::ProductZub4, Os::ProductZubPC}) {
        testsupport::ScopedProductType const type(product);
        // Sets the known starting point 0, 0. Its own posts are not checked, because they depend
        // on the position before it: on the second product the ball still stands at 0.1, 0.4 from
        // the first.
        Feed(Pack("/zub/hardware/trackball", {F(0), F(0)}));
        struct Step {
            float vertical, horizontal;
            std::vector<HostPost> posts;
            char const* line;
        };
        // The posted value is unsigned, so a step down or left is -32 wrapped round to 0xFFFFFFE0.
        std::uint32_t const up = 32, down = static_cast<std::uint32_t>(-32);
        // Each row moves from the position of the row before, so their order matters. Going from
        // 0.6 to 0.1 gives the same single step as going from 0.5 to 0.6, and an axis that did not
        // change posts nothing. Wheel 2 is the vertical axis and is posted before wheel 1, the
        // horizontal one.
        Step const steps[] = {
            {0.5f, 0.5f, {{Wheel, 2, up, Focus_Window}, {Wheel, 1, up, Focus_Window}}, "RECV: TRACKBALL up right"},
            {0.6f, 0.5f, {{Wheel, 2, up, Focus_Window}}, "RECV: TRACKBALL up "},
            {0.6f, 0.4f, {{Wheel, 1, down, Focus_Window}}, "RECV: TRACKBALL  left"},
            {0.1f, 0.4f, {{Wheel, 2, down, Focus_Window}}, "RECV: TRACKBALL down "},
            {0.1f, 0.4f, {}, "RECV: TRACKBALL  "},
        };
        for (Step const& s : steps) {
            EXPECT_EQ(Feed(Pack("/zub/hardware/trackball", {F(s.vertical), F(s.horizontal)})), s.posts)
                << product << " " << s.line;
            // The line is written even when nothing moved. A resting axis leaves its word empty
            // but keeps the blank between the two, hence the odd spacing in the expected texts.
            EXPECT_EQ(LogCount(Os::Log::Information, s.line), 1u) << s.line;
        }
    }
}

} // namespace
