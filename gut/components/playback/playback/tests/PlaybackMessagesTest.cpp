// The playback messages: their bytes both ways, and the fader arbitration as
// tables of message sequences on one object (a stale or repeated message
// never moves the fader), the value kinds, the LED state and the capture
// window.

#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_playback_messages.h"

#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::TestPlayback;

// The hardware address and the serial are made of differing bytes, so a swapped or shifted byte
// shows up in the expected streams below. Written out, this guid is the ten bytes 00 1b 21 0a 0b
// 0c 01 02 03 04: six of the address, then the serial with its high byte first.
cloud::Guid const Surface(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}),
                          0x01020304);

// Runs the message's own Write into an empty stream, so the result is just what the message
// writes, in its order.
Bytes MessageBytes(cloud::Message const& message)
{
    testsupport::ByteStream out;
    message.Write(out);
    return out.Bytes();
}

// The case holds a maker and not a message because the test needs up to three fresh objects: one
// to write, one to read the full bytes and one to read the cut bytes. The pointer that make
// returns belongs to the caller.
struct MessageCase {
    char const* what;
    std::function<cloud::Message*()> make;
    Bytes bytes;
    cloud::Protocol protocol;
};

TEST(PlaybackMessageFormTest, EachMessagesBytesBothWays)
{
    // Numbers go out with the high byte first and signed ones in two's complement: type 260 is
    // 0x104 and gives 00 00 01 04, a count of -3 gives FF FF FF FD, and a flag takes one byte.
    // Each case also fixes the protocol: only the fader position and the LED state go unreliably,
    // and those two carry a time stamp by which a late or repeated one can be dropped.
    MessageCase const cases[] = {
        {"add ref",
         [] { return new pb::AddRemoveRefMsg(260, Surface, true); },
         {0x00, 0x00, 0x01, 0x04, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0x01, 0x02, 0x03, 0x04, 0x01},
         cloud::ReliableUDP},
        {"set ref count",
         [] { return new pb::SetRefCountMsg(260, Surface, -3); },
         {0x00, 0x00, 0x01, 0x04, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFD},
         cloud::ReliableUDP},
        {"fader position",
         [] {
             // The order of the assignments is not the order of the bytes. The stream has source,
             // index, time, position and flag, 23 bytes in all, and the different values make two
             // exchanged fields visible.
             auto* m = new pb::PlaybackSetFaderPosMsg();
             m->source = Surface;
             m->position = 0x8000;
             m->stamp = Os::TimeMs(0xFFFFFFF0);
             m->index = 5;
             m->flag = true;
             return m;
         },
         {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0x01, 0x02, 0x03, 0x04, // source
          0x00, 0x00, 0x00, 0x05,                                     // index
          0xFF, 0xFF, 0xFF, 0xF0,                                     // time
          0x00, 0x00, 0x80, 0x00,                                     // position
          0x01},
         cloud::Unreliable},
        {"value",
         [] { return new pb::PlaybackSetValueMsg(pb::ValueSetFlash, 0x0100FF00); },
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x00},
         cloud::ReliableUDP},
        {"unsigned value",
         [] {
             // The value has its top bit set; as a signed number it would be -2, while here it has
             // to stay 4294967294.
             auto* m = new pb::PlaybackSetUValueMsg();
             m->kind = 9;
             m->value = 0xFFFFFFFE;
             return m;
         },
         {0x00, 0x00, 0x00, 0x09, 0xFF, 0xFF, 0xFF, 0xFE},
         cloud::ReliableUDP},
        {"LED state",
         [] {
             // The state comes first in the stream and the time second, four bytes each.
             auto* m = new pb::PlaybackSetLedStateMsg();
             m->ledState = 0x10111;
             m->stamp = Os::TimeMs(0x10);
             return m;
         },
         {0x00, 0x01, 0x01, 0x11, 0x00, 0x00, 0x00, 0x10},
         cloud::Unreliable},
        {"reset on release", [] { return new pb::PlaybackResetOnReleaseMsg(); }, {}, cloud::ReliableUDP},
    };
    for (MessageCase const& c : cases) {
        std::unique_ptr<cloud::Message> const sent(c.make());
        EXPECT_EQ(MessageBytes(*sent), c.bytes) << c.what;
        EXPECT_EQ(sent->Protocol(), c.protocol) << c.what;
        EXPECT_EQ(sent->Style(), 0) << c.what;
        // The factory's message reads them back to the same bytes.
        std::unique_ptr<cloud::Message> const got(c.make());
        testsupport::ByteStream in(c.bytes);
        got->Read(in);
        // The stream still being good after the read shows that Read asked for no more bytes than
        // the case lists.
        EXPECT_TRUE(in.igood()) << c.what;
        EXPECT_EQ(MessageBytes(*got), c.bytes) << c.what;
        // The reset message has no body, so there is no last byte to take away, and end() - 1 on
        // an empty vector would be undefined.
        if (!c.bytes.empty()) {
            std::unique_ptr<cloud::Message> const cut(c.make());
            // With the last byte gone the final field cannot be complete, for example 22 of the
            // fader message's 23 bytes. The read has to leave the stream marked as failed, which
            // is how a receiver can tell a truncated message.
            testsupport::ByteStream shorter(Bytes(c.bytes.begin(), c.bytes.end() - 1));
            cut->Read(shorter);
            EXPECT_FALSE(shorter.igood()) << c.what;
        }
    }
    // The factory's defaults before a read.
    EXPECT_EQ(pb::PlaybackSetFaderPosMsg().source.Serial(), 0xFFFFFFFFu);
    // These checks use objects straight from the default constructor, because the table's makers
    // set the fields themselves.
    EXPECT_EQ(static_cast<std::uint32_t>(pb::PlaybackSetFaderPosMsg().stamp), 0u);
    EXPECT_EQ(pb::AddRemoveRefMsg().guid.Serial(), 0xFFFFFFFFu);
    EXPECT_EQ(pb::SetRefCountMsg().guid.Serial(), 0xFFFFFFFFu);
}

TEST(PlaybackMessageFormTest, PooledMessagesComeBackToTheirPools)
{
    // A block given back is the next one handed out.
    void* const first = new pb::PlaybackSetFaderPosMsg();
    // The cast back to the message type is required: deleting through a void pointer is undefined
    // and would reach neither the destructor nor an operator delete of the class.
    delete static_cast<pb::PlaybackSetFaderPosMsg*>(first);
    auto* const second = new pb::PlaybackSetFaderPosMsg();
    // Only the addresses are compared. The check depends on no other message of this pool being
    // allocated between the delete and the second new.
    EXPECT_EQ(static_cast<void*>(second), first);
    delete second;
}

// One step of a sequence: a fader message at a time, or a value.
struct Step {
    // The kind decides which of the other fields Apply reads: time counts for a fader step only
    // and valueKind for a value step only.
    enum Kind {
        Fader,
        Value
    } kind;
    std::uint32_t time;   // fader: message time
    std::uint32_t amount; // fader: position; value: the value
    // The default lets FaderAt leave this field out of its initializer list.
    std::uint32_t valueKind = 0;
};

Step FaderAt(std::uint32_t time, std::uint32_t position)
{
    return Step{Step::Fader, time, position};
}

// The value travels as unsigned so that both sorts of step share one field. A negative amount
// survives this: -2 is stored as 0xFFFFFFFE, and the cast to a signed 32-bit integer in Apply
// turns it into -2 again.
Step ValueOf(std::uint32_t kind, std::uint32_t value)
{
    return Step{Step::Value, 0, value, kind};
}

// Takes ownership of the raw pointer, so a caller must not use the message afterwards.
// HandleMessage has to return true even for a stale message: true means that the playback dealt
// with it, not that the message changed something.
void Deliver(pb::Playback& playback, cloud::Message* message)
{
    EXPECT_TRUE(playback.HandleMessage(cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(message))));
}

// Source and index are the same for every fader step, so within a sequence only the time and the
// position can make a difference.
void Apply(pb::Playback& playback, Step const& step)
{
    if (step.kind == Step::Fader) {
        auto* m = new pb::PlaybackSetFaderPosMsg();
        m->source = Surface;
        m->stamp = Os::TimeMs(step.time);
        m->position = step.amount;
        m->index = 3;
        Deliver(playback, m);
    } else {
        Deliver(playback, new pb::PlaybackSetValueMsg(step.valueKind, static_cast<std::int32_t>(step.amount)));
    }
}

// The fields before the steps are the state the playback is put into, those after them the state
// expected at the end. The initializers in the table are positional, so a new field in the middle
// would shift every case.
struct SequenceCase {
    char const* what;
    std::uint32_t storedTime;
    std::uint32_t startPos;
    bool faderStyle;
    std::vector<Step> steps;
    // After the sequence.
    std::uint32_t position;
    // The physical fader position, kept aside while flash or suppress drives the output; None when
    // nothing overrides the fader.
    std::uint32_t mask;
    std::uint32_t faderTime;
    std::int32_t flash;
    std::uint32_t flashLevel;
    // The count of notices sent to the relay, which is apart from faderCalls: with style None a
    // move is announced once and yet the fader hook is not called.
    std::size_t notices;
    // Runs of the playback's own fader hook. It is expected only where a fader message changes the
    // position, the fader has a style and no mask is held.
    int faderCalls;
};

// Stands for "no mask". It cannot be mistaken for a position, as the positions used here end at
// 0x10000.
constexpr std::uint32_t None = 0xFFFFFFFF;

class PlaybackArbitrationTest : public ::testing::Test {
protected:
    // Built in place together with the fixture, so the application exists before a test body makes
    // its first playback and goes away only after the body's local objects are gone.
    std::optional<testsupport::TestApplication> m_app{std::in_place, L"playback", 0, nullptr, Desktop};
};

// The expected results follow the 32-bit difference between message time and stored time, read as
// signed, with only a positive difference counting as later. From 0xFFFFFFF0 to 0x10 it is 0x20,
// so the message is taken across the wrap. From 0x90000000 to 0x10 it is 0x80000010, which is
// negative, so the message is stale. A stored 0 is the exception: any time is taken then, even
// another 0 with a difference of 0.
TEST_F(PlaybackArbitrationTest, FaderMessageSequences)
{
    // A flash value packs the count in its top byte and the level below it: 0x0100FF00 is count 1
    // at level 0xFF00. The first flash or suppress saves the fader position as the mask, and fader
    // messages then change only that mask. When both counts are back at 0 the mask becomes the
    // output again. With two flashes, 0x4000 goes to 0xFF00, the second flash changes no output
    // and so sends no notice, and taking both away restores 0x4000: two notices in all. The level
    // stays stored after the flash has ended.
    SequenceCase const cases[] = {
        {"a later message moves the fader",
         1000,
         0x4000,
         true,
         {FaderAt(1001, 0x8000)},
         0x8000,
         None,
         1001,
         0,
         0,
         1,
         1},
        {"the same time twice: the second is stale",
         1000,
         0x4000,
         true,
         {FaderAt(1001, 0x8000), FaderAt(1001, 0x9000)},
         0x8000,
         None,
         1001,
         0,
         0,
         1,
         1},
        {"a message at the stored time is stale",
         1000,
         0x4000,
         true,
         {FaderAt(1000, 0x8000)},
         0x4000,
         None,
         1000,
         0,
         0,
         0,
         0},
        {"an earlier message is stale", 1000, 0x4000, true, {FaderAt(999, 0x8000)}, 0x4000, None, 1000, 0, 0, 0, 0},
        {"from a stored 0 any time is taken", 0, 0x4000, true, {FaderAt(0, 0x8000)}, 0x8000, None, 0, 0, 0, 1, 1},
        {"past the wrap is later", 0xFFFFFFF0, 0x4000, true, {FaderAt(0x10, 0x8000)}, 0x8000, None, 0x10, 0, 0, 1, 1},
        {"a message from far behind is stale",
         0x90000000,
         0x4000,
         true,
         {FaderAt(0x10, 0x8000)},
         0x4000,
         None,
         0x90000000,
         0,
         0,
         0,
         0},
        {"before the wrap after it is stale",
         0x10,
         0x4000,
         true,
         {FaderAt(0xFFFFFFF0, 0x8000)},
         0x4000,
         None,
         0x10,
         0,
         0,
         0,
         0},
        {"a duplicate after a later one is stale",
         1000,
         0x4000,
         true,
         {FaderAt(1002, 0x8000), FaderAt(1001, 0x2000), FaderAt(1002, 0x2000)},
         0x8000,
         None,
         1002,
         0,
         0,
         1,
         1},
        {"an unchanged position is taken but not announced",
         1000,
         0x4000,
         true,
         {FaderAt(1001, 0x4000)},
         0x4000,
         None,
         1001,
         0,
         0,
         0,
         0},
        {"style None keeps the position and still announces",
         1000,
         0x4000,
         false,
         {FaderAt(1001, 0x8000)},
         0x4000,
         None,
         1001,
         0,
         0,
         1,
         0},
        {"flash on takes the physical position as mask",
         1000,
         0x4000,
         true,
         {ValueOf(pb::ValueSetFlash, 0x0100FF00)},
         0xFF00,
         0x4000,
         1000,
         1,
         0xFF00,
         1,
         0},
        {"a fader move while flashing only moves the mask",
         1000,
         0x4000,
         true,
         {ValueOf(pb::ValueSetFlash, 0x0100FF00), FaderAt(1001, 0x6000)},
         0xFF00,
         0x6000,
         1001,
         1,
         0xFF00,
         1,
         0},
        {"flash off restores the masked position at once",
         1000,
         0x4000,
         true,
         {ValueOf(pb::ValueSetFlash, 0x0100FF00), FaderAt(1001, 0x6000), ValueOf(pb::ValueSetFlash, 0)},
         0x6000,
         None,
         1001,
         0,
         0xFF00,
         2,
         0},
        {"an unchanged flash byte does nothing, whatever the level",
         1000,
         0x4000,
         true,
         {ValueOf(pb::ValueSetFlash, 0x0100FF00), ValueOf(pb::ValueSetFlash, 0x01001000)},
         0xFF00,
         0x4000,
         1000,
         1,
         0xFF00,
         1,
         0},
        {"suppress drives the output to 0 and keeps the fader",
         1000,
         0x4000,
         true,
         {ValueOf(pb::ValueAddSuppress, 1), FaderAt(1001, 0x7000)},
         0,
         0x7000,
         1001,
         0,
         0,
         1,
         0},
        {"suppress ended restores the last physical position",
         1000,
         0x4000,
         true,
         {ValueOf(pb::ValueSetSuppress, 2), FaderAt(1001, 0x7000), ValueOf(pb::ValueAddSuppress, -2)},
         0x7000,
         None,
         1001,
         0,
         0,
         2,
         0},
        {"suppress wins over flash",
         1000,
         0x4000,
         true,
         {ValueOf(pb::ValueSetFlash, 0x0100FF00), ValueOf(pb::ValueSetSuppress, 1)},
         0,
         0x4000,
         1000,
         1,
         0xFF00,
         2,
         0},
        {"a second flash keeps the physical position for the end of both",
         1000,
         0x4000,
         true,
         {ValueOf(pb::ValueSetFlash, 0x0100FF00), ValueOf(pb::ValueAddFlash, 1), ValueOf(pb::ValueAddFlash, -2)},
         0x4000,
         None,
         1000,
         0,
         0xFF00,
         2,
         0},
    };
    for (SequenceCase const& c : cases) {
        // A relay and a playback of its own for each case, so counts and stored times do not carry
        // over into the next one.
        testsupport::CountingRelay relay;
        TestPlayback playback(nullptr, cloud::NoGroup);
        playback.UseFaderStyle(c.faderStyle);
        // The relay is already listening while the start state is set, so the cases that expect 0
        // notices also show that these two calls announce nothing.
        playback.SetFaderTime(Os::TimeMs(c.storedTime));
        playback._InitFaderPos(c.startPos);
        for (Step const& step : c.steps)
            Apply(playback, step);
        EXPECT_EQ(playback.FaderPos(), c.position) << c.what;
        EXPECT_EQ(playback.MaskFaderPos(), c.mask) << c.what;
        // For a stale message this must still be the old time. For an accepted one it moves on
        // even when the position does not, as in the case of the unchanged position.
        EXPECT_EQ(static_cast<std::uint32_t>(playback.FaderTime()), c.faderTime) << c.what;
        EXPECT_EQ(playback.Flash(), c.flash) << c.what;
        EXPECT_EQ(playback.FlashLevel(), c.flashLevel) << c.what;
        EXPECT_EQ(relay.Flags().size(), c.notices) << c.what;
        // Compared for equality and not as a bit test: a notice that combined the fader flag with
        // another one would fail.
        for (int flags : relay.Flags())
            EXPECT_EQ(flags, pb::Playback::NotifyFaderMoved) << c.what;
        EXPECT_EQ(playback.setFaderPos.load(), c.faderCalls) << c.what;
    }
}

TEST_F(PlaybackArbitrationTest, AStaleMessageIsLoggedAsAWarning)
{
    // The line counts whatever stale messages an earlier test of the
    // process logged from the same place.
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log;
    // Without a registered recorder the count below would say nothing about the playback, so the
    // test ends here in that case.
    ASSERT_TRUE(log.IsRegistered());
    TestPlayback playback(nullptr, cloud::NoGroup);
    // The stored time has to be other than 0, as from 0 the message would be accepted and nothing
    // logged. Equal times are enough to be stale.
    playback.SetFaderTime(Os::TimeMs(1000));
    Apply(playback, FaderAt(1000, 0x8000));
    // The text is matched with both times in decimal, and exactly one line is expected for the one
    // message.
    EXPECT_EQ(log->Count(Os::Log::Warning,
                         "Playback::HandleMessage(): Stale message: msg time = 1000 fader time = 1000 rejecting"),
              1u);
}

TEST_F(PlaybackArbitrationTest, TheOtherValueKinds)
{
    TestPlayback playback(nullptr, cloud::NoGroup);
    // Read as a truth value: 7 makes IsAffectingStage true just as 1 would.
    Apply(playback, ValueOf(pb::ValueSetAffectingStage, 7));
    Apply(playback, ValueOf(pb::ValueSetSolo, 1));
    Apply(playback, ValueOf(pb::ValueSetStyleIndex, 2));
    EXPECT_TRUE(playback.IsAffectingStage());
    EXPECT_TRUE(playback.Solo());
    EXPECT_EQ(playback.StyleIndex(), 2);
    // Created only now, so the notices checked below are those of the held change and not of the
    // three values before it.
    testsupport::CountingRelay relay;
    Apply(playback, ValueOf(pb::ValueSetHeld, 1));
    EXPECT_TRUE(playback.Held());
    // Comparing the whole vector asks for exactly one notice with exactly this flag.
    EXPECT_EQ(relay.Flags(), std::vector<int>{pb::Playback::NotifyHeldChanged});
    // Add kinds change the count by a signed amount: 0 + 2 - 1 leaves 1.
    Apply(playback, ValueOf(pb::ValueAddFlash, 2));
    Apply(playback, ValueOf(pb::ValueAddFlash, -1));
    EXPECT_EQ(playback.Flash(), 1);
    Deliver(playback, new pb::PlaybackResetOnReleaseMsg());
    EXPECT_EQ(playback.resets.load(), 1);
    // The unsigned value is left to the control library's classes.
    EXPECT_FALSE(playback.HandleMessage(
        cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(new pb::PlaybackSetUValueMsg()))));
}

TEST_F(PlaybackArbitrationTest, LedMessagesInTimeOrder)
{
    struct Led {
        std::uint32_t time;
        std::uint32_t state;
    };
    struct Case {
        char const* what;
        std::vector<Led> messages;
        std::uint32_t state;
        int changes;
    };
    // The rule for times is that of the fader messages, applied to a time kept for the LEDs. A
    // dropped message changes neither the state nor the count of hook calls, so the changes equal
    // the number of messages taken: times 5 and 6 give 2, times 5 and 5 give 1.
    Case const cases[] = {
        {"from a stored 0 the first is taken", {{0, 0x20222}}, 0x20222, 1},
        {"later ones are taken", {{5, 0x20222}, {6, 0x30333}}, 0x30333, 2},
        {"a repeated time is dropped", {{5, 0x20222}, {5, 0x30333}}, 0x20222, 1},
        {"past the wrap is later", {{0xFFFFFFF0, 0x20222}, {0x10, 0x30333}}, 0x30333, 2},
        {"far behind is dropped", {{0x90000000, 0x20222}, {0x10, 0x30333}}, 0x20222, 1},
        {"before the wrap after it is dropped", {{0x10, 0x20222}, {0xFFFFFFF0, 0x30333}}, 0x20222, 1},
    };
    for (Case const& c : cases) {
        // A new playback has an LED time of 0, which is why the first message of each case is
        // taken whatever its time, even 0x90000000.
        TestPlayback playback(nullptr, cloud::NoGroup);
        for (Led const& led : c.messages) {
            auto* m = new pb::PlaybackSetLedStateMsg();
            m->ledState = led.state;
            m->stamp = Os::TimeMs(led.time);
            Deliver(playback, m);
        }
        EXPECT_EQ(playback.LedState(), c.state) << c.what;
        EXPECT_EQ(playback.ledChanges.load(), c.changes) << c.what;
    }
}

TEST_F(PlaybackArbitrationTest, LedValuesArePackedEachMaskedToItsField)
{
    // The expected values show the layout: the first argument is in bits 0 to 3, the third in bits
    // 4 to 7, the fourth in bits 8 to 15 and the second from bit 16 up. So 2, 3, 4, 5 becomes
    // 0x30542, and the state of a new playback, 0x10111, is all ones.
    TestPlayback playback(nullptr, cloud::NoGroup);
    // The state it holds already: nothing to send, the answer is applyNow.
    EXPECT_TRUE(playback.SetLedState(1, 1, 1, 1, true));
    // The same call as before with applyNow false: only that argument differs, and with it the
    // answer.
    EXPECT_FALSE(playback.SetLedState(1, 1, 1, 1, false));
    EXPECT_TRUE(playback.SetLedState(2, 3, 4, 5, true));
    EXPECT_EQ(playback.LedState(), 0x30542u);
    // A value too wide for its field spills into no other.
    EXPECT_TRUE(playback.SetLedState(0x1F, 0x102, 0x13, 0x104, true));
    // Each value keeps only the bits of its field: 0x1F becomes F, 0x13 becomes 3, 0x104 becomes
    // 04 and 0x102 becomes 02, which packs to 0x2043F.
    EXPECT_EQ(playback.LedState(), 0x2043Fu);
    // Applied here without the LED time or the hook.
    EXPECT_EQ(static_cast<std::uint32_t>(playback.LedTime()), 0u);
    EXPECT_EQ(playback.ledChanges.load(), 0);
}

// The results fit a window from the smaller of a and b less 640 to the larger plus 640, ends
// included. A move captures the playback when its position lies in that window, so a jump across
// the position counts as well as a near miss.
TEST_F(PlaybackArbitrationTest, TheCaptureWindow)
{
    struct Case {
        std::uint32_t position;
        std::uint32_t a;
        std::uint32_t b;
        bool captured;
    };
    // The pairs with 640 and 641 mark the two edges. At position 100 with a and b both 0 the lower
    // edge would lie below 0, so an unsigned subtraction must not wrap round to a huge number. The
    // last case runs downwards and has to give the same as the upward move before it.
    Case const cases[] = {
        {0x8000, 0, 0x10000, true},
        {0x0000, 0, 0x10000, true},
        {0x8000, 100, 200, false},
        {0x8000, 0x8000 - 640, 0, true},
        {0x8000, 0x8000 - 641, 0, false},
        {0x8000, 0x8000 + 640, 0x10000, true},
        {0x8000, 0x8000 + 641, 0x10000, false},
        {0x8000, 0x7F00, 0x8100, true},
        {100, 0, 0, true},
        {0x10000, 0xFFFF, 0xFFFF, true},
        {0x8000, 0x8100, 0x7F00, true},
    };
    for (Case const& c : cases) {
        TestPlayback playback(nullptr, cloud::NoGroup);
        playback._InitFaderPos(c.position);
        EXPECT_EQ(playback.CheckCapture(c.a, c.b), c.captured) << c.position << " " << c.a << " " << c.b;
    }
    // While a flash drives the output nothing is captured, not even by a move over the whole
    // range.
    TestPlayback flashing(nullptr, cloud::NoGroup);
    Apply(flashing, ValueOf(pb::ValueSetFlash, 0x01001000));
    EXPECT_FALSE(flashing.CheckCapture(0, 0x10000));
    // A command other than the fader's captures at once.
    TestPlayback styled(nullptr, cloud::NoGroup);
    // The move from 100 to 200 is far from 0x8000, so only the command passed in can make the
    // difference between the two answers.
    styled._InitFaderPos(0x8000);
    EXPECT_TRUE(styled.CheckCapture(100, 200, Lumadex::PlayBackCommand_NONE));
    EXPECT_FALSE(styled.CheckCapture(100, 200, styled.FaderStyle()));
}

} // namespace
