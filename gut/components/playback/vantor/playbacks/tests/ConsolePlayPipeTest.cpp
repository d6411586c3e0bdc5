// The consoles' play pipe on this machine's console: what it hands to the
// control playbacks, what it drops, merged fader moves, one drainer at a
// time with two receiving threads, and the rate message's body.

#include "playback/vantor/playbacks/pb_play_pipe.h"

#include "playback/ferrel/playmessage.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/archive.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using testsupport::HostPlayback;

// Turns play messages into bytes, feeds them to the pipe as if PipeSender had sent them, and
// compares what the playback's onPlayMessage hook noted. The notes sit in a static list shared by
// the tests and by the receiving threads, so it is locked, and emptied before the hook is set. The
// last test goes round the pipe and checks the rate message by itself.
Gut::Guid const PipeSender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 3, 3, 3}));

std::vector<std::uint8_t> BodyOf(PlayMessage const& message)
{
    testsupport::ByteStream out;
    // The message's own type code goes in beside the base one; Note relies on getting the derived
    // class back when it looks for a fader or timed value.
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

// What the playback was handed, in order.
class NotingPlayback {
public:
    // Runs on whichever thread is draining the pipe, hence the lock. A message that is neither a
    // fader nor a timed one is noted with value 0.
    static void Note(cloud::Guid const& playset, PlayMessage const& message)
    {
        qor::checked_lock hold(s_lock);
        std::uint32_t value = 0;
        if (auto const* const fader = dynamic_cast<Fader_PlayMessage const*>(&message))
            value = fader->value;
        if (auto const* const timed = dynamic_cast<Timed_PlayMessage const*>(&message))
            value = timed->data;
        s_handed.push_back({playset, message.command, value});
    }
    struct Handed {
        cloud::Guid playset;
        std::uint32_t command;
        std::uint32_t value;
    };
    static std::vector<Handed> Take()
    {
        qor::checked_lock hold(s_lock);
        // Hands the list over and leaves an empty one in a single locked step, so no note is lost
        // or read twice.
        return std::exchange(s_handed, {});
    }

private:
    static inline qor::checked_mutex s_lock;
    static inline std::vector<Handed> s_handed GUT_GUARDED_BY(s_lock);
};

class ConsolePlayPipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        m_playback = m_host.NewPlayback(31);
        ASSERT_TRUE(m_playback.IsValid());
        NotingPlayback::Take();
        m_playback->onPlayMessage = &NotingPlayback::Note;
    }
    // Also runs after a skipped SetUp, when there is no playback yet, hence the check.
    void TearDown() override
    {
        if (m_playback.IsValid())
            m_playback->onPlayMessage = nullptr;
    }

    bool Receive(PlayMessage const& message)
    {
        testsupport::MessageStream stream(BodyOf(message));
        return m_pipe.HandleMessage(stream, PipeSender);
    }
    Fader_PlayMessage Move(std::uint32_t sequence, std::uint32_t value) const
    {
        Fader_PlayMessage move(m_playback->guid);
        move.command = 14;
        move.sequence_number = circ(sequence);
        move.value = value;
        return move;
    }

    // Destroyed in reverse order: the playback handle goes first, then the pipe, and the host
    // last.
    testsupport::ControlPlaybackHost m_host;
    pb::PlayPipe m_pipe;
    cloud::HObject<HostPlayback> m_playback;
};

TEST_F(ConsolePlayPipeTest, MessagesReachTheirPlaybackOrAreDropped)
{
    EXPECT_TRUE(Receive(Move(5, 0x3000)));
    EXPECT_EQ(static_cast<std::uint32_t>(m_playback->FaderSequence()), 5u);

    // Same node as the real playback, but an object number that nothing here has.
    Timed_PlayMessage unknown(cloud::Guid(m_playback->guid.Node(), 0x7FFFF0));
    unknown.command = 6;
    EXPECT_TRUE(Receive(unknown)) << "a playback that is not here";
    // The console's guid names an object that does exist, so this message must be dropped for its
    // kind, not for a failed lookup.
    pb::HConsole const console = pb::Console::Local(throw_on);
    Timed_PlayMessage notPlayback(console->guid);
    notPlayback.command = 6;
    EXPECT_TRUE(Receive(notPlayback)) << "an object that is no control playback";

    for (std::vector<std::uint8_t> const& garbage :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0xD7, 0x31, 0x00, 0x00},
          std::vector<std::uint8_t>{0xD7, 0x31, 0x01, 0xC6, 0, 0, 0, 0}}) {
        testsupport::MessageStream stream(garbage);
        EXPECT_TRUE(m_pipe.HandleMessage(stream, PipeSender)) << "an undecodable stream is answered";
    }
    // Six streams went in, and only the fader move counts as delivered.
    EXPECT_EQ(m_pipe.Delivered(), 1u);
    std::vector<NotingPlayback::Handed> const handed = NotingPlayback::Take();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].value, 0x3000u);
    // The queue may only be read under the pipe's lock, which is held here to the end of the test.
    Os::Key hold(m_pipe.GetLock());
    EXPECT_TRUE(m_pipe.GetQueue().empty());
}

TEST_F(ConsolePlayPipeTest, TwoQueuedFaderMovesArriveOnceWithTheNewerValue)
{
    // The first waits in the queue as if a drain on another thread had not
    // reached it yet; the second merges into it.
    testsupport::MessageStream first(BodyOf(Move(7, 0x1000)));
    // The qualified call picks the base class's version, which queues the message without draining
    // it.
    ASSERT_TRUE(m_pipe.::PlayPipe::HandleMessage(first, PipeSender));
    // The queue holds sequence 7 with 0x1000; sequence 8 with 0x2000 joins it, and the drain in
    // this call hands over one message carrying the newer pair.
    EXPECT_TRUE(Receive(Move(8, 0x2000)));
    std::vector<NotingPlayback::Handed> const handed = NotingPlayback::Take();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].command, 14u);
    EXPECT_EQ(handed[0].value, 0x2000u);
    EXPECT_EQ(static_cast<std::uint32_t>(m_playback->FaderSequence()), 8u);
}

TEST_F(ConsolePlayPipeTest, TwoReceivingThreadsDeliverEachMessageOnceInTheirOrder)
{
    constexpr std::uint32_t PerThread = 150;
    // Serialized up front, so that the threads do nothing but receive and overlap as much as
    // possible.
    std::vector<std::vector<std::uint8_t>> bodies[2];
    for (std::uint32_t t = 0; t < 2; ++t) {
        for (std::uint32_t i = 0; i < PerThread; ++i) {
            Timed_PlayMessage message(m_playback->guid);
            message.command = 6;
            // Thread in the high half, index in the low: message 5 of thread 1 is 0x10005. The
            // index stays below 150, so the halves never mix.
            message.data = t << 16 | i;
            bodies[t].push_back(BodyOf(message));
        }
    }
    auto const receive = [&](std::uint32_t t) {
        for (std::vector<std::uint8_t> const& body : bodies[t]) {
            testsupport::MessageStream stream(body);
            m_pipe.HandleMessage(stream, PipeSender);
        }
    };
    std::thread a(receive, 0);
    std::thread b(receive, 1);
    // The main loop refreshes the feedback and changes the intensity
    // meanwhile, and the cloud's delivery thread applies the remembered
    // intensity's messages.
    for (int i = 0; i < 50; ++i) {
        m_playback->RefreshFeedback();
        m_playback->SetIntensity(static_cast<unsigned int>(i) * 100, false, true);
        m_playback->SetRememberIntensity(i % 2 == 0);
    }
    // A receiver can return while the other thread is still delivering its message, so the notes
    // are complete only after both joins.
    a.join();
    b.join();
    std::vector<NotingPlayback::Handed> const handed = NotingPlayback::Take();
    ASSERT_EQ(handed.size(), 2 * PerThread);
    // The index expected next from each thread. The two may interleave freely; only the order
    // within a thread is checked.
    std::uint32_t next[2] = {0, 0};
    for (NotingPlayback::Handed const& h : handed) {
        std::uint32_t const t = h.value >> 16;
        ASSERT_LT(t, 2u);
        EXPECT_EQ(h.value & 0xFFFF, next[t]) << "thread " << t;
        // Follows the index actually seen, so one gap is reported once: after 4, a 6 fails against
        // 5 and the next expected is 7.
        next[t] = (h.value & 0xFFFF) + 1;
    }
    Os::Key hold(m_pipe.GetLock());
    EXPECT_TRUE(m_pipe.GetQueue().empty());
}

TEST_F(ConsolePlayPipeTest, TheRateMessageKeepsItsFieldsAndAPositionalPlaybackIgnoresIt)
{
    pb::PlaybackRateMsg const rate(pb::PlaybackRateMsg::ChaseCrossfade, -0x8000, 0x20000, 1.5f);
    testsupport::ByteStream out;
    rate.Write(out);
    // Four big-endian 32-bit words: kind 3, -0x8000 as FFFF8000, 0x20000, and 1.5 as the float
    // bits 3FC00000.
    EXPECT_EQ(out.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 3, 0xFF, 0xFF, 0x80, 0, 0, 2, 0, 0, 0x3F, 0xC0, 0, 0}));
    pb::PlaybackRateMsg back;
    testsupport::ByteStream in(out.Bytes());
    back.Read(in);
    EXPECT_EQ(back.kind, 3u);
    EXPECT_EQ(back.value, -0x8000);
    EXPECT_EQ(back.modifier, 0x20000);
    EXPECT_EQ(back.scale, 1.5f);

    // Comparing the playback's whole written state before and after catches a change in any field
    // that Write puts out.
    testsupport::ByteStream before;
    m_playback->Write(before);
    m_playback->HandleMessage(cloud::HMessage<cloud::Message>(
        std::make_shared<pb::PlaybackRateMsg>(pb::PlaybackRateMsg::ChaseCrossfade, 0x4000, 0, 1.0f)));
    testsupport::ByteStream after;
    m_playback->Write(after);
    EXPECT_EQ(after.Bytes(), before.Bytes());
}

} // namespace
