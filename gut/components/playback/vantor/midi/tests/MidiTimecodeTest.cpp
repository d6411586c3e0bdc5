/*
 * Checks how the controller turns incoming MIDI timecode into reported frames. Time arrives either
 * as eight quarter-frame pieces through ShortMsgHandler, which the controller gathers across
 * calls, or as one full frame through SysExHandler; the last test sends both through the raw port.
 * Either way the result is read from Frames(). Timecode input has to be switched on with
 * EnableMtcReceive first, since frames that come while it is off are dropped.
 */
#include "playback/vantor/midi/midicontroller.h"

#include "playback/vantor/midi/tests/MidiRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MidiTimecodeTest : public miditest::MidiRig {
protected:
    void Quarter(std::initializer_list<unsigned char> data)
    {
        // The status byte 0xF1 sits in the low byte and the data in the next one, so piece 0x72 is
        // passed as 0x72F1.
        for (unsigned char d : data)
            m_controller->ShortMsgHandler({{nullptr, 0}, 0xF1u | static_cast<std::uint32_t>(d) << 8});
    }
    void Receive(miditest::Bytes const& frame)
    {
        m_controller->SysExHandler({{nullptr, 0}, frame.data(), static_cast<std::uint32_t>(frame.size())});
    }
};

// A run of eight describes the frame at which its first piece was sent,
// two frames before the report.
TEST_F(MidiTimecodeTest, AFullRunOfQuarterFramesReportsOnce)
{
    pb::MidiController& controller = Start();
    controller.EnableMtcReceive(true);
    struct Row {
        char const* what;
        std::vector<unsigned char> pieces;
        std::vector<std::string> frames;
    };
    // The high digit of a piece is its number, the low digit its value. In the first row pieces 0
    // and 1 give frame 4, 2 and 3 second 3, 4 and 5 minute 2, 6 and 7 hour 1; the 2 in piece 7
    // also carries rate 1, which is 25. Two frames are added, giving 01:02:03:06. At 24, frame 22
    // plus 2 carries into the next second. The rows share one controller, so their order counts:
    // the full run after the broken one shows that leftover pieces do no harm.
    std::vector<Row> const rows{
        {"1:02:03:04 at 25", {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72}, {"01:02:03:06"}},
        {"pieces 4 to 7 alone", {0x42, 0x50, 0x61, 0x72}, {}},
        {"a piece missing", {0x04, 0x10, 0x23, 0x42, 0x50, 0x61, 0x72}, {}},
        {"the next full run", {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72}, {"01:02:03:06"}},
        // 23:59:59:29 at 30: frames 29 (piece 0 13, piece 1 11), seconds 59
        // (2B, 33), minutes 59 (4B, 53), hours 23 (67, 73 with rate 3).
        {"the day's last frame at 30", {0x0D, 0x11, 0x2B, 0x33, 0x4B, 0x53, 0x67, 0x77}, {"00:00:00:01"}},
        {"at 24", {0x06, 0x11, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}, {"00:00:01:00"}},
        // A piece sent twice keeps its later value.
        {"piece 0 again", {0x04, 0x00, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72}, {"01:02:03:02"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        ClearFrames();
        for (unsigned char d : row.pieces)
            Quarter({d});
        EXPECT_EQ(Frames(), row.frames);
    }

    // Timecode input off: quarter frames are dropped.
    controller.EnableMtcReceive(false);
    ClearFrames();
    Quarter({0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72});
    EXPECT_EQ(Frames(), std::vector<std::string>{});
}

TEST_F(MidiTimecodeTest, AFullFrameIsTakenForThisDeviceWhileTimecodeIsOn)
{
    pb::MidiController& controller = Start();
    controller.SetRealtimeDeviceGroupId(112);
    // The hour byte 0x21 holds the rate in bits 5 and 6 and the hour below them: rate 1, hour 1.
    // The device 1 row uses 0x61, the same hour at rate 3.
    miditest::Bytes const all{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7};
    Receive(all);
    EXPECT_EQ(Frames(), std::vector<std::string>{});
    // Arrival is logged even with timecode input off; only the report is held back.
    EXPECT_EQ(LogCount(Os::Log::Information, "MTC Received"), 1u);

    controller.EnableMtcReceive(true);
    struct Row {
        char const* what;
        miditest::Bytes frame;
        std::vector<std::string> frames;
    };
    std::vector<Row> const rows{
        {"all call", all, {"01:02:03:04"}},
        {"device 1", {0xF0, 0x7F, 0x01, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}, {"01:02:03:04"}},
        {"device 5", {0xF0, 0x7F, 0x05, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}, {}},
        {"group 112", {0xF0, 0x7F, 0x70, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}, {"01:02:03:04"}},
        {"group 113", {0xF0, 0x7F, 0x71, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}, {}},
        {"user bits, not a full frame", {0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x21, 0x02, 0x03, 0x04, 0xF7}, {}},
        {"too short", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0xF7}, {}},
        // The end byte is no frame count.
        {"no frame byte", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0xF7}, {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        ClearFrames();
        Receive(row.frame);
        EXPECT_EQ(Frames(), row.frames);
    }
    // Three rows are accepted: all call, device 1 and group 112. The raw line joins the four bytes
    // as decimals, 33, 2, 3 and 4, so it appears twice: device 1 sends 97 as its hour byte.
    EXPECT_EQ(LogCount(Os::Log::Debug, "Processing MTC Message: 1:2:3.4"), 3u);
    EXPECT_EQ(LogCount(Os::Log::Debug, "Raw MTC Message {33234}"), 2u);

    Hardware::TimecodeFormat const formats[] = {Hardware::TimecodeFormatFilm24,  Hardware::TimecodeFormatEbu25,
                                                Hardware::TimecodeFormatNtsc30,  Hardware::TimecodeFormatSmpte30,
                                                Hardware::TimecodeFormatInvalid, Hardware::TimecodeFormatInvalid};
    // Rates 0 to 3 are the four defined formats; 4 and 5 lie outside the two-bit field and must
    // come back as invalid.
    for (unsigned char rate = 0; rate < 6; ++rate)
        EXPECT_EQ(controller.MTCMessageVal2Format(rate), formats[rate]);
}

// Timecode from mido, through the raw port and its receive thread.
TEST_F(MidiTimecodeTest, MidoTimecodeThroughThePort)
{
    miditest::MidoPeer mido;
    if (!mido.Ready())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps)";
    pb::MidiController& controller = Start();
    controller.EnableMtcReceive(true);
    for (int piece = 0; piece < 8; ++piece) {
        // The same 01:02:03:04 at 25 as above, indexed by piece number.
        int const values[8] = {4, 0, 3, 0, 2, 0, 1, 2};
        Feed(mido.Encode("quarter_frame frame_type=" + std::to_string(piece) +
                         " frame_value=" + std::to_string(values[piece])));
    }
    Feed(mido.Encode("sysex data=(127,127,1,1,33,2,3,4)"));
    Barrier();
    // Quarter frames are reported two frames on, at 06, while a full frame is reported exactly as
    // sent, at 04.
    EXPECT_EQ(Frames(), (std::vector<std::string>{"01:02:03:06", "01:02:03:04"}));
}

} // namespace
