/*
 * Feeds hand-built messages straight into a PlayPipe, with no network, and checks what stays in
 * its queue. Receive turns a message into bytes and passes them to HandleMessage, and Contents
 * then copies the queue under the pipe's lock for comparison. A true result from HandleMessage
 * means that the body was a readable play message, not that it was queued, so the tests look at
 * the queue or the refused count as well. Besides the merging of fader moves they cover bad input,
 * the bound on the queue and the use of the heap.
 */
#include "playback/ferrel/playmessage_pipe.h"

#include "system/qorlib/memory_block.h"
#include "system/xtti/archive.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Gut::Guid const Sender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 2, 2, 2}));

// The node byte goes into the first and last bytes of the address, so two ids can share a serial
// and differ in their device alone.
pb::ObjectId PlaybackId(std::uint32_t serial, std::uint8_t node = 1)
{
    return pb::ObjectId(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{node, 0, 0, 0, 0, node}), serial);
}

// The body the LAN server hands over, behind the type and the sender.
Bytes Body(PlayMessage const& message)
{
    testsupport::ByteStream out;
    // The type code passed is the message's own, so a derived message given as a PlayMessage keeps
    // its kind, and a fader its level.
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

// The message passes through bytes, so the pipe holds an object of its own and the caller's may be
// a temporary.
bool Receive(PlayPipe& pipe, PlayMessage const& message)
{
    testsupport::MessageStream stream(Body(message));
    return pipe.HandleMessage(stream, Sender);
}

Fader_PlayMessage FaderMove(pb::ObjectId const& playback, std::uint32_t sequence, std::uint32_t value)
{
    Fader_PlayMessage move(playback);
    move.command = 14;
    move.sequence_number = circ(sequence);
    move.value = value;
    return move;
}

// What the queue holds, front to back: command, sequence number and, for
// fader messages, the level.
struct Queued {
    std::uint32_t command;
    std::uint32_t sequence;
    std::uint32_t value;
    bool operator==(Queued const&) const = default;
};

// Copies plain numbers out while the lock is held, so the result stays good when the queue changes
// later. Kinds without a level read as 0, so a fader meant to stand apart from them needs a level
// other than 0.
std::vector<Queued> Contents(PlayPipe& pipe)
{
    Os::Key hold(pipe.GetLock());
    std::vector<Queued> out;
    for (auto const& element : pipe.GetQueue()) {
        PlayMessage const& m = *element.message;
        std::uint32_t const value =
            m.GetTypeCode_private() == Fader_PlayMessage::TypeCode ? static_cast<Fader_PlayMessage const&>(m).value : 0;
        out.push_back({m.command, m.sequence_number, value});
    }
    return out;
}

// The order must hold across the wrap, though not at any distance. 5 is 0x15 past 0xFFFFFFF0 and
// so newer, where a plain comparison says older. 0xFFFF is 0x1FFFF past 0xFFFF0000 and still
// newer, while 0x10000, one step further, is not, though a signed 32-bit difference would accept
// it.
TEST(PlayPipeTest, SequenceNumbersAcrossTheWrap)
{
    struct Case {
        std::uint32_t fresh;
        std::uint32_t queued;
        bool newer;
    };
    for (Case const& c : {Case{5, 0xFFFFFFF0, true}, Case{0xFFFFFFF0, 5, false}, Case{0xFFFF, 0xFFFF0000, true},
                          Case{0x10000, 0xFFFF0000, false}, Case{0xFFFF0000, 0xFFFF, false}, Case{8, 7, true},
                          Case{7, 8, false}, Case{7, 7, false}, Case{0, 0xFFFFFFFF, true}})
        EXPECT_EQ(PlayPipe::IsNewer(c.fresh, c.queued), c.newer) << std::hex << c.fresh << " after " << c.queued;
}

// The fader filter over what is queued already: each case receives its
// messages in order and names the queue they leave.
TEST(PlayPipeTest, TheFaderFilter)
{
    pb::ObjectId const a = PlaybackId(1);
    pb::ObjectId const b = PlaybackId(2);
    // These two ids differ in their node bytes, yet a move for one must replace a queued move for
    // the other.
    pb::ObjectId noneOne = PlaybackId(0xFFFFFFFF, 1);
    pb::ObjectId noneTwo = PlaybackId(0xFFFFFFFF, 9);
    // The sequence number is left at its default, which the expected queues show as 0.
    auto goCue = [](pb::ObjectId const& id) {
        auto m = std::make_shared<GoCue_PlayMessage>(id);
        m->command = 2;
        return std::shared_ptr<PlayMessage>(m);
    };
    auto fader = [](pb::ObjectId const& id, std::uint32_t sequence, std::uint32_t value) {
        return std::shared_ptr<PlayMessage>(std::make_shared<Fader_PlayMessage>(FaderMove(id, sequence, value)));
    };
    struct Case {
        char const* name;
        std::vector<std::shared_ptr<PlayMessage>> received;
        std::vector<Queued> queue;
    };
    // A merged move hands over its number and level but keeps the queued place, and a dropped one
    // changes nothing. In the case named newer, numbers 7, 8 and 9 arrive for one playback and
    // leave the single entry 14, 9, 300. Two identical gos both stay.
    std::vector<Case> const cases = {
        {"newer across the wrap takes the queued place", {fader(a, 0xFFFFFFF0, 100), fader(a, 5, 200)}, {{14, 5, 200}}},
        {"older across the wrap is dropped", {fader(a, 5, 100), fader(a, 0xFFFFFFF0, 200)}, {{14, 5, 100}}},
        {"an equal number is dropped", {fader(a, 7, 100), fader(a, 7, 200)}, {{14, 7, 100}}},
        {"newer", {fader(a, 7, 100), fader(a, 8, 200), fader(a, 9, 300)}, {{14, 9, 300}}},
        {"older", {fader(a, 8, 100), fader(a, 7, 200)}, {{14, 8, 100}}},
        {"two playbacks", {fader(a, 1, 100), fader(b, 1, 200)}, {{14, 1, 100}, {14, 1, 200}}},
        {"no playback, whatever the node bytes", {fader(noneOne, 1, 100), fader(noneTwo, 2, 200)}, {{14, 2, 200}}},
        {"another command behind an identical one", {goCue(a), goCue(a)}, {{2, 0, 0}, {2, 0, 0}}},
        {"a fader move behind another command", {goCue(a), fader(a, 1, 100)}, {{2, 0, 0}, {14, 1, 100}}},
        {"another command behind a fader move", {fader(a, 1, 100), goCue(a)}, {{14, 1, 100}, {2, 0, 0}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh pipe, as a move left over from the last one could swallow the
        // next one's.
        PlayPipe pipe;
        for (auto const& message : c.received)
            EXPECT_TRUE(Receive(pipe, *message));
        EXPECT_EQ(Contents(pipe), c.queue);
    }
}

// Fader moves merge into queued ones on either side of the ring's end: 16
// moves queued, the owner drains 10 and 8 more arrive, so that the queue
// runs from slot 10 of 16 on to slot 7.
TEST(PlayPipeTest, MovesMergeAcrossTheQueuesWrap)
{
    PlayPipe pipe;
    // Each move has a playback of its own, so none merge and playback n sits in slot n.
    for (std::uint32_t playback = 0; playback < 16; ++playback)
        ASSERT_TRUE(Receive(pipe, FaderMove(PlaybackId(playback), 1, playback)));
    {
        Os::Key hold(pipe.GetLock());
        for (int i = 0; i < 10; ++i)
            pipe.GetQueue().pop_front();
    }
    // These eight take the freed slots 0 to 7, which leaves 14 moves queued.
    for (std::uint32_t playback = 16; playback < 24; ++playback)
        ASSERT_TRUE(Receive(pipe, FaderMove(PlaybackId(playback), 1, playback)));
    {
        Os::Key hold(pipe.GetLock());
        // Had the ring grown, the moves might no longer straddle its end and the merges below
        // would not test the wrap.
        ASSERT_EQ(pipe.GetQueue().capacity(), 16u);
    }
    // Before the end, the last before it, the first after it, the last
    // queued; a drained playback's move is queued anew.
    for (std::uint32_t playback : {12u, 15u, 16u, 23u, 3u})
        EXPECT_TRUE(Receive(pipe, FaderMove(PlaybackId(playback), 2, 1000 + playback)));
    // Merged moves keep their places among playbacks 10 to 23: 12 now reads 14, 2, 1012, while 11
    // stays 14, 1, 11.
    std::vector<Queued> expected;
    for (std::uint32_t playback = 10; playback < 24; ++playback) {
        bool const moved = playback == 12 || playback == 15 || playback == 16 || playback == 23;
        expected.push_back({14, moved ? 2u : 1u, moved ? 1000 + playback : playback});
    }
    // Playback 3 was among the ten drained, so its move finds nothing to merge with and goes to
    // the back as the fifteenth entry.
    expected.push_back({14, 2, 1003});
    EXPECT_EQ(Contents(pipe), expected);
}

// A fader move carried by a kind without a level is queued behind a newer
// base message of code 14 rather than merged into it.
TEST(PlayPipeTest, OnlyFaderMessagesMerge)
{
    PlayPipe pipe;
    // Playback and command match and the number is older, so the type of this queued message is
    // all that keeps the fader move from merging into it.
    PlayMessage bare(PlaybackId(1));
    bare.command = 14;
    bare.sequence_number = circ(1);
    EXPECT_TRUE(Receive(pipe, bare));
    EXPECT_TRUE(Receive(pipe, FaderMove(PlaybackId(1), 2, 300)));
    EXPECT_EQ(Contents(pipe), (std::vector<Queued>{{14, 1, 0}, {14, 2, 300}}));
}

TEST(PlayPipeTest, HandleMessageResults)
{
    // One pipe serves all cases, so their order matters and queued is a running total: it stays at
    // 1 through the repeated move and the bad bodies and reaches 2 with the go.
    PlayPipe pipe;
    struct Case {
        char const* name;
        Bytes body;
        bool result;
        std::size_t queued;
    };
    Bytes const fader = Body(FaderMove(PlaybackId(1), 1, 5));
    Bytes cut = fader;
    cut.resize(cut.size() - 1);
    std::vector<Case> const cases = {
        {"a fader move", fader, true, 1},
        {"the same again, dropped", fader, true, 1},
        {"no object", {0xD7, 0x31, 0x00, 0x00}, false, 1},
        {"nothing", {}, false, 1},
        {"cut short", cut, false, 1},
        {"not a play message", {0xD7, 0x31, 0x01, 0xC6, 0, 0, 0, 0}, false, 1},
        {"a go", Body(GoCue_PlayMessage(PlaybackId(1))), true, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MessageStream stream(c.body);
        EXPECT_EQ(pipe.HandleMessage(stream, Sender), c.result);
        // Taken after HandleMessage returns and released at the end of each pass, so the pipe is
        // not called with the lock held.
        Os::Key hold(pipe.GetLock());
        EXPECT_EQ(pipe.GetQueue().size(), c.queued);
    }
    Os::Key hold(pipe.GetLock());
    EXPECT_EQ(pipe.GetQueue().front().sender, Sender);
}

// A flood fills the queue to its bound and no further; what comes after is
// refused and counted with one Warning, while fader moves still merge.
TEST(PlayPipeTest, TheQueueIsBounded)
{
    testsupport::ScopedLogRecorder recorder;
    PlayPipe pipe;
    Bytes const go = Body(GoCue_PlayMessage(PlaybackId(1)));
    // This move takes the first place, so the loop below starts at 1 and fills the queue exactly
    // with MaxQueued - 1 gos.
    EXPECT_TRUE(Receive(pipe, FaderMove(PlaybackId(2), 1, 100)));
    for (std::size_t i = 1; i < PlayPipe::MaxQueued; ++i) {
        testsupport::MessageStream stream(go);
        ASSERT_TRUE(pipe.HandleMessage(stream, Sender));
    }
    EXPECT_EQ(pipe.GetRefusedCount(), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Receive(pipe, GoCue_PlayMessage(PlaybackId(1))));
    // Playback 3 has nothing queued to merge with, so its move needs a place and is refused like
    // the three gos, which makes four.
    EXPECT_TRUE(Receive(pipe, FaderMove(PlaybackId(3), 1, 100)));
    EXPECT_EQ(pipe.GetRefusedCount(), 4u);
    // Playback 2's move still waits at the front, so this one updates it in place and needs no
    // room.
    EXPECT_TRUE(Receive(pipe, FaderMove(PlaybackId(2), 2, 777)));
    EXPECT_EQ(pipe.GetRefusedCount(), 4u);
    {
        Os::Key hold(pipe.GetLock());
        EXPECT_EQ(pipe.GetQueue().size(), PlayPipe::MaxQueued);
        EXPECT_EQ(static_cast<Fader_PlayMessage&>(*pipe.GetQueue().front().message).value, 777u);
    }
    std::size_t warnings = 0;
    for (auto const& record : recorder->Records())
        if (record.text.find("full") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1u);
    // Drained, it takes messages again; the queued ones go back to the pool.
    unsigned const free = PlayMessage::pool().CountFree();
    {
        Os::Key hold(pipe.GetLock());
        pipe.GetQueue().clear();
    }
    EXPECT_EQ(PlayMessage::pool().CountFree(), free + PlayPipe::MaxQueued);
    EXPECT_TRUE(Receive(pipe, GoCue_PlayMessage(PlaybackId(1))));
    EXPECT_EQ(Contents(pipe).size(), 1u);
}

// Once the pools and the queue have grown, receiving, draining and cloning
// take nothing from the heap.
TEST(PlayPipeTest, AWarmReceiveAllocatesNothing)
{
    // Without the counter installed, a count of 0 would prove nothing.
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    PlayPipe pipe;
    constexpr int Rounds = 64;
    // The streams are built beforehand, since building them allocates, and there is one for each
    // message of both rounds. 64 is a multiple of 8, so the second round repeats the first one's
    // pattern of playbacks and commands and should need no more room.
    std::vector<std::unique_ptr<testsupport::MessageStream>> streams;
    for (int i = 0; i < 2 * Rounds; ++i) {
        Fader_PlayMessage move = FaderMove(PlaybackId(static_cast<std::uint32_t>(i % 8)), 1, 100);
        // Odd i gives command 14 for playbacks 1, 3, 5 and 7, always with number 1, so the repeats
        // within a round measure the dropping of moves too.
        move.command = i % 2 ? 14 : 24;
        streams.push_back(std::make_unique<testsupport::MessageStream>(Body(move)));
    }
    auto const round = [&](int from) {
        for (int i = from; i < from + Rounds; ++i)
            EXPECT_TRUE(pipe.HandleMessage(*streams[static_cast<std::size_t>(i)], Sender));
        Os::Key hold(pipe.GetLock());
        // The queue must end each round empty, or leftover moves would filter the next round's and
        // change what is measured.
        while (!pipe.GetQueue().empty()) {
            auto const element = pipe.GetQueue().pop_front();
            std::unique_ptr<PlayMessage> const clone(xtti::clone_object<PlayMessage>(element.message.get()));
            EXPECT_EQ(clone->command, element.message->command);
        }
    };
    // This round lets the pools and the queue grow, so it must run before the counter is made.
    round(0);
    testsupport::AllocationCounter counter;
    round(Rounds);
    EXPECT_EQ(counter.Count(), 0u);
}

} // namespace
