/*
 * Checks MIDI Show Control in both directions at the controller. Outgoing commands are made with
 * SendMSC or with the playbacks' SendListMsc and SendSceneMsc, read back as raw bytes from m_out
 * and decoded a second time by mido, an independent MIDI library. Incoming frames go through
 * SysExHandler, ParseMSC or the raw port, and are judged by the messages posted and the log lines
 * written. Tests that send or receive call Start() first. Posts and log records pile up, so they
 * are cleared wherever a count must belong to one frame. Tests that need mido skip themselves when
 * it is not installed.
 */
#include "playback/vantor/midi/midicontroller.h"

#include "playback/vantor/midi/tests/MidiRig.h"
#include "playback/vantor/playbacks/pb_list_show_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using miditest::Number;
using miditest::Post;

// First data word of the page change message, which the tests expect under message id 11: the
// function in the high half and 0xFFFF in the low half. The second word is the page item.
constexpr std::uint32_t SetPage = 385u << 16 | 0xFFFF;

class MidiShowControlTest : public miditest::MidiRig {
protected:
    // A received frame, as the port hands it over.
    void Receive(miditest::Bytes const& frame)
    {
        // Called directly on the test's thread, so the posts and log lines can be read as soon as
        // it returns. Only a pointer into the frame is passed, which stays valid for the length of
        // the call.
        m_controller->SysExHandler({{nullptr, 0}, frame.data(), static_cast<std::uint32_t>(frame.size())});
    }
};

TEST_F(MidiShowControlTest, AFrameCarriesTheDeviceTheFormatAndTheData)
{
    miditest::MidoPeer mido;
    if (!mido.Ready())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps)";
    pb::MidiController& controller = Start();
    // Command 0x01 (GO), then cue "5" and list "3" as ASCII digits, each closed by a zero. The
    // caller gives no header: SendMSC puts F0 7F, the device, 02 and the format in front and F7
    // behind, so 5 data bytes become 11.
    unsigned char const go[] = {0x01, '5', 0x00, '3', 0x00};
    ASSERT_TRUE(controller.SendMSC(go, sizeof go));
    miditest::Bytes const frame = m_out.ReadSent(11);
    EXPECT_EQ(frame, (miditest::Bytes{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x35, 0x00, 0x33, 0x00, 0xF7}));
    // mido leaves out the F0 and F7 and prints decimals, so 0x35 appears as 53 and 0x33 as 51.
    EXPECT_EQ(mido.Decode(frame), std::vector<std::string>{"sysex data=(127,1,2,1,1,53,0,51,0) time=0"});
    EXPECT_EQ(LogCount(Os::Log::Information, "Sent MSC GO [device=1, format=1]"), 1u);

    // 122 data bytes make the largest frame; one more is refused.
    miditest::Bytes data(123, 0x00);
    // 0x40 has no name in the controller's command table, so the log says "Unknown", yet the frame
    // is still sent.
    data[0] = 0x40;
    ASSERT_TRUE(controller.SendMSC(data.data(), 122));
    miditest::Bytes const largest = m_out.ReadSent(128);
    // 5 header bytes, 122 data bytes and the end byte make 128.
    ASSERT_EQ(largest.size(), 128u);
    EXPECT_EQ(largest.back(), 0xF7);
    EXPECT_EQ(LogCount(Os::Log::Information, "Sent MSC Unknown [device=1, format=1]"), 1u);
    EXPECT_FALSE(controller.SendMSC(data.data(), 123));
    EXPECT_EQ(LogCount(Os::Log::Error, "MSC message capacity exceeded"), 1u);

    controller.EnableMscTransmit(false);
    // With transmit off the send returns false and logs at Information level, not Error, since it
    // is a setting and not a failure.
    EXPECT_FALSE(controller.SendMSC(go, sizeof go));
    EXPECT_EQ(LogCount(Os::Log::Information, "MSC Transmit not enabled"), 1u);
    // The earlier frames were read in full above, so a single byte here would come from one of the
    // two refused sends.
    EXPECT_EQ(m_out.Drain(std::chrono::milliseconds(30)), miditest::Bytes{});
}

// A cuelist's announcements reach the controller through the playbacks'
// table and leave framed, each one System Exclusive message to mido.
TEST_F(MidiShowControlTest, ACuelistsAnnouncementsLeaveAsOneSysExEach)
{
    miditest::MidoPeer mido;
    if (!mido.Ready())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps)";
    Start();
    struct Case {
        char const* what;
        unsigned int command;
        decimal cue;
        miditest::Bytes frame;
        std::string decoded;
    };
    // The list is number 3 in each case, hence the closing 0x33, 0x00. STOP is handed cue 12 but
    // sends an empty cue field, just its zero. Timed GO puts five zero time bytes before the cue.
    // A fraction is held in ten-thousandths, so Number(2, 5000) must leave as "2.5" without
    // trailing zeros.
    Case const cases[] = {
        {"GO 12",
         0x01,
         Number(12, 0),
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x31, 0x32, 0x00, 0x33, 0x00, 0xF7},
         "sysex data=(127,1,2,1,1,49,50,0,51,0) time=0"},
        {"STOP",
         0x02,
         Number(12, 0),
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x02, 0x00, 0x33, 0x00, 0xF7},
         "sysex data=(127,1,2,1,2,0,51,0) time=0"},
        {"timed GO 2.5",
         0x04,
         Number(2, 5000),
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x04, 0, 0, 0, 0, 0, 0x32, 0x2E, 0x35, 0x00, 0x33, 0x00, 0xF7},
         "sysex data=(127,1,2,1,4,0,0,0,0,0,50,46,53,0,51,0) time=0"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The first argument holds the list's option flags: 0 lets the command out, while
        // ListSilentMsc below holds it back and makes the call return false.
        ASSERT_TRUE(pb::SendListMsc(0, c.command, c.cue, Number(3, 0)));
        miditest::Bytes const frame = m_out.ReadSent(c.frame.size());
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(mido.Decode(frame), std::vector<std::string>{c.decoded});
    }
    // A silent list sends nothing.
    EXPECT_FALSE(pb::SendListMsc(pb::ListSilentMsc, 0x01, Number(1, 0), Number(3, 0)));
    EXPECT_EQ(m_out.Drain(std::chrono::milliseconds(30)), miditest::Bytes{});
}

// A scene's announcement carries no cue, then the scene's number and the
// scene mark.
TEST_F(MidiShowControlTest, AScenesGoLeavesAsOneSysExWithTheSceneMark)
{
    miditest::MidoPeer mido;
    if (!mido.Ready())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps)";
    Start();
    // Scene 12.5 gives 6 bytes up to the command, a lone zero for the empty cue, "12.5" with its
    // zero, the mark 0x05 and F7: 14 bytes. The mark is what tells a receiver that the number
    // names a scene and not a list.
    ASSERT_TRUE(pb::SendSceneMsc(0, pb::MscListGo, Number(12, 5000)));
    miditest::Bytes const frame = m_out.ReadSent(14);
    EXPECT_EQ(frame,
              (miditest::Bytes{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x00, 0x31, 0x32, 0x2E, 0x35, 0x00, 0x05, 0xF7}));
    EXPECT_EQ(mido.Decode(frame), std::vector<std::string>{"sysex data=(127,1,2,1,1,0,49,50,46,53,0,5) time=0"});
    EXPECT_FALSE(pb::SendSceneMsc(pb::ListSilentMsc, pb::MscListGo, Number(12, 5000)));
    EXPECT_EQ(m_out.Drain(std::chrono::milliseconds(30)), miditest::Bytes{});
}

// GetDecimal moves the cursor past the field it read. A closing zero is consumed with the field,
// but a byte of 0x80 or above is left in place: '7', 0xF7 moves it by 1, while '5', 0x00 moves it
// by 2. An empty field and a number too large both return decimal::invalid, and only the fits flag
// tells them apart: true for empty, false for too large. 65535 is refused because it is the whole
// part of decimal::invalid itself, which makes 65534 the largest usable number.
TEST_F(MidiShowControlTest, ANumberFieldEndsAtItsZeroAHighByteOrTheData)
{
    struct Row {
        miditest::Bytes bytes;
        decimal value;
        bool fits;
        std::size_t consumed;
    };
    std::vector<Row> const rows{
        {{'5', 0x00, '3'}, Number(5), true, 2},
        {{'1', '2', '.', '5', 0x00}, Number(12, 5000), true, 5},
        {{'0', '.', '0', '0', '0', '1'}, Number(0, 1), true, 6},
        {{0x00, '3'}, decimal::invalid, true, 1},
        {{'7', 0xF7}, Number(7), true, 1},
        {{0x85, '7'}, decimal::invalid, true, 0},
        {{}, decimal::invalid, true, 0},
        {{'6', '5', '5', '3', '4'}, Number(65534), true, 5},
        // Read as a decimal's text is: another character ends the number,
        // four fraction digits count, the rest of the field is passed over.
        {{'1', 'A', '2', 0x00, '9'}, Number(1), true, 4},
        {{'.', '5'}, Number(0, 5000), true, 2},
        {{'5', '.'}, Number(5), true, 2},
        {{'1', '.', '2', '3', '4', '5', '6'}, Number(1, 2345), true, 7},
        {{'1', '.', '2', '.', '3', 0x00}, Number(1, 2000), true, 6},
        {{'1', '.', '0', 'x', '7', 0x85}, Number(1), true, 5},
        {{'A', '3'}, Number(0), true, 2},
        {{'7', '0', '0', '0', '0', 0x00}, decimal::invalid, false, 6},
        {{'6', '5', '5', '3', '5'}, decimal::invalid, false, 5},
        // 2^64 + 5: no wrap to a small number.
        {{'1', '8', '4', '4', '6', '7', '4', '4', '0', '7', '3', '7', '0', '9', '5', '5', '1', '6', '2', '1'},
         decimal::invalid,
         false,
         20},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        Row const& row = rows[i];
        unsigned char const* cursor = row.bytes.data();
        // Starts as the opposite of the expected result, so a call that left the flag unwritten
        // would fail the row.
        bool fits = !row.fits;
        decimal const value = pb::GetDecimal(cursor, row.bytes.data() + row.bytes.size(), fits);
        EXPECT_EQ(value.whole, row.value.whole);
        EXPECT_EQ(value.fraction, row.value.fraction);
        EXPECT_EQ(fits, row.fits);
        EXPECT_EQ(static_cast<std::size_t>(cursor - row.bytes.data()), row.consumed);
    }
    // Longer than a frame can carry: refused whole, not read as its first digits.
    miditest::Bytes zeros(130, '0');
    zeros.push_back('5');
    unsigned char const* cursor = zeros.data();
    bool fits = true;
    // By value these 131 characters are just 5, so the refusal rests on length alone. The cursor
    // must still reach the end, or a following field would be read from the middle of this one.
    EXPECT_EQ(pb::GetDecimal(cursor, zeros.data() + zeros.size(), fits).whole, decimal::invalid.whole);
    EXPECT_FALSE(fits);
    EXPECT_EQ(cursor, zeros.data() + zeros.size());
}

TEST_F(MidiShowControlTest, AReceivedCommandIsPostedForItsPlayback)
{
    pb::MidiController& controller = Start();
    // 112 is 0x70, the device byte of the "to the group" row. Frames for device 1, for this group
    // or for 0x7F are taken; 0x05 and 0x71 are ignored without an error.
    controller.SetRealtimeDeviceGroupId(112);
    struct Row {
        char const* what;
        miditest::Bytes frame;
        std::vector<Post> posts;
        // Text the single Error line must contain; null means that the row may log no error at
        // all.
        char const* error = nullptr;
    };
    // A post is the message id (8 for a list, 9 for a scene, 11 for a page), then command << 16 |
    // item, then the cue as whole << 16 | fraction. The item is the show's id and not the number
    // in the frame: list 3 is item 7, so GO gives 0x10007. Cue 2.5 gives 2 << 16 | 5000, which is
    // 0x21388. With no list the item is 0xFFFF, and with no cue the second word is 0xFFFF0000,
    // which keeps "no cue" distinct from cue 0. List 65539 must be refused whole: cut to 16 bits
    // it would become 3 and start the wrong list.
    std::vector<Row> const rows{
        {"GO cue 5 list 3",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7},
         {{8, 0x00010000 | Cuelist3, 0x00050000}}},
        {"to the group", {0xF0, 0x7F, 0x70, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7}, {{8, 0x10007, 0x50000}}},
        {"to all", {0xF0, 0x7F, 0x7F, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7}, {{8, 0x10007, 0x50000}}},
        {"to device 5", {0xF0, 0x7F, 0x05, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7}, {}},
        {"to group 113", {0xF0, 0x7F, 0x71, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7}, {}},
        {"scene 3",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x00, '3', 0x00, 0x05, 0xF7},
         {{9, 0x00010000 | Scene3, 0xFFFF0000}}},
        {"GO cue 5 scene 3",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0x05, 0xF7},
         {{9, 0x00010000 | Scene3, 0x00050000}}},
        {"format 2 against 1", {0xF0, 0x7F, 0x01, 0x02, 0x02, 0x01, '5', 0x00, '3', 0x00, 0xF7}, {}},
        {"all formats", {0xF0, 0x7F, 0x01, 0x02, 0x7F, 0x01, '5', 0x00, '3', 0x00, 0xF7}, {{8, 0x10007, 0x50000}}},
        {"GO cue 0", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '0', 0x00, '3', 0x00, 0xF7}, {{8, 0x10007, 0}}},
        {"the cue alone: the chosen playback",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0xF7},
         {{8, 0x1FFFF, 0x50000}}},
        {"STOP list 3", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x02, 0x00, '3', 0x00, 0xF7}, {{8, 0x20007, 0xFFFF0000}}},
        {"STANDBY M cue 2.5 list 3",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x12, '2', '.', '5', 0x00, '3', 0x00, 0xF7},
         {{8, 0x120007, 0x21388}}},
        {"TIMED GO",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x04, 1, 2, 3, 4, 5, '5', 0x00, '3', 0x00, 0xF7},
         {{8, 0x40007, 0x50000}}},
        {"TIMED GO of 9 bytes", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x04, 1, 2, 0xF7}, {}, " ERROR - INVALID COMMAND!"},
        {"OPEN CUE PATH 4", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x1D, '4', 0x00, 0xF7}, {{11, SetPage, Page4}}},
        {"OPEN CUE PATH 9", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x1D, '9', 0x00, 0xF7}, {}, " ERROR - Invalid Page Number!"},
        {"CLOSE CUE PATH", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x1E, '4', 0x00, 0xF7}, {}, " ERROR - INVALID COMMAND!"},
        {"SET", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x06, '1', 0x00, 0xF7}, {}, " ERROR - INVALID COMMAND!"},
        {"list 99",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '9', '9', 0x00, 0xF7},
         {},
         "MSC message: we recieved a List Number(99) that does not exist in our system, ignoring this message"},
        {"list 65539",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '6', '5', '5', '3', '9', 0x00, 0xF7},
         {},
         "MSC message: we recieved a List Number(65539) that does not exist in our system, ignoring this message"},
        {"cue 70000",
         {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '7', '0', '0', '0', '0', 0x00, '3', 0x00, 0xF7},
         {},
         " ERROR - Invalid Cue Number!"},
        {"7 bytes: not passed on", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0xF7}, {}},
        {"8 bytes: passed on", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0xF7}, {{8, 0x1FFFF, 0x50000}}},
        {"not real-time", {0xF0, 0x7E, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7}, {}},
        {"another sub-id", {0xF0, 0x7F, 0x01, 0x03, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7}, {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // Both are emptied before each frame, so that neither a post nor an error of an earlier
        // row can satisfy this one.
        ClearPosts();
        m_log->Clear();
        Receive(row.frame);
        EXPECT_EQ(Posts(), row.posts);
        // Errors are counted as well as matched: a refused command must log exactly one, and a
        // frame that is merely not for this desk must log none.
        std::size_t errors = 0;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.severity == Os::Log::Error) {
                ++errors;
                if (row.error) {
                    EXPECT_NE(r.text.find(row.error), std::string::npos) << r.text;
                }
            }
        EXPECT_EQ(errors, row.error ? 1u : 0u);
    }

    // The lines of one command, as spelt.
    m_log->Clear();
    Receive({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x12, '5', 0x00, '3', 0x00, 0xF7});
    EXPECT_EQ(LogCount(Os::Log::Information, "Processing MSC Message:  STANDBYE M List #:3, Cue #:5"), 2u);
    // The line starts at the format byte, not at the F0: format 1, command 0x12 as 18, then '5' as
    // 53.
    EXPECT_EQ(LogCount(Os::Log::Information, "MSC buffer is {1 18 53 }"), 1u);
    // A frame of another format leaves no line of its own.
    m_log->Clear();
    Receive({0xF0, 0x7F, 0x01, 0x02, 0x02, 0x01, '5', 0x00, '3', 0x00, 0xF7});
    EXPECT_TRUE(LogsStarting("Processing MSC").empty());
    EXPECT_TRUE(LogsStarting("MSC buffer").empty());

    // Show Control input off: nothing taken.
    controller.EnableMscReceive(false);
    ClearPosts();
    Receive({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7});
    EXPECT_EQ(Posts(), std::vector<Post>{});
}

// Whatever the data, the fields are read within it.
TEST_F(MidiShowControlTest, ShortAndOpenEndedDataIsReadWithinItsBounds)
{
    pb::MidiController& controller = Start();
    // ParseMSC takes the data from the format byte on, without header or end byte, so here a field
    // may end simply because the data does.
    std::vector<miditest::Bytes> const datas{
        {0x01},
        {0x01, 0x01},
        {0x01, 0x04},
        {0x01, 0x04, 1, 2, 3, 4, 5},
        {0x01, 0x01, '5'},
        {0x01, 0x1D},
        {0x01, 0x01, '5', 0x00, '3'},
        {0x01, 0x01, 0x00, '3', 0x00},
    };
    for (miditest::Bytes const& data : datas) {
        // A copy exactly as long, so that a read beyond it is caught.
        std::unique_ptr<unsigned char[]> const exact(new unsigned char[data.size()]);
        std::copy(data.begin(), data.end(), exact.get());
        controller.ParseMSC(exact.get(), static_cast<unsigned int>(data.size()));
    }
    std::vector<Post> const posts = Posts();
    // Five of the eight inputs post. The format byte alone names no command, the timed GO without
    // its five time bytes is an error, and the page command without a number is refused. An absent
    // field counts as not given: GO alone goes to the chosen playback with no cue.
    EXPECT_EQ(posts, (std::vector<Post>{{8, 0x1FFFF, 0xFFFF0000},
                                        {8, 0x4FFFF, 0xFFFF0000},
                                        {8, 0x1FFFF, 0x50000},
                                        {8, 0x10007, 0x50000},
                                        {8, 0x10007, 0xFFFF0000}}));
    EXPECT_EQ(LogsStarting("Processing MSC Message:  TIMED GO  ERROR - INVALID COMMAND!").size(), 1u);
    // 65535 is the whole part of decimal::invalid, which is how a missing page number shows up in
    // the log.
    EXPECT_EQ(LogCount(Os::Log::Error, "Processing MSC Message:  OPEN CUE PATH #65535 ERROR - Invalid Page Number!"),
              1u);
}

// Without a show's directories a number names nothing: refused, never
// handed to another playback.
TEST_F(MidiShowControlTest, WithoutTheDirectoriesANumberIsRefused)
{
    Start();
    // Number lookups start from this static reference. Emptied, it leaves list 3 and page 4, which
    // resolve in the tests above, with nothing to be found in.
    Lumadex::PublicDirectory::parray = Comm::ArrayRef();
    Receive({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7});
    Receive({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x1D, '4', 0x00, 0xF7});
    EXPECT_EQ(Posts(), std::vector<Post>{});
    EXPECT_EQ(LogsStarting("MSC message: we recieved a List Number(3)").size(), 1u);
    EXPECT_EQ(LogCount(Os::Log::Error, "Processing MSC Message:  OPEN CUE PATH #4 ERROR - Invalid Page Number!"), 1u);
}

// The number a command names is looked up as the show stands now: a list
// renumbered, one filed anew and the directories taken away and back.
TEST_F(MidiShowControlTest, AListIsFoundByTheNumberItCarriesNow)
{
    Start();
    // Sends GO cue 5 for one list and returns just the posts of that frame. The list is an ASCII
    // digit, so it must be passed as '3' and not 3.
    auto const go = [this](unsigned char list) {
        ClearPosts();
        Receive({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, list, 0x00, 0xF7});
        return Posts();
    };
    // The array's change merged, which the commit does before it returns.
    auto const update = [this](unsigned int array, unsigned int id, Comm::Object* object) {
        Comm::ArrayRef const target = m_show.Array(array);
        // The replacement takes on the sequence and version of the stored object, so it reaches
        // UpdateObject with the counters of the entry it replaces. A failed assertion here leaves
        // the lambda only; the test itself runs on.
        Comm::ObjectRef<Comm::Object> const old = target->GetObject(id, throw_on);
        object->SetSequence(old->GetSequence());
        object->SetVersion(old->GetVersion());
        ASSERT_TRUE(target->UpdateObject(id, Comm::ObjectRef<Comm::Object>(object), throw_on));
    };
    std::vector<Post> const cuelist3{{8, 0x10000 | Cuelist3, 0x50000}};
    EXPECT_EQ(go('3'), cuelist3);
    EXPECT_EQ(go('6'), std::vector<Post>{});

    // The same item now carries number 6, so 3 must stop resolving at once while 6 leads to the
    // item that 3 did. A number remembered from the first lookup would fail both checks.
    update(CuelistArray, Cuelist3, new testsupport::TestItem(CuelistArray, Lumadex::DirectoryId(1, 0), Number(6)));
    EXPECT_EQ(go('3'), std::vector<Post>{});
    EXPECT_EQ(go('6'), cuelist3);

    // Item 8 under 9, filed in the directory.
    Comm::object_reference added;
    ASSERT_TRUE(m_show.Array(CuelistArray)
                    ->AddObject(added,
                                Comm::ObjectRef<Comm::Object>(
                                    new testsupport::TestItem(CuelistArray, Lumadex::DirectoryId(1, 0), Number(9))),
                                throw_on));
    // Being in the array is not enough: a list is found through its directory, and the new one is
    // not filed there yet.
    EXPECT_EQ(go('9'), std::vector<Post>{});
    auto* directory = new testsupport::TestDirectory(CuelistArray, 0, L"Cuelists");
    // This list replaces the directory's old one outright, so Cuelist3 has to be named again or
    // number 6 would no longer be found.
    directory->directory.m_list = {Lumadex::ShowItemId(CuelistArray, Cuelist3),
                                   Lumadex::ShowItemId(CuelistArray, added.id)};
    directory->directory.SetDatabaseContext(m_show.Database());
    update(1, 0, directory);
    EXPECT_EQ(go('9'), (std::vector<Post>{{8, 0x10000 | added.id, 0x50000}}));
    EXPECT_EQ(go('6'), cuelist3);

    // Keeps a reference to the directories, so that the very same ones can be put back below.
    Comm::ArrayRef const directories = Lumadex::PublicDirectory::parray;
    Lumadex::PublicDirectory::parray = Comm::ArrayRef();
    EXPECT_EQ(go('6'), std::vector<Post>{});
    Lumadex::PublicDirectory::parray = directories;
    EXPECT_EQ(go('6'), cuelist3);
}

// mido's frames through the raw port.
TEST_F(MidiShowControlTest, FramesFromMidoThroughThePort)
{
    miditest::MidoPeer mido;
    if (!mido.Ready())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps)";
    Start();
    // Five messages give four posts: the fourth is a timed GO with two of its five time bytes and
    // is refused. The last is command 29 (0x1D) with '4', which opens page 4.
    for (char const* message : {"sysex data=(127,1,2,1,1,53,0,51,0)", "sysex data=(127,1,2,1,1,53,0,51,0,5)",
                                "sysex data=(127,1,2,1,4,0,0,0,0,0,53,0,51,0)", "sysex data=(127,1,2,1,4,0,0)",
                                "sysex data=(127,1,2,1,29,52,0)"})
        Feed(mido.Encode(message));
    // The frames arrive by way of the port, so the posts may be read only once what was fed has
    // been handled.
    Barrier();
    EXPECT_EQ(Posts(), (std::vector<Post>{
                           {8, 0x10007, 0x50000}, {9, 0x10004, 0x50000}, {8, 0x40007, 0x50000}, {11, SetPage, Page4}}));
}

} // namespace
