// The status the controller sends: what it records, which messages it
// builds, and what reaches a UDP peer as the cycles run.

#include "playback/vantor/osc/osc_text_message.h"
#include "playback/vantor/osc/tests/OscCycleRig.h"

#include "system/qorlib/exception.h"
#include "testsupport/system/ScopedProductType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using osctest::OscCycleRig;
using Strings = std::vector<std::string>;
using pb::FpLedMessage;
using pb::OscController;
using pb::OscTextMessage;

class OscStatusTest : public OscCycleRig {
protected:
    // The messages of the next cycle at the peer.
    Strings Cycle()
    {
        EXPECT_TRUE(Step());
        return m_peer.Messages();
    }
    void Led(std::uint32_t key, std::uint32_t master, std::uint32_t state)
    {
        OscController::SendLED(FpLedMessage(FpLedMessage::Word(key, master, state)));
    }
    // The text chunks posted for `text`, each handed to the controller as
    // the host would; the posts made.
    std::vector<testsupport::HostPost> Texts(OscTextMessage::OSC_TEXT_TYPE type, QString const& text)
    {
        m_app.ClearPosts();
        OscTextMessage::SendMessages(type, text);
        std::vector<testsupport::HostPost> const posts = Posts();
        for (testsupport::HostPost const& p : posts) {
            OscTextMessage const chunk(Gut::Message(p.id, p.data1, p.data2));
            OscController::ProcessOscTxt(&chunk);
        }
        return posts;
    }
};

TEST_F(OscStatusTest, LedsGoOutWhenNewOrChangedAndAreKeptWhileOutputIsOff)
{
    StartWithOutput();
    m_peer.Take();
    Led(71, 0x1004, 1);
    ASSERT_TRUE(Step());
    std::vector<osctest::Datagram> const sent = m_peer.Take();
    std::vector<osctest::Datagram> led;
    for (osctest::Datagram const& d : sent)
        if (!d.messages.empty() && d.messages[0] != "/zub/status/time s" + LocalTime(Start))
            led.push_back(d);
    ASSERT_EQ(led.size(), 1u);
    EXPECT_EQ(led[0].messages, Strings{"/zub/status/led/go/3 f1"});
    EXPECT_EQ(led[0].size, 72u);
    EXPECT_TRUE(led[0].nested);
    EXPECT_EQ(m_controller->Leds().at({71, 0x1004}), std::make_pair(1, OscController::OSC_STATUS_LED_GO));

    Led(71, 0x1004, 1);
    EXPECT_EQ(Cycle(), Strings{}) << "the same state again";
    Led(71, 0x1004, 0);
    // Both words of one message: the grand master is master 0, and no master
    // leaves the segment out.
    OscController::SendLED(FpLedMessage(FpLedMessage::Word(71, 0x100C, 1), FpLedMessage::Word(77, 0xFFFF, 1)));
    EXPECT_EQ(Cycle(), (Strings{"/zub/status/led/go/3 f0", "/zub/status/led/go/0 f1", "/zub/status/led/dbo f1"}));
    EXPECT_EQ(LogCount(Os::Log::Debug, "got LED=77 master=131071 state=1"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Debug, "change LED status for p=71 (GO LED) um=3 s=0"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Debug, "initial LED status for p=71 (GO LED) um=0 s=1"), 1u);

    m_log->Clear();
    Led(5, 0xFFFF, 1);
    EXPECT_EQ(Cycle(), Strings{});
    EXPECT_EQ(LogCount(Os::Log::Debug, "unmapped LED status for p=5 um=4234 s=1"), 1u);
    EXPECT_EQ(m_controller->Leds().count({5, 0xFFFF}), 0u);

    // Off, the state is recorded and sent by the next refresh.
    Output(false, osctest::Loopback, m_peer.Port());
    Led(72, 0x1004, 1);
    EXPECT_EQ(m_controller->Leds().at({72, 0x1004}).first, 1);
    EXPECT_EQ(Queued(), Strings{});
}

// Every LED row's key code, as the address table has them, and the text
// types' rows.
TEST_F(OscStatusTest, KeyCodesAndTextTypesFindTheirRows)
{
    StartWithOutput();
    struct LedCase {
        std::uint32_t key;
        char const* address;
    };
    std::vector<LedCase> const leds{
        {37, "/zub/status/led/intensity"}, {42, "/zub/status/led/time"},         {48, "/zub/status/led/macro"},
        {49, "/zub/status/led/highlight"}, {50, "/zub/status/led/blind"},        {51, "/zub/status/led/clear"},
        {62, "/zub/status/led/maingo"},    {63, "/zub/status/led/mainhalt"},     {64, "/zub/status/led/mainback"},
        {81, "/zub/status/led/restore"},   {82, "/zub/status/led/ratedisabled"}, {143, "/zub/status/led/h1"},
        {154, "/zub/status/led/h12"},
    };
    // Seeded unlit (37 lit) without a master: a lit state is a change.
    for (LedCase const& c : leds) {
        SCOPED_TRACE(c.key);
        Led(c.key, 0xFFFF, c.key == 37 ? 0 : 1);
        EXPECT_EQ(Queued(), Strings{std::string(c.address) + (c.key == 37 ? " f0" : " f1")});
        ASSERT_TRUE(Step());
    }
    struct MasterCase {
        std::uint32_t key;
        char const* address;
    };
    for (MasterCase const& c : std::vector<MasterCase>{{70, "/zub/status/led/choose/90"},
                                                       {72, "/zub/status/led/pause/90"},
                                                       {73, "/zub/status/led/goback/90"},
                                                       {74, "/zub/status/led/flash/90"}}) {
        Led(c.key, 0x900B, 1);
        EXPECT_EQ(Queued(), Strings{std::string(c.address) + " f1"});
        ASSERT_TRUE(Step());
    }

    struct TextCase {
        std::uint32_t type;
        char const* address;
    };
    std::vector<TextCase> const texts{
        {0, "/zub/status/commandline"},
        {1, "/zub/status/encoderwheel1/label"},
        {5, "/zub/status/encoderwheel5/label"},
        {6, "/zub/status/encoderwheel1/value"},
        {10, "/zub/status/encoderwheel5/value"},
        {11, "/zub/status/h1/line1"},
        {12, "/zub/status/h1/line2"},
        {34, "/zub/status/h12/line2"},
        {35, "/zub/status/chatline1"},
        {37, "/zub/status/chatline3"},
    };
    for (TextCase const& c : texts) {
        SCOPED_TRACE(c.type);
        Texts(static_cast<OscTextMessage::OSC_TEXT_TYPE>(c.type), "x");
        EXPECT_EQ(Queued(), Strings{std::string(c.address) + " sx"});
        ASSERT_TRUE(Step());
    }
    Texts(static_cast<OscTextMessage::OSC_TEXT_TYPE>(38), "x");
    EXPECT_EQ(Queued(), Strings{});
}

// A blinking state is sent at once, then on at phase 0 and off at phase 25
// of every 51 cycles, while its recorded state stays.
TEST_F(OscStatusTest, BlinkingLedsFollowTheFlashPeriod)
{
    StartWithOutput();
    Led(72, 0x1004, 3);
    std::vector<std::pair<int, Strings>> seen;
    for (int cycle = 0; cycle < 103; ++cycle) {
        ASSERT_TRUE(Step());
        Strings const got = m_peer.Messages();
        if (!got.empty())
            seen.emplace_back(cycle, got);
    }
    std::string const on = "/zub/status/led/pause/3 f1", off = "/zub/status/led/pause/3 f0";
    EXPECT_EQ(seen,
              (std::vector<std::pair<int, Strings>>{{0, {on, on}}, {25, {off}}, {51, {on}}, {76, {off}}, {102, {on}}}));
    EXPECT_EQ(m_controller->Leds().at({72, 0x1004}).first, 3);
}

TEST_F(OscStatusTest, FaderValuesAreCoalescedAndClampedTo255)
{
    StartWithOutput();
    EXPECT_EQ(OscController::MasterNumber(0x2005), 14u);
    EXPECT_EQ(OscController::MasterNumber(0x100C), 0u);
    for (int n = 1; n <= 90; ++n)
        ASSERT_EQ(OscController::MasterNumber(OscController::MasterId(n)), static_cast<std::uint32_t>(n));

    struct Case {
        std::uint32_t position;
        char const* sent;
    };
    std::vector<Case> const cases{
        {0x10000, "/zub/hardware/fader/14 f255"}, {32640, "/zub/hardware/fader/14 f128"},
        {65280, "/zub/hardware/fader/14 f255"},   {65534, nullptr}, // still 255
        {254, "/zub/hardware/fader/14 f0"},       {0, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.position);
        m_controller->HandleFaderXponderValue(14, c.position);
        EXPECT_EQ(Cycle(), c.sent ? Strings{c.sent} : Strings{});
    }
    // Two moves between cycles, and the grand master: one message each.
    m_controller->HandleFaderXponderValue(14, 100 * 255);
    m_controller->HandleFaderXponderValue(14, 200 * 255);
    m_controller->HandleFaderXponderValue(0, 0x10000);
    EXPECT_EQ(Cycle(), (Strings{"/zub/hardware/fader/0 f255", "/zub/hardware/fader/14 f200"}));

    // Off, the value is recorded only; the fader refresh sends every one.
    Output(false, osctest::Loopback, m_peer.Port());
    m_controller->HandleFaderXponderValue(3, 0x10000);
    EXPECT_EQ(Queued(), Strings{});
    m_controller->Recv_console_fader_refresh();
    EXPECT_EQ(Queued(),
              (Strings{"/zub/hardware/fader/0 f255", "/zub/hardware/fader/3 f255", "/zub/hardware/fader/14 f200"}));
}

// The cue and scene forms, each read back by the controller's own dispatch
// as the command the playback carried out.
TEST_F(OscStatusTest, CuesAndScenesCarryTheirLocationInTheAddress)
{
    testsupport::ScopedProductType const product(Os::ProductZub4);
    StartWithOutput();
    struct Case {
        OscController::OSC_ADDRESS row;
        int number;
        float cue;
        char const* address;
    };
    std::vector<Case> const cases{
        {OscController::OSC_PLAYBACK_GO, 2, 5.0f, "/zub/playback/go/0/2.5.000000"},
        {OscController::OSC_PLAYBACK_RELEASE, 4, 1.5f, "/zub/playback/release/0/4.1.500000"},
        {OscController::OSC_MSC_STANDBY_PLUS, 2, 3.0f, "/zub/msc/standby_plus/2"},
        {OscController::OSC_MSC_STANDBY_MINUS, 2, 3.0f, "/zub/msc/standby_minus/2"},
        {OscController::OSC_MSC_OPEN_PATH, 2, 3.5f, "/zub/msc/open_path/3.500000"},
        {OscController::OSC_MSC_LOAD, 2, 3.5f, "/zub/msc/load/3.500000/2/3.500000"},
        {OscController::OSC_MSC_TIMED_GO, 2, 3.5f, "/zub/msc/timed_go/0/3.500000/2/3.500000"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.address);
        m_controller->SendCue(c.row, c.number, c.cue);
        EXPECT_EQ(Queued(), Strings{c.address});
        ASSERT_TRUE(Step());
    }
    EXPECT_EQ(LogCount(Os::Log::Information, "SEND: GO CueList 2 Cue 5.000000"), 1u);
    m_controller->SendScene(OscController::OSC_PLAYBACK_HALT, 7);
    EXPECT_EQ(Queued(), Strings{"/zub/playback/halt/1/7"});
    EXPECT_EQ(LogCount(Os::Log::Information, "SEND: HALT Scene 7"), 1u);
    ASSERT_TRUE(Step());

    // Read back: cuelist 2 cue 5 goes, scene 7 halts.
    std::vector<testsupport::HostPost> const go = Feed(osctest::Pack("/zub/playback/go/0/2.5.000000"));
    std::vector<testsupport::HostPost> const sent =
        Feed(osctest::Pack("/zub/playback/go", {osctest::I(0), osctest::S("2.5")}));
    EXPECT_EQ(go, sent);
    EXPECT_EQ(go.size(), 1u);
    EXPECT_EQ(Feed(osctest::Pack("/zub/playback/halt/1/7")),
              Feed(osctest::Pack("/zub/playback/halt", {osctest::I(1), osctest::S("7")})));

    // Output off: dropped without a line.
    Output(false, osctest::Loopback, m_peer.Port());
    m_log->Clear();
    m_controller->SendCue(OscController::OSC_PLAYBACK_GO, 2, 5.0f);
    m_controller->SendScene(OscController::OSC_PLAYBACK_GO, 7);
    EXPECT_EQ(Queued(), Strings{});
    EXPECT_EQ(LinesStartingWith(Os::Log::Information, "SEND: "), 0u);
}

TEST_F(OscStatusTest, TextsArriveInChunksOfSevenAndAccumulate)
{
    StartWithOutput();
    auto const line = OscTextMessage::OSC_TEXT_COMMANDLINE;
    std::vector<testsupport::HostPost> const posts = Texts(line, "0123456789");
    ASSERT_EQ(posts.size(), 2u);
    for (testsupport::HostPost const& p : posts) {
        EXPECT_EQ(p.id, 95u);
        EXPECT_EQ(p.target, Critical);
        EXPECT_EQ(p.data1 & 0xFF, 0u);
    }
    EXPECT_EQ(posts[0].data1, 0x32313000u);
    EXPECT_EQ(posts[0].data2, 0x36353433u);
    EXPECT_EQ(posts[1].data1, 0x39383700u);
    EXPECT_EQ(posts[1].data2, 0u);
    EXPECT_EQ(Queued(), (Strings{"/zub/status/commandline s0123456", "/zub/status/commandline s0123456789"}));
    ASSERT_TRUE(Step());
    m_peer.Take();

    EXPECT_EQ(Texts(line, "").size(), 1u);
    EXPECT_EQ(Texts(line, "abcdefg").size(), 1u);
    // Control characters, Latin-1 letters and characters past Latin-1 become spaces.
    Texts(line, QString::fromUtf8("a\tb\xC3\xA9"
                                  "c\xE2\x82\xAC"));
    EXPECT_EQ(Queued(), (Strings{"/zub/status/commandline s", "/zub/status/commandline sabcdefg",
                                 "/zub/status/commandline sabcdefga b c "}));
    EXPECT_EQ(Cycle(), (Strings{"/zub/status/commandline s", "/zub/status/commandline sabcdefg",
                                "/zub/status/commandline sabcdefga b c "}));

    // A sender that never clears keeps its latest 255 characters, within one datagram.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QChar('a' + i % 26);
    Texts(OscTextMessage::OSC_TEXT_CHATLINE1, text);
    std::vector<oscpkt::Message> const queued = m_controller->Queued();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(osctest::Text(queued.back()), "/zub/status/chatline1 s" + text.right(255).toStdString());
    ASSERT_TRUE(Step());
    std::size_t largest = 0;
    for (osctest::Datagram const& d : m_peer.Take())
        largest = std::max(largest, d.size);
    EXPECT_GT(largest, 255u);
    EXPECT_LE(largest, 1472u);
}

TEST_F(OscStatusTest, TextsNeedAController)
{
    m_controller.reset();
    OscTextMessage const chunk(OscTextMessage::OSC_TEXT_COMMANDLINE, "x");
    EXPECT_THROW(OscController::ProcessOscTxt(&chunk), qor::exception);
    // The LED message only looks.
    OscController::SendLED(FpLedMessage(FpLedMessage::Word(71, 0x1004, 1)));
}

// Refresh all sends the faders and texts at once and walks the LEDs, one a
// cycle, starting again when an LED is added under way.
TEST_F(OscStatusTest, RefreshCommandsSendTheStoredState)
{
    testsupport::ScopedProductType const product(Os::ProductZub4);
    StartWithOutput();
    m_controller->HandleFaderXponderValue(2, 0x10000);
    m_controller->HandleFaderXponderValue(1, 255 * 10);
    Texts(OscTextMessage::OSC_TEXT_CHATLINE1, "hello");
    Texts(OscTextMessage::OSC_TEXT_COMMANDLINE, "1 @ 5");
    ASSERT_TRUE(Step());
    m_peer.Take();

    Feed(osctest::Pack("/zub/command/refreshall"));
    EXPECT_EQ(Queued(), (Strings{"/zub/hardware/fader/1 f10", "/zub/hardware/fader/2 f255",
                                 "/zub/status/commandline s1 @ 5", "/zub/status/chatline1 shello"}));
    EXPECT_EQ(LogCount(Os::Log::Information, "RECV: REFRESH ALL"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Information, "RECV: REFRESH FADERS"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Information, "RECV: REFRESH CONSOLE LEDs"), 1u);
    ASSERT_TRUE(Step());
    m_peer.Take();

    // The walk goes in key order: 37 (lit), 38, 39 ...
    EXPECT_EQ(Cycle(), Strings{"/zub/status/led/position f0"});
    Led(5, 0xFFFF, 1);
    EXPECT_EQ(Cycle(), Strings{"/zub/status/led/colour f0"}) << "an unmapped LED adds nothing";
    Led(37, 0x1002, 1);
    Strings const added = Cycle();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0], "/zub/status/led/intensity/1 f1") << "the new LED itself";
    EXPECT_EQ(added[1], "/zub/status/led/intensity/1 f1") << "the walk starts again at the first";
    EXPECT_EQ(Cycle(), Strings{"/zub/status/led/intensity f1"});

    Feed(osctest::Pack("/zub/command/consolefaderrefresh"));
    EXPECT_EQ(Queued(), (Strings{"/zub/hardware/fader/1 f10", "/zub/hardware/fader/2 f255"}));
}

} // namespace
