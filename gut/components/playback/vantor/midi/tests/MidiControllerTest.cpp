/*
 * Drives pb::MidiController from the outside: MIDI goes in, and the tests compare the local
 * messages, time code frames, log lines and sent bytes that come out. Input takes one of two
 * paths. Bytes given to Feed are read on the port's own thread, so Barrier has to run before
 * results are looked at; messages given straight to the handlers or to Input() are dealt with on
 * the calling thread and can be checked at once. Only one controller can exist at a time, so a
 * test either calls Start, which also applies the node's options, or makes a bare local one.
 */
#include "playback/vantor/midi/midicontroller.h"

#include "playback/vantor/midi/tests/MidiRig.h"

#include "hardware/hardware/midi/midi_parser.h"
#include "system/keyinput/keycodes.h"
#include "system/qorlib/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using miditest::Post;

// The tables below write message ids as plain numbers. Pinning them here turns a renumbering into
// a compile error instead of a row of puzzling mismatches.
static_assert(Gut::MID_PROCESS_MSC_LIST_COMMAND == 8 && Gut::MID_FUNCTIONAL == 11 &&
              Gut::MID_PROCESS_MIDI_NOTE_ON_COMMAND == 81 && Gut::MID_PROCESS_MIDI_FADER_COMMAND == 85);

class MidiControllerTest : public miditest::MidiRig {
protected:
    // The key a note of the key channel maps to, with its bar byte.
    std::pair<unsigned int, unsigned int> KeyOf(unsigned char note) const
    {
        // A fresh mapper with only the channel type set, as the rig sets it on the console's
        // record, so the expected key does not come from the controller under test.
        Lumadex::MidiMapper mapper;
        mapper.SetMidiChannelType(KeyChannel, Lumadex::MidiChannelType_ConsolePlaybacks);
        unsigned int key = 0;
        unsigned char bar = 0;
        EXPECT_TRUE(mapper.GetKeyForMidiNote(KeyChannel, note, key, bar));
        return {key, bar};
    }
};

// Checks the single-instance rule over a controller's whole life: none before, one during, none
// after its scope ends.
TEST_F(MidiControllerTest, OneInstanceReachedThroughGet)
{
    EXPECT_FALSE(pb::MidiController::Is());
    try {
        pb::MidiController::Get();
        ADD_FAILURE() << "Get made or found a controller";
    } catch (qor::exception const& e) {
        EXPECT_EQ(e.message(), L"MidiController object has not been instantiated");
    }
    {
        // The inner scope matters: the controller must be destroyed at its end for Is() to turn
        // false again below.
        pb::MidiController first;
        EXPECT_TRUE(pb::MidiController::Is());
        EXPECT_EQ(&pb::MidiController::Get(), &first);
        EXPECT_EQ(first.GetType(), Hardware::TimecodeTypeMidi);
        // Qt reports the nearest class that has its own meta-object, so a base class's name here
        // would mean that the controller had lost its Q_OBJECT.
        EXPECT_STREQ(first.metaObject()->className(), "pb::MidiController");
        try {
            pb::MidiController second;
            ADD_FAILURE() << "a second controller was made";
        } catch (qor::exception const& e) {
            EXPECT_EQ(e.message(), L"MidiController object already exists");
        }
        // The failed construction must leave the first controller registered.
        EXPECT_EQ(&pb::MidiController::Get(), &first);
    }
    EXPECT_FALSE(pb::MidiController::Is());
    EXPECT_EQ(LogCount(Os::Log::Error, "MidiController object already exists"), 1u);
    std::vector<testsupport::LogRecord> const lines = LogsStarting("MidiController object has not");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].context, "PB.MidiController");
}

// Notes and controllers built by mido go through the raw port and come out
// as the main loop's local messages.
TEST_F(MidiControllerTest, NotesAndControllersBecomeLocalMessages)
{
    miditest::MidoPeer mido;
    if (!mido.Ready())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps)";
    Start();
    auto const [key, bar] = KeyOf(5);
    // The data word packs the note from bit 16, the bar in bits 8 to 15 and the velocity in the
    // low byte. With bar 0, note 5 at velocity 100 gives 0x050064.
    std::uint32_t const keyData = 5 * 65536 + bar * 256;
    struct Row {
        char const* message;
        std::vector<Post> posts;
    };
    // An empty list means that the message must post nothing. Wheel notes work in pairs: 2 and 3
    // both halve to wheel 1, the even one giving +7 and the odd one -7, which is 0xFFFFFFF9 as 32
    // bits. Controllers post up to number 11, while 12 is dropped.
    std::vector<Row> const rows{
        {"note_on channel=0 note=5 velocity=100", {{81, key, keyData + 100}}},
        // Velocity 0 is a release, on every kind of channel.
        {"note_on channel=0 note=5 velocity=0", {{82, key, keyData}}},
        {"note_off channel=0 note=5 velocity=64", {{82, key, keyData + 64}}},
        {"note_on channel=1 note=9 velocity=10", {{83, 9, 0}}},
        {"note_on channel=1 note=9 velocity=0", {}},
        {"note_on channel=2 note=2 velocity=7", {{84, 1, 7}}},
        // The odd note turns the wheel down: the delta sign-extended.
        {"note_on channel=2 note=3 velocity=7", {{84, 1, 0xFFFFFFF9}}},
        {"note_on channel=2 note=3 velocity=0", {}},
        // Levels widen to 8 bits: 64 and above doubled plus one.
        {"control_change channel=0 control=2 value=64", {{85, 2, 129}}},
        {"control_change channel=0 control=2 value=10", {{85, 2, 20}}},
        {"control_change channel=0 control=11 value=127", {{85, 11, 255}}},
        {"control_change channel=0 control=12 value=10", {}},
        {"note_on channel=3 note=5 velocity=5", {}},
        {"program_change channel=0 program=3", {}},
        {"pitchwheel channel=0 pitch=100", {}},
        {"clock", {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.message);
        ClearPosts();
        miditest::Bytes const bytes = mido.Encode(row.message);
        // Encode returns no bytes when the peer fails. Going on would let the rows that expect no
        // posts pass without testing anything.
        ASSERT_FALSE(bytes.empty());
        Feed(bytes);
        // For the rows that expect nothing this wait is essential: without it an empty queue could
        // just mean that the port has not read the bytes yet.
        Barrier();
        EXPECT_EQ(Posts(), row.posts);
    }
    EXPECT_EQ(LogCount(Os::Log::Information, "Received Midi Note# 5 ON with Velocity of 0 for Channel# 0"), 1u);
    // Three rows send a note on with velocity 0, one on each of channels 0, 1 and 2; the real note
    // off is not counted.
    EXPECT_EQ(LogCount(Os::Log::Information, "Velocity of 0... Converting to Note Off"), 3u);
    // The log shows the level as received, 64, although the post carries the widened 129.
    EXPECT_EQ(LogCount(Os::Log::Information, "Received Midi Controller 2 with value of 64 for Channel 0"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Information, "Midi Note On 9 Mapped to comment Macros: Firing comment macros 9"), 1u);

    // Note input off: dropped, the rest of the input still read.
    m_controller->EnableNotesReceive(false);
    ClearPosts();
    Feed(mido.Encode("note_on channel=0 note=5 velocity=100"));
    // Show Control input is still on, which keeps the port open; with both switches off the
    // barrier's own message would never be read.
    Barrier();
    EXPECT_EQ(Posts(), std::vector<Post>{});
}

// A note is mapped by the console's record as it stands now: its mapping
// changed, another node followed as this program's own, and the console again.
TEST_F(MidiControllerTest, NotesFollowTheConsolesMappingAsItChanges)
{
    pb::MidiController& controller = Start();
    // Calls the handler on this thread, so the posts are there when it returns. The message word
    // holds the status in its low byte, then the note, then the velocity: 0x640590 is 0x90, 0x05,
    // 0x64.
    auto const note = [this, &controller] {
        ClearPosts();
        // Note 5 on at velocity 100 on the key channel.
        controller.ShortMsgHandler({{nullptr, 0}, 0x640590u | KeyChannel});
        return Posts();
    };
    auto const [key, bar] = KeyOf(5);
    std::vector<Post> const keyed{{81, key, 5 * 65536 + bar * 256 + 100}};
    std::vector<Post> const macro{{83, 5, 0}};
    EXPECT_EQ(note(), keyed);

    // ChangeConsole waits until midiOptions and remoteOptions.enabled match. A change of the
    // mapper alone would match at once and could let the test run on with the old record.
    ChangeConsole([](Lumadex::ConsoleClient& console) {
        console.midiMapper.SetMidiChannelType(KeyChannel, Lumadex::MidiChannelType_CommentMacros);
        // An options change, so that the rig sees the change merged.
        console.midiOptions.realtimeDeviceId = 9;
    });
    EXPECT_EQ(note(), macro);

    // No notice is routed after this switch, and note() empties the queue first, so the controller
    // has to find its node when the note arrives.
    ASSERT_TRUE(Nodes().SetMyNodeId(Lumadex::LogicalNodeId(IOBoxNode)));
    EXPECT_EQ(note(), std::vector<Post>{});
    ASSERT_TRUE(Nodes().SetMyNodeId(Lumadex::LogicalNodeId(ConsoleNode)));
    // Back on the console, the changed mapping holds, not the one it started with.
    EXPECT_EQ(note(), macro);
}

// An I/O box has note input switched on in the rig, yet neither notes nor controllers may post
// anything there.
TEST_F(MidiControllerTest, AnIOBoxMapsNoNote)
{
    miditest::MidoPeer mido;
    if (!mido.Ready())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps)";
    ASSERT_TRUE(Nodes().SetMyNodeId(Lumadex::LogicalNodeId(IOBoxNode)));
    // Clears the notices of the node switch before there is a controller.
    RouteAll();
    Start();
    Feed(mido.Encode("note_on channel=0 note=5 velocity=100"));
    Feed(mido.Encode("control_change channel=0 control=2 value=64"));
    Barrier();
    EXPECT_EQ(Posts(), std::vector<Post>{});
    // Its options were applied all the same: note input is on.
    EXPECT_TRUE(m_controller->GetDevice().IsReceiveEnabled());
}

// The input stays open until the last of the note, MSC and MTC receive switches goes off; the
// output follows its two transmit switches in the same way.
TEST_F(MidiControllerTest, TheInputPortIsOpenWhileAnyReceiveSwitchIs)
{
    // Not initialized, so the node's options do not touch the switches.
    pb::MidiController controller;
    Hardware::Midi::Device const& port = controller.GetDevice();
    using Set = void (pb::MidiController::*)(bool);
    struct Step {
        Set set;
        bool enable;
        bool inputOpen;
        bool outputOpen;
    };
    // State carries over from row to row, so their order matters. In the third row notes go off
    // but MSC holds the input open, in the fifth MTC does, and the sixth closes it. The last four
    // rows do the same for the output while the input stays closed.
    std::vector<Step> const steps{
        {&pb::MidiController::EnableNotesReceive, true, true, false},
        {&pb::MidiController::EnableMscReceive, true, true, false},
        {&pb::MidiController::EnableNotesReceive, false, true, false},
        {&pb::MidiController::EnableMtcReceive, true, true, false},
        {&pb::MidiController::EnableMscReceive, false, true, false},
        {&pb::MidiController::EnableMtcReceive, false, false, false},
        {&pb::MidiController::EnableMscTransmit, true, false, true},
        {&pb::MidiController::EnableNotesTransmit, true, false, true},
        {&pb::MidiController::EnableMscTransmit, false, false, true},
        {&pb::MidiController::EnableNotesTransmit, false, false, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        (controller.*steps[i].set)(steps[i].enable);
        EXPECT_EQ(port.IsReceiveEnabled(), steps[i].inputOpen);
        EXPECT_EQ(port.IsTransmitEnabled(), steps[i].outputOpen);
    }
    // A switch set to what it is already logs nothing.
    controller.EnableMtcReceive(false);
    // The one line comes from the sixth step; the repeated call must not add a second.
    EXPECT_EQ(LogCount(Os::Log::Information, "MTC Receive disabled"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Information, "Midi Notes Receive enabled"), 1u);
    // The steps left every receive switch off, yet Enable must open the input, and Disable close
    // it again.
    EXPECT_TRUE(controller.Enable());
    EXPECT_TRUE(controller.IsEnabled() && controller.IsActive() && port.IsReceiveEnabled());
    EXPECT_TRUE(controller.Disable());
    EXPECT_FALSE(controller.IsEnabled() || controller.IsActive() || port.IsReceiveEnabled());
}

// Device ids run from 0 to 111 and group ids from 112 to 126. An id outside its range is logged as
// an error and the previous one stays.
TEST_F(MidiControllerTest, DeviceAndGroupIdsKeepTheirRanges)
{
    pb::MidiController controller;
    struct Row {
        bool group;
        unsigned int id;
        unsigned int kept;
        char const* line;
        Os::Log::Severity severity;
    };
    // A rejected row relies on the row before it: device 112 is refused and leaves 111, and groups
    // 111 and 127 both leave 126.
    std::vector<Row> const rows{
        {false, 111, 111, "Set Device Id: 111", Os::Log::Information},
        {false, 112, 111, "Invalid Device Id: 112", Os::Log::Error},
        {false, 0, 0, "Set Device Id: 0", Os::Log::Information},
        {true, 112, 112, "Set Group Id: 112", Os::Log::Information},
        {true, 126, 126, "Set Group Id: 126", Os::Log::Information},
        {true, 111, 126, "Invalid Group Id: 111", Os::Log::Error},
        {true, 127, 126, "Invalid Group Id: 127", Os::Log::Error},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.line);
        if (row.group) {
            controller.SetRealtimeDeviceGroupId(row.id);
            EXPECT_EQ(controller.GetRealtimeDeviceGroupId(), row.kept);
        } else {
            controller.SetRealtimeDeviceId(row.id);
            EXPECT_EQ(controller.GetRealtimeDeviceId(), row.kept);
        }
        EXPECT_EQ(LogCount(row.severity, row.line), 1u);
    }
}

// The options follow the node's record through the show, and only a change
// of them is applied.
TEST_F(MidiControllerTest, TheNodesOptionsAreAppliedWhenTheyChange)
{
    pb::MidiController& controller = Start();
    // The rig sets only the two input switches, so the ids, the format and the open output checked
    // here come from the defaults of the options.
    EXPECT_EQ(LogCount(Os::Log::Information, "Set Device Id: 1"), 1u);
    EXPECT_EQ(controller.GetRealtimeDeviceGroupId(), 112u);
    EXPECT_EQ(controller.GetCommandFormat(), 1u);
    EXPECT_TRUE(controller.GetDevice().IsReceiveEnabled());
    EXPECT_TRUE(controller.GetDevice().IsTransmitEnabled());

    ChangeConsole([](Lumadex::ConsoleClient& node) { node.remoteOptions.enabled = true; });
    // The record changed but its MIDI options did not, so the only such line is still the one from
    // Start.
    EXPECT_EQ(LogsStarting("Set Device Id").size(), 1u);

    ChangeConsole([](Lumadex::ConsoleClient& node) {
        node.midiOptions.realtimeDeviceId = 7;
        node.midiOptions.realtimeDeviceGroupId = 120;
        node.midiOptions.mscComFormat = Hardware::MscComFormatMovingLights;
        node.midiOptions.mscInEnabled = false;
        node.midiOptions.notesInEnabled = false;
        node.midiOptions.mscOutEnabled = false;
    });
    EXPECT_EQ(LogCount(Os::Log::Information, "Set Device Id: 7"), 1u);
    EXPECT_EQ(controller.GetRealtimeDeviceId(), 7u);
    EXPECT_EQ(controller.GetRealtimeDeviceGroupId(), 120u);
    EXPECT_EQ(controller.GetCommandFormat(), 2u);
    // With notes and MSC input both off, nothing holds the input open; the MSC output switch was
    // likewise the only one holding the output.
    EXPECT_FALSE(controller.GetDevice().IsReceiveEnabled());
    EXPECT_FALSE(controller.GetDevice().IsTransmitEnabled());

    // A record of another kind changes nothing.
    controller.LogicalNodeChangeHandler(Comm::ConstObjectRef<Lumadex::LogicalNode>(),
                                        Comm::ConstObjectRef<Lumadex::LogicalNode>(new Lumadex::Server(3)));
    // The handler was given a null old record and a server as the new one, so it must check the
    // kind of node before it reads any options.
    EXPECT_EQ(controller.GetRealtimeDeviceId(), 7u);

    // Shut down: the switches off, the record no longer followed.
    controller.Shutdown();
    ChangeConsole([](Lumadex::ConsoleClient& node) { node.midiOptions.realtimeDeviceId = 9; });
    // ChangeConsole delivers the waiting notices itself, so an id still at 7 means that the
    // controller stopped following, not that the news is yet to come.
    EXPECT_EQ(controller.GetRealtimeDeviceId(), 7u);
}

// SendRaw and SendNote bypass the transmit switches, unlike what the closed output might suggest.
TEST_F(MidiControllerTest, RawBytesAndNotesGoOutAsTheyAre)
{
    miditest::MidoPeer mido;
    if (!mido.Ready())
        GTEST_SKIP() << "python3-mido is not installed (scripts/install-deps)";
    pb::MidiController& controller = Start();
    controller.EnableMscTransmit(false);
    ASSERT_FALSE(controller.GetDevice().IsTransmitEnabled());

    // Sent whatever the switches say; the log shows the first 50 bytes.
    miditest::Bytes raw(60);
    // Even positions get 0xF8 and odd ones 0xFA. Each is a complete one-byte message, so the
    // buffer needs no data bytes.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(0xF8 + i % 2 * 2); // clock and continue
    ASSERT_TRUE(controller.SendRaw(raw.data(), static_cast<unsigned int>(raw.size())));
    // All 60 bytes must go out, although the log line stops at 50.
    EXPECT_EQ(m_out.ReadSent(60), raw);
    std::string expected = "Midi Buffer transmitted: ";
    for (std::size_t i = 0; i < 50; ++i)
        expected += i % 2 ? "FA " : "F8 ";
    EXPECT_EQ(LogCount(Os::Log::Information, expected), 1u);

    ASSERT_TRUE(controller.SendNote(true, 2, 60, 100));
    ASSERT_TRUE(controller.SendNote(false, 15, 61, 0));
    // Two notes of three bytes each. Channels count from 0, so 15 is the highest; mido adds the
    // time field itself.
    EXPECT_EQ(mido.Decode(m_out.ReadSent(6)),
              (std::vector<std::string>{"note_on channel=2 note=60 velocity=100 time=0",
                                        "note_off channel=15 note=61 velocity=0 time=0"}));
}

// The port's parser hands the controller its messages through a loop made
// for the controller: in reads of any size, the posts and frames are those
// of the same messages handed over one at a time through the handlers.
TEST_F(MidiControllerTest, TheInputTakesReadsOfAnySizeAsTheHandlersTakeTheirMessages)
{
    pb::MidiController& controller = Start();
    // The rig's options leave time code input off, and without it no frames would be reported.
    controller.EnableMtcReceive(true);
    // Notes with running status, a controller, quarter frames with clocks
    // between them, a GO with active sensing inside, a full frame and stray
    // data bytes.
    miditest::Bytes const stream{0x90, 0x05, 0x64, 0x05, 0x00, 0xB0, 0x02, 0x40, 0xF1, 0x04, 0xF1, 0x10, 0xF8,
                                 0xF1, 0x23, 0xF1, 0x30, 0xF1, 0x42, 0xF1, 0x50, 0xF8, 0xF1, 0x61, 0xF1, 0x72,
                                 0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x01, '5',  0xFE, 0x00, '3',  0x00, 0xF7, 0xF0,
                                 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7, 0x05, 0x10};
    // The reference path: passes each parsed message straight to the controller's handlers,
    // without the controller's own Input().
    class Handlers : public Hardware::Midi::Parser::Sink {
    public:
        explicit Handlers(pb::MidiController& controller) : m_controller(controller) {}
        void ShortMessage(std::uint32_t message) override { m_controller.ShortMsgHandler({{nullptr, 0}, message}); }
        void SysExMessage(unsigned char const* bytes, std::uint32_t count) override
        {
            m_controller.SysExHandler({{nullptr, 0}, bytes, count});
        }

    private:
        pb::MidiController& m_controller;
    };
    // The parser is new for each run, so no running status or half-read message carries over. The
    // controller is shared, so a run must leave it ready for the next.
    auto const taken = [&](Hardware::Midi::Parser::Sink& sink, std::size_t read) {
        ClearPosts();
        ClearFrames();
        Hardware::Midi::Parser parser(sink);
        // The last read is cut to what is left: 50 bytes in reads of 20 go as 20, 20 and 10.
        for (std::size_t at = 0; at < stream.size(); at += read)
            parser.Feed(stream.data() + at, std::min(read, stream.size() - at));
        return std::make_pair(Posts(), Frames());
    };
    Handlers handlers(controller);
    // The final 0x05 0x10 follow system messages, which cancel running status. If 0xB0 still held,
    // they would be read as a value for controller 5.
    auto const expected = taken(handlers, 1);
    // Note on and off, the fader, the GO; the run and the full frame.
    EXPECT_EQ(expected.first.size(), 4u);
    // The eight quarter frames spell 01:02:03:04, low digit before high digit. Sending them takes
    // two frames, so the time is reported as 01:02:03:06. The full frame carries its time in one
    // message and is reported as it is; its 0x21 is hour 1 with the rate in the upper bits.
    EXPECT_EQ(expected.second, (std::vector<std::string>{"01:02:03:06", "01:02:03:04"}));
    // Size 1 splits every message at every byte, and the largest size hands over the whole stream
    // at once.
    for (std::size_t read = 1; read <= stream.size(); ++read) {
        SCOPED_TRACE(read);
        EXPECT_EQ(taken(controller.Input(), read), expected);
    }
}

// The receive path reads the switches and ids while the main loop changes
// them and sends: run under ThreadSanitizer too.
TEST_F(MidiControllerTest, InputOnThePortThreadWhileTheMainLoopAppliesOptionsAndSends)
{
    pb::MidiController& controller = Start();
    controller.EnableMtcReceive(true);
    // Each round holds a note, a fader, one run of quarter frames, a GO and a full frame, so it
    // yields two time code frames.
    miditest::Bytes const round{0x90, 0x05, 0x64, 0xB0, 0x02, 0x40, 0xF1, 0x04, 0xF1, 0x10, 0xF1,
                                0x23, 0xF1, 0x30, 0xF1, 0x42, 0xF1, 0x50, 0xF1, 0x61, 0xF1, 0x72,
                                0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x01, '5',  0x00, '3',  0x00, 0xF7,
                                0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7};
    constexpr int Rounds = 200;
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        for (int i = 0; i < Rounds; ++i)
            if (!m_in.Receive(round))
                break;
        fed = true;
    });
    std::atomic<bool> sending{true};
    // Keeps reading the output, as a pseudo-terminal left unread fills up and would hold back the
    // sends. The count bounds the loop if the flag is never cleared.
    std::thread drain([&] {
        for (int i = 0; i < 100000 && sending; ++i)
            m_out.Drain(std::chrono::milliseconds(1));
    });
    unsigned char const go[] = {0x01, '5', 0x00, '3', 0x00};
    Lumadex::MidiOptions options;
    // MSC input stays on in every pass, so the port remains open while note input is switched off
    // and on; a closed port would lose frames that are counted below.
    options.mscInEnabled = true;
    options.notesInEnabled = true;
    for (int i = 0; i < Rounds && !fed; ++i) {
        // The ids stay in range, so none is refused: devices 0 to 99, and groups 112 to 126, since
        // i % 15 is at most 14.
        options.realtimeDeviceId = static_cast<unsigned int>(i % 100);
        options.realtimeDeviceGroupId = 112 + static_cast<unsigned int>(i % 15);
        options.mscComFormat = i % 2 ? Hardware::MscComFormatGeneralLighting : Hardware::MscComFormatMovingLights;
        controller.ApplyOptions(options);
        controller.EnableNotesReceive(i % 3 != 0);
        controller.SendMSC(go, sizeof go);
        controller.SendNote(true, 0, 60, 100);
    }
    // The order matters: all input is handed over first, then Barrier waits until the port has
    // read it, and the output is drained until then. Both threads must be joined before they go
    // out of scope, or std::terminate is called.
    feeder.join();
    controller.EnableNotesReceive(true);
    Barrier();
    sending = false;
    drain.join();
    // Every complete run of quarter frames and every full frame was read.
    std::vector<std::string> const frames = Frames();
    // Two frames from each of 200 rounds make 400, whatever the main loop was doing meanwhile.
    EXPECT_EQ(frames.size(), 2u * Rounds);
    for (std::string const& frame : frames)
        EXPECT_TRUE(frame == "01:02:03:06" || frame == "01:02:03:04") << frame;
    // No exact number here: how many notes pass depends on when note input was switched off.
    EXPECT_FALSE(Posts().empty());
}

} // namespace
