// The master faders read and moved through the remote's engine, on this
// machine's console in a playback cloud: the peek's bytes, each move's value
// in the playback state, the refusals that leave the fader alone, and a
// master without a playback.

#include "web/webZub/hardware/fader_scale.h"
#include "web/webZub/hardware/webrequest_fader.h"
#include "web/webZub/tests/FaderRig.h"

#include <gtest/gtest.h>

namespace {

using webZub::FaderScale;
using webzubtest::StatusOf;

// Uses the rig as it stands: the playback on master 3 starts each test at half, so a fader that a
// refusal left alone still reads Half.
class FaderRequestTest : public webzubtest::FaderRig {};

TEST_F(FaderRequestTest, APeekAnswersTheFaderAsJsonForEveryOrigin)
{
    std::string const answer = Get("/zub/hardware/fader?master=3");
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_NE(answer.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos) << answer;
    // The percentage follows from the position, not from the fader's value: 128 * 100 / 255 is
    // 50.2, cut to 50. The line logged for a move works from the value instead, which is why
    // 32640, position 128 as well, is logged as 49% further down.
    EXPECT_EQ(skarntest::BodyOf(answer), R"({ "master" : 3, "percentage" : 50, "position" : 128 })");
    EXPECT_EQ(m_log->Count(Os::Log::Information, "peek at master 3 fader"), 1u);
    EXPECT_EQ(
        m_log->Count(Os::Log::Information, R"(HTTP response: { "master" : 3, "percentage" : 50, "position" : 128 })"),
        1u);
    // Leading zeros name the same master, and the text as sent is logged.
    EXPECT_EQ(skarntest::BodyOf(Get("/zub/hardware/fader?master=003")),
              R"({ "master" : 3, "percentage" : 50, "position" : 128 })");
    EXPECT_EQ(m_log->Count(Os::Log::Information, "peek at master 003 fader"), 1u);
}

TEST_F(FaderRequestTest, APeekReadsTheFadersPositionAndAnEmptyMasterAsFull)
{
    // The positions expected are the value divided by 255, cut to a whole number and held at 255.
    // So 65024 gives 254 and 65025 gives 255, 254 still gives 0, and 65280, which would give 256,
    // gives 255.
    struct Case {
        std::uint32_t value;
        char const* body;
    } const cases[] = {
        {0x10000, R"({ "master" : 3, "percentage" : 100, "position" : 255 })"},
        {65280, R"({ "master" : 3, "percentage" : 100, "position" : 255 })"},
        {65535, R"({ "master" : 3, "percentage" : 100, "position" : 255 })"},
        {65024, R"({ "master" : 3, "percentage" : 99, "position" : 254 })"},
        {65025, R"({ "master" : 3, "percentage" : 100, "position" : 255 })"},
        {32640, R"({ "master" : 3, "percentage" : 50, "position" : 128 })"},
        {254, R"({ "master" : 3, "percentage" : 0, "position" : 0 })"},
        {0, R"({ "master" : 3, "percentage" : 0, "position" : 0 })"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        // Sets the value straight on the playback, so that a peek is tested apart from the request
        // that moves a fader.
        m_playback->_InitFaderPos(c.value);
        EXPECT_EQ(skarntest::BodyOf(Get("/zub/hardware/fader?master=3")), c.body);
    }
    // Master 4 has no playback, master 0 is the grand master's id 0x100C.
    EXPECT_EQ(skarntest::BodyOf(Get("/zub/hardware/fader?master=4")),
              R"({ "master" : 4, "percentage" : 100, "position" : 255 })");
    // Slots count from 0, so slot 2 is master 3, and slot 10 is the grand master's place. At 0 its
    // answer cannot be mistaken for the full fader that a master without a playback shows.
    pb::HPlayback const grand = PlaybackOn(10, 7);
    grand->_InitFaderPos(0);
    EXPECT_EQ(skarntest::BodyOf(Get("/zub/hardware/fader?master=0")),
              R"({ "master" : 0, "percentage" : 0, "position" : 0 })");
}

TEST_F(FaderRequestTest, AMoveSetsThePlaybacksFaderOrIsRefusedLeavingItAlone)
{
    // For a refused request the value expected is Half, the fader's value before it. Position 255
    // is written as 0x10000 and not as 255 * 255 = 65025, so that the top of the scale is really
    // full; below it a position is written times 255, as 254 gives 64770. A percentage is taken of
    // 65536 and cut: 1 gives 655.
    struct Case {
        char const* query;
        int status;
        char const* body;
        std::uint32_t value;
    } const cases[] = {
        {"master=3&position=128", 204, "", 32640},
        {"master=3&position=255", 204, "", 0x10000},
        {"master=3&position=254", 204, "", 64770},
        {"master=3&position=0", 204, "", 0},
        {"master=3&percentage=50", 204, "", 32768},
        {"master=3&percentage=1", 204, "", 655},
        {"master=3&percentage=100", 204, "", 65536},
        // Position wins.
        {"master=3&position=0&percentage=100", 204, "", 0},
        {"master=3&position=256", 400, "position must be 0-255\n", Half},
        {"master=3&percentage=101", 400, "percentage must be 0-100\n", Half},
        // Text that is no number is refused, never a fader at 0.
        {"master=3&position=abc", 400, "position must be 0-255\n", Half},
        {"master=3&position=12x", 400, "position must be 0-255\n", Half},
        {"master=3&position=", 400, "position must be 0-255\n", Half},
        {"master=3&position=-1", 400, "position must be 0-255\n", Half},
        {"master=3&percentage=5.5", 400, "percentage must be 0-100\n", Half},
        {"master=3&position=99999999999999999999", 400, "position must be 0-255\n", Half},
        {"master=3&level=10", 400, "position or percentage not on request\n", Half},
        {"position=10", 400, "master not on request\n", Half},
        {"master=x&position=10", 400, "master must be a number\n", Half},
        {"master=x", 400, "master must be a number\n", Half},
        {"master=151&position=10", 400, "master must be 1-150\n", Half},
        // Master 13 is the playback's id 0x1004 again once the surface is cut to 4 bits.
        {"master=163&position=10", 400, "master must be 1-150\n", Half},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.query);
        // Back to half before each request, so that no case sees the move of the one before it.
        m_playback->_InitFaderPos(Half);
        std::string const answer = Get(std::string("/zub/hardware/fader?") + c.query);
        EXPECT_EQ(StatusOf(answer), c.status);
        EXPECT_EQ(skarntest::BodyOf(answer), c.body);
        EXPECT_EQ(m_playback->FaderPos(), c.value);
    }
    // Only position=128 gives 49%: 32640 of 65536 is 49.8, cut. percentage=50 writes 32768 and is
    // logged as 50%.
    EXPECT_EQ(m_log->Count(Os::Log::Information, "set master 3 fader to 49%"), 1u);
    // One line for position=255 and one for percentage=100, which both write full.
    EXPECT_EQ(m_log->Count(Os::Log::Information, "set master 3 fader to 100%"), 2u);
    // The six refused positions are 256, abc, 12x, the empty text, -1 and the number too long for
    // an integer.
    EXPECT_EQ(m_log->Count(Os::Log::Error, "position must be 0-255"), 6u);
}

TEST_F(FaderRequestTest, AMoveOfAMasterWithoutAPlaybackChangesNothingAndAnswers)
{
    // A master without a playback is no error to the sender: the answer is 204 as for a move. The
    // line looked for below would say 3%, since position 10 is 2550, or 3.9% of 65536.
    std::string const answer = Get("/zub/hardware/fader?master=4&position=10");
    EXPECT_EQ(StatusOf(answer), 204);
    EXPECT_EQ(m_playback->FaderPos(), Half);
    EXPECT_EQ(m_log->Count(Os::Log::Information, "set master 4 fader to 3%"), 0u);
}

TEST_F(FaderRequestTest, WithThePinRequiredAMoveTakesAPostOfASessionAndAPeekStaysOpen)
{
    webZub::RemoteAccess& access = webZub::RemoteAccess::Get();
    access.SetPinRequired(true);
    std::string const session = access.OpenSession().toStdString();
    // Only the name and value before the first semicolon go back to the engine, as a browser would
    // send them; the attributes after it stay behind.
    std::string const cookie = "Cookie: " + session.substr(0, session.find(';')) + "\r\n";
    std::string const form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // The checks come in this order: without a session the PIN is asked for, and with one a GET is
    // still turned down, since a move then has to be a POST. Only the POST further down, with
    // cookie and form, moves the fader.
    EXPECT_EQ(skarntest::BodyOf(Get("/zub/hardware/fader?master=3&position=0")), "PIN required\n");
    EXPECT_EQ(skarntest::BodyOf(Ask("GET", "/zub/hardware/fader?master=3&position=0", cookie)), "POST required\n");
    EXPECT_EQ(m_playback->FaderPos(), Half);
    EXPECT_EQ(StatusOf(Get("/zub/hardware/fader?master=3")), 200);
    EXPECT_EQ(StatusOf(Ask("POST", "/zub/hardware/fader", form + cookie, "master=3&position=255")), 204);
    EXPECT_EQ(m_playback->FaderPos(), 0x10000u);
}

TEST(FaderScaleTest, PositionsAndPercentagesBothWays)
{
    struct Case {
        unsigned int position;
        std::uint32_t written;
    } const positions[] = {{0, 0}, {1, 255}, {128, 32640}, {254, 64770}, {255, 0x10000}};
    for (Case const& c : positions) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(FaderScale::FaderOfPosition(c.position), c.written);
        // Each position must come back from the value written for it, or a browser would see its
        // fader jump after a move. Full comes back as 255 although 65536 / 255 is 257.
        EXPECT_EQ(FaderScale::PositionOfFader(c.written), c.position);
    }
    EXPECT_EQ(FaderScale::FaderOfPercentage(100), 0x10000u);
    // 99.999% is 65535.3, cut to one below full; nothing is rounded up.
    EXPECT_EQ(FaderScale::FaderOfPercentage(99.999), 65535u);
    EXPECT_EQ(FaderScale::FaderOfPercentage(0.001), 0u);
    // Whatever comes, never above full.
    EXPECT_EQ(FaderScale::FaderOfPercentage(1e300), 0x10000u);
    // A percentage below 0 stops at 0 and does not wrap round to a large unsigned value.
    EXPECT_EQ(FaderScale::FaderOfPercentage(-5), 0u);
    EXPECT_EQ(FaderScale::PercentageOfPosition(128), 50u);
    EXPECT_EQ(FaderScale::PercentageOfPosition(254), 99u);
    EXPECT_EQ(FaderScale::PercentOfFader(32640), 49u);
}

} // namespace
