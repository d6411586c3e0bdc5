// The timecode data transceiver on a real LAN framework in a network
// namespace of the test's own: frames to the group base + 5 with or without
// receivers, listening only while a receiver is registered, frames from
// another node with that node's time, cut ones refused, and a transceiver
// destroyed under frames arriving.

#include "playback/playback/transport/pb_timecode_data.h"
#include "playback/playback/transport/pb_timecode_messages.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t DataPort = 6600;
constexpr Net::HostIp DataGroup = ZubNet::Framework::MulticastBase(DataPort) + pb::Timecode::DataGroupOffset;

pb::Timecode::Id const DataId(3, VirtualDevice::Id(VirtualDevice::Timecode, 1));
// Serves both as the fake peer's identity and as the sender written into its messages, so the two
// must stay the same guid.
Gut::Guid const DataPeerGuid(19, 4, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 4}));

// A frame as another node sent it at network time `time`.
pb::Timecode::Frame SentAt(std::uint32_t time)
{
    // An index constructor takes no time, so the frame is written to bytes, its time overwritten
    // there and the result read back. The time sits at bytes 33 to 36, behind 16 bytes of counts,
    // 1 of sign, 4 of type, 4 of format and 8 of interval. It goes high byte first: 5000 becomes
    // 0, 0, 0x13, 0x88. A change to the frame's layout must move this offset too.
    pb::Timecode::Frame const local(Hardware::Timecode::Index(100), 25.0);
    testsupport::ByteStream out;
    out << local;
    Bytes bytes = out.Bytes();
    for (int i = 0; i < 4; ++i)
        bytes[33 + i] = std::uint8_t(time >> (24 - 8 * i));
    pb::Timecode::Frame frame;
    testsupport::ByteStream in(bytes);
    in >> frame;
    return frame;
}

// Uses the same writer as the code under test, so comparing with it checks the arguments SendFrame
// passes on, not the layout itself. The fixed size of 64 in the first test guards the length
// separately.
Bytes FrameMessage(Gut::Guid const& sender, pb::Timecode::Id const& id, pb::Timecode::Frame const& frame)
{
    testsupport::ByteStream out;
    pb::Timecode::WriteFrameMessage(out, sender, id, frame);
    return out.Bytes();
}

class RecordingReceiver : public pb::Timecode::DataTransceiver::Func {
public:
    // Leaving has to happen here and not in a base destructor: by then the mutex and the vectors
    // would be gone while the LAN thread could still be inside HandleFrame.
    ~RecordingReceiver() override { Leave(); }
    void HandleFrame(pb::Timecode::Id const& id, pb::Timecode::Frame const& frame) override
    {
        // Called on the LAN thread while the test thread reads. Both vectors grow under one lock,
        // so a count seen through m_ids also holds for m_times.
        qor::checked_lock const lock(m_mutex);
        m_ids.push_back(id);
        m_times.push_back(static_cast<std::uint32_t>(frame.GetTime()));
    }
    std::size_t Count() const
    {
        qor::checked_lock const lock(m_mutex);
        return m_ids.size();
    }
    std::vector<std::uint32_t> Times() const
    {
        // Hands out a copy, so the caller can compare it while further frames arrive.
        qor::checked_lock const lock(m_mutex);
        return m_times;
    }

private:
    mutable qor::checked_mutex m_mutex;
    std::vector<pb::Timecode::Id> m_ids GUT_GUARDED_BY(m_mutex);
    std::vector<std::uint32_t> m_times GUT_GUARDED_BY(m_mutex);
};

// A handler of the frames' type, to see whether the type is taken.
class ProbeHandler : public ZubNet::Server::MessageHandler {
public:
    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream&, Gut::Guid const&) override { return true; }
};

class TimecodeDataLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The namespace is entered before Initialize() so that the framework opens its sockets
        // inside it. An empty string means success.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(DataPort));
    }
    // GoogleTest calls this after a skipped or failed SetUp as well, so Shutdown() can run without
    // a successful Initialize(). The test body's locals, transceivers included, are destroyed
    // before it.
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    // Asks the framework's own listener only; a GroupSocket opened by a test does not count.
    static bool InGroup() { return ZubNet::Get()->GetUdpListener().GetGroups().count(DataGroup) != 0; }
    static bool TypeTaken()
    {
        ProbeHandler probe;
        ZubNet::Server& server = ZubNet::Get()->GetServer();
        // Registration is the question itself: a refusal means somebody holds the type. If it
        // succeeds, the probe has to be taken out again at once, since it is a local and would
        // otherwise stay registered after its destruction.
        if (!server.Register(pb::Timecode::DataMessageType, probe))
            return true;
        server.Unregister(pb::Timecode::DataMessageType);
        return false;
    }
};

TEST_F(TimecodeDataLanTest, AFrameGoesOutWithoutAReceiver)
{
    // Opened before the send, because a multicast datagram is not kept for sockets that join
    // later.
    testsupport::GroupSocket group(DataGroup, DataPort);
    pb::Timecode::DataTransceiver data(*ZubNet::Get());
    pb::Timecode::Frame const frame = SentAt(5000);
    EXPECT_TRUE(data.SendFrame(DataId, frame));
    std::vector<Bytes> const got = group.Take(pb::Timecode::DataMessageType, 1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 64u);
    // The sender is this node's own guid, and the time 5000 set by SentAt() goes out unchanged
    // rather than being stamped anew.
    EXPECT_EQ(got[0], FrameMessage(ZubNet::GetGuid(), DataId, frame));
    EXPECT_FALSE(InGroup());
    EXPECT_FALSE(TypeTaken());
}

TEST_F(TimecodeDataLanTest, ListeningFollowsTheReceivers)
{
    pb::Timecode::DataTransceiver data(*ZubNet::Get());
    RecordingReceiver first;
    RecordingReceiver second;
    ASSERT_TRUE(data.Register(first));
    // A repeated registration reports success but is not counted, so the single Unregister below
    // must be enough to stop listening.
    ASSERT_TRUE(data.Register(first));
    EXPECT_TRUE(InGroup());
    EXPECT_TRUE(TypeTaken());
    data.Unregister(first);
    EXPECT_FALSE(InGroup()) << "registered twice, held once";
    EXPECT_FALSE(TypeTaken());

    // Also shows that listening can start again after it has stopped once.
    ASSERT_TRUE(data.Register(first));
    ASSERT_TRUE(data.Register(second));
    data.Unregister(first);
    EXPECT_TRUE(InGroup());
    data.Unregister(second);
    EXPECT_FALSE(InGroup());

    // A type already taken: no start, no registration.
    ProbeHandler probe;
    // Occupies the type first, so that the transceiver's own registration with the server is what
    // fails.
    ASSERT_TRUE(ZubNet::Get()->GetServer().Register(pb::Timecode::DataMessageType, probe));
    testsupport::ScopedLogRecorder log;
    EXPECT_FALSE(data.Register(first));
    EXPECT_EQ(log->Count(Os::Log::Error, "Timecode data message type registration failed"), 1u);
    EXPECT_FALSE(InGroup());
    // The probe is destroyed at the end of the body, before TearDown shuts the server down, so it
    // must not stay registered.
    ZubNet::Get()->GetServer().Unregister(pb::Timecode::DataMessageType);
}

TEST_F(TimecodeDataLanTest, FramesFromAnotherNodeKeepItsTime)
{
    testsupport::FakePeer peer(DataPeerGuid, 0x7F000002, DataPort);
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
    pb::Timecode::DataTransceiver data(*ZubNet::Get());
    RecordingReceiver receiver;
    ASSERT_TRUE(data.Register(receiver));
    testsupport::ScopedLogRecorder log;

    // 256 ms below the 32-bit wrap and with the top bit set, so a time replaced by the local clock
    // or clamped to a signed range would show.
    Bytes const whole = FrameMessage(DataPeerGuid, DataId, SentAt(0xFFFFFF00));
    Net::Address const group(DataGroup, DataPort);
    // The copy short of one byte goes first. Waiting for the whole one then covers both, and a
    // count of exactly 1 shows the cut one never reached the receiver.
    peer.SendTo(Bytes(whole.begin(), whole.end() - 1), group);
    peer.SendTo(whole, group);
    ASSERT_TRUE(testsupport::Eventually([&] { return receiver.Count() == 1; }, 3000, 10));
    EXPECT_EQ(receiver.Times(), std::vector<std::uint32_t>{0xFFFFFF00u});
    std::string const malformed = "Malformed frame from " + std::string(DataPeerGuid.GetTextName(true).c_str());
    EXPECT_EQ(log->Count(Os::Log::Error, malformed), 1u);
    data.Unregister(receiver);
}

// Frames arrive on the LAN thread while receivers come and go and the
// transceiver is destroyed: no receiver runs after it left, none on a freed
// transceiver.
TEST_F(TimecodeDataLanTest, FramesWhileReceiversComeAndGo)
{
    testsupport::FakePeer peer(DataPeerGuid, 0x7F000002, DataPort);
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
    // Held by pointer so that it can be destroyed in mid-test, while the sender may still be
    // running.
    auto data = std::make_unique<pb::Timecode::DataTransceiver>(*ZubNet::Get());
    RecordingReceiver kept;
    kept.SetTransceiver(data.get());
    ASSERT_TRUE(data->Register(kept));

    std::atomic<bool> done{false};
    std::thread sender([&] {
        Bytes const message = FrameMessage(DataPeerGuid, DataId, SentAt(1));
        for (int i = 0; i < 400 && !done.load(); ++i)
            peer.SendTo(message, Net::Address(DataGroup, DataPort));
    });
    for (int i = 0; i < 200; ++i) {
        auto passing = std::make_unique<RecordingReceiver>();
        // Gives Leave() its transceiver; the even rounds depend on it, as nothing else takes their
        // receiver out.
        passing->SetTransceiver(data.get());
        ASSERT_TRUE(data->Register(*passing));
        // Odd rounds unregister first and then leave again in the destructor, so leaving twice is
        // covered too. Each way out runs 100 times.
        if (i % 2)
            data->Unregister(*passing);
        // Otherwise its destructor leaves.
    }
    // Without at least one delivered frame the checks after the reset would prove nothing.
    ASSERT_TRUE(testsupport::Eventually([&] { return kept.Count() > 0; }, 3000, 10));
    data.reset();
    EXPECT_FALSE(InGroup());
    EXPECT_FALSE(TypeTaken());
    // Read once the transceiver is gone but before the sender is told to stop, so frames may still
    // be arriving. Any late delivery would raise the count by the time of the last check.
    std::size_t const after = kept.Count();
    done.store(true);
    sender.join();
    EXPECT_EQ(kept.Count(), after) << "nothing after the transceiver went";
}

} // namespace
