// The live-data pipe without a LAN: the plain form's devices and records,
// the packed form as the engine's writer makes it, decoded only for a
// record callback, and bad messages, which still end; then, in a network
// namespace, its registration on the live group and the stimulus it sends.

#include "playback/vantor/feedback/livedata.h"

#include "playback/ferrel/playmessage.h"
#include "playback/playback/feedback/FBCompressor.h"
#include "playback/playback/feedback/FBDecompressor.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/archive.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/playback/DatagramSink.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace livedatatest {

using Bytes = std::vector<std::uint8_t>;
using pb::fb::ParamFeedbackData;
using pb::fb::ParamFeedbackDataHolder;

// What the callbacks were told, in order: "begin", "end" and a line per
// record; the LAN thread tells them too.
qor::checked_mutex toldLock;
std::vector<std::string> told GUT_GUARDED_BY(toldLock);

void Tell(std::string line)
{
    qor::checked_lock const hold(toldLock);
    told.push_back(std::move(line));
}
// Returns a copy made under the lock, so a test can compare it while the LAN thread goes on adding
// lines.
std::vector<std::string> Told()
{
    qor::checked_lock const hold(toldLock);
    return told;
}
void ClearTold()
{
    qor::checked_lock const hold(toldLock);
    told.clear();
}
void Begin()
{
    Tell("begin");
}
void End()
{
    Tell("end");
}
void OnRecord(ParamFeedbackDataHolder const& holder)
{
    Tell("record " + std::to_string(holder.device) + " " + std::to_string(holder.data.value));
}
// Stands for a failing console callback. It tells nothing itself, so only the begin and the end
// show up around it.
void Throwing(ParamFeedbackDataHolder const&)
{
    throw std::runtime_error("the console's callback failed");
}

// The change flags must not be 0, or the pipe would take the record for the end of its device. The
// value is what OnRecord prints, so it tells the records apart.
ParamFeedbackData Param(std::uint16_t value)
{
    ParamFeedbackData record;
    record.changeFlags = 2;
    record.value = value;
    return record;
}

// Each test gets a pipe of its own with no warning given yet, on a clock that moves only when the
// test advances it. The pipe is not registered; bodies go straight to Unpack with the callbacks
// chosen by the test, all null at first.
class LiveDataPipeTest : public ::testing::Test {
protected:
    // The told lines are shared by all tests of the file, so what an earlier one left is cleared.
    void SetUp() override { ClearTold(); }
    void Unpack(Bytes const& body)
    {
        testsupport::ByteStream stream(body);
        m_pipe.Unpack(stream, m_begin, m_record, m_end);
    }
    void Callbacks(LiveDataPipe::BeginCallback begin, LiveDataPipe::RecordCallback record,
                   LiveDataPipe::EndCallback end)
    {
        m_begin = begin;
        m_record = record;
        m_end = end;
    }

    LiveDataPipe::BeginCallback m_begin = nullptr;
    LiveDataPipe::RecordCallback m_record = nullptr;
    LiveDataPipe::EndCallback m_end = nullptr;

    // Declared before the pipe, which keeps a reference to the clock: members are built in this
    // order and destroyed in reverse.
    testsupport::ManualClock m_clock;
    LiveDataPipe m_pipe{m_clock.Monotonic()};
};

// Form byte 0: devices of records, each ended by a record whose first word
// is 0, and the device number FFFF after the last.
TEST_F(LiveDataPipeTest, ThePlainFormHandsOnEachDevicesRecords)
{
    testsupport::ByteStream body;
    body << std::uint8_t(0) << std::uint16_t(3);
    ParamFeedbackData first = Param(10);
    ParamFeedbackData second = Param(11);
    body << first << second << std::uint16_t(0);
    // Device 4 has no records. Its 0 follows at once, and the reader must go on to device 5
    // without a call.
    body << std::uint16_t(4) << std::uint16_t(0);
    ParamFeedbackData third = Param(12);
    body << std::uint16_t(5) << third << std::uint16_t(0) << std::uint16_t(0xFFFF);
    Callbacks(&Begin, &OnRecord, &End);
    Unpack(body.Bytes());
    EXPECT_EQ(Told(), (std::vector<std::string>{"begin", "record 3 10", "record 3 11", "record 5 12", "end"}));
    ClearTold();
    // The shortest whole plain message: the form byte and the end mark, with no device between.
    Unpack({0x00, 0xFF, 0xFF});
    EXPECT_EQ(Told(), (std::vector<std::string>{"begin", "end"}));
}

// Form byte 1: the engine writer's packet, decoded into the records a
// reader of its own finds in it.
TEST_F(LiveDataPipeTest, ThePackedFormIsDecodedOnlyForARecordCallback)
{
    testsupport::FeedbackRecords records(7);
    pb::fb::DeviceFeedbackData device;
    device.device = 9;
    for (int i = 0; i < 20; ++i)
        device.params.push_back(records.Record(i % 3));
    // The index of the last of the twenty parameters, not their count.
    device.lastParam = 19;
    pb::fb::LivePacketStreamWriter writer;
    writer.AddDevice(1, device);
    testsupport::DatagramSink sink;
    int numParams = 0, paramSize = 0, totalSize = 0, numPackets = 0;
    writer.Emit(sink, numParams, paramSize, totalSize, numPackets);
    // The body is taken from the first datagram alone, so all twenty parameters have to fit into
    // it.
    ASSERT_EQ(sink.Datagrams().size(), 1u);
    Bytes const body(sink.Datagrams()[0].begin() + 16, sink.Datagrams()[0].end());
    ASSERT_EQ(body[0], 1);

    std::vector<ParamFeedbackDataHolder> expected;
    // Unpack takes the form byte before it calls the decoder, so the test's own reader starts one
    // byte in as well.
    testsupport::ByteStream in(Bytes(body.begin() + 1, body.end()));
    ASSERT_TRUE(pb::fb::LivePacketStreamReader().DecodePacket(in, expected));
    ASSERT_EQ(expected.size(), 20u);
    std::vector<std::string> lines{"begin"};
    for (ParamFeedbackDataHolder const& holder : expected)
        lines.push_back("record " + std::to_string(holder.device) + " " + std::to_string(holder.data.value));
    lines.push_back("end");

    Callbacks(&Begin, &OnRecord, &End);
    Unpack(body);
    EXPECT_EQ(Told(), lines);
    ClearTold();
    Callbacks(&Begin, nullptr, &End);
    // This stream belongs to the test, unlike the one inside the fixture's Unpack, so what is left
    // in it can be measured afterwards.
    testsupport::ByteStream untouched(body);
    m_pipe.Unpack(untouched, &Begin, nullptr, &End);
    EXPECT_EQ(Told(), (std::vector<std::string>{"begin", "end"}));
    // One byte is gone, the form byte: without a record callback the packed reader returns before
    // decoding.
    EXPECT_EQ(untouched.isize(), static_cast<std::int32_t>(body.size() - 1)) << "read no further";
}

// Cut, empty and throwing messages end with the end callback; their
// Warnings come at most once a second, with the count of those not told.
TEST_F(LiveDataPipeTest, ABadMessageStillEndsAndWarnsAtMostOnceASecond)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ScopedNoFloodControl unlimited;
    testsupport::ByteStream one;
    ParamFeedbackData record = Param(10);
    // Neither the 0 after the record nor the end mark follows. The first record is handed on, and
    // the attempt to read the next one fails.
    one << std::uint8_t(0) << std::uint16_t(3) << record;
    Bytes const cut = one.Bytes();
    Callbacks(&Begin, &OnRecord, &End);
    Unpack(cut);
    EXPECT_EQ(Told(), (std::vector<std::string>{"begin", "record 3 10", "end"})) << "cut after its first record";
    ClearTold();
    // The first body has no form byte, and the second has one byte of the two-byte device number.
    // The clock has not moved since the first warning, so both are only counted.
    Unpack({});
    Unpack({0x00, 0x00});
    EXPECT_EQ(Told(), (std::vector<std::string>{"begin", "end", "begin", "end"}));
    // Exactly the interval is enough: 1000 is not less than 1000, so the next bad message is
    // logged.
    m_clock.Advance(LiveDataPipe::WarningIntervalMs);
    ClearTold();
    Callbacks(&Begin, &Throwing, &End);
    Unpack(cut);
    EXPECT_EQ(Told(), (std::vector<std::string>{"begin", "end"}));
    std::vector<std::string> warnings;
    for (testsupport::LogRecord const& r : log->Records())
        if (r.severity == Os::Log::Warning && r.context == "PB.Feedback.LiveData")
            warnings.push_back(r.text);
    // Four bad messages give two warnings. The first has nothing before it, and the second reports
    // the two that were held back.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Live data message cut in a record dropped; 0 more since the last warning",
                            "Live data message unreadable dropped; 2 more since the last warning",
                        }));
}

// Without a record callback the plain form is still read to its end mark, which leaves the stream
// empty, whereas the packed form is left after its form byte.
TEST_F(LiveDataPipeTest, WithoutCallbacksTheRecordsAreReadAndNothingIsCalled)
{
    testsupport::ByteStream body;
    ParamFeedbackData record = Param(10);
    body << std::uint8_t(0) << std::uint16_t(3) << record << std::uint16_t(0) << std::uint16_t(0xFFFF);
    testsupport::ByteStream stream(body.Bytes());
    m_pipe.Unpack(stream, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Told().empty());
    EXPECT_EQ(stream.isize(), 0);
}

constexpr std::uint16_t LivePort = 6730;
Gut::Guid const EngineGuid(19, 4, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0, 0x1b, 0x21, 19, 4, 1}));

// The pipe joins the live group on the LAN and hands a datagram sent there
// to its callbacks; the stimulus is one play message to the play group.
TEST(LiveDataPipeLanTest, ThePipeListensOnTheLiveGroupAndStimulatesTheEngines)
{
    if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << error;
    // Has to come before Create, which takes the multicast base and the port from the framework.
    ASSERT_TRUE(ZubNet::Get()->Initialize(LivePort));
    testsupport::ScopedLogRecorder log;
    ClearTold();
    Net::Address const liveGroup(ZubNet::Framework::MulticastBase(LivePort) + LiveDataPipe::GroupOffset, LivePort);
    // Joined before the stimulus is sent, because multicast datagrams are not kept for a socket
    // that joins later.
    testsupport::GroupSocket engines(ZubNet::Framework::MulticastBase(LivePort) + PlayMessage::GroupOffset, LivePort);
    LiveDataPipe* const pipe = LiveDataPipe::Get();
    EXPECT_EQ(pipe, LiveDataPipe::Get());
    pipe->Create(&Begin, &OnRecord, &End);
    EXPECT_EQ(log->Count(Os::Log::Information, "Live data pipe created"), 1u);
    EXPECT_EQ(pipe->GetAddress(), liveGroup);
    EXPECT_TRUE(pipe->IsRegistered());
    testsupport::FakePeer engine(EngineGuid, 0x7F000002, LivePort);
    // Done before sending, so that the framework already knows the engine when its message
    // arrives.
    ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), engine));
    testsupport::ByteStream message;
    // The LAN header goes in front of the body here, since this message takes the whole way
    // through the framework and not just Unpack.
    ZubNet::Message::operator<<(message, ZubNet::Message::Header(LiveDataPipe::MessageType, EngineGuid));
    ParamFeedbackData record = Param(10);
    message << std::uint8_t(0) << std::uint16_t(3) << record << std::uint16_t(0) << std::uint16_t(0xFFFF);
    engine.SendTo(message.Bytes(), liveGroup);
    // The callbacks run on the receiving thread, so the test waits until begin, one record and end
    // have all been told before it compares them.
    EXPECT_TRUE(testsupport::Eventually([] { return Told().size() >= 3; }, 5000, 5));
    EXPECT_EQ(Told(), (std::vector<std::string>{"begin", "record 3 10", "end"}));

    EXPECT_TRUE(LiveDataPipe::Stim());
    // Asks for two messages although one is expected, so that a second stimulus would show in the
    // count.
    std::vector<Bytes> const sent = engines.Take(PlayMessage::MessageType, 2, 500);
    ASSERT_EQ(sent.size(), 1u);
    // The message proper starts after the 16 bytes of the LAN header.
    testsupport::ByteStream in(Bytes(sent[0].begin() + 16, sent[0].end()));
    std::unique_ptr<PlayMessage> const stim(static_cast<PlayMessage*>(xtti::load_object(in, PlayMessage::TypeCode)));
    ASSERT_NE(stim, nullptr);
    // Written as a number and not as StimCommand, so a change of the constant fails here.
    EXPECT_EQ(stim->command, 25u);
    EXPECT_FALSE(stim->playsetId.IsValid());

    // The pipe is a static that outlives the test, so it leaves the group and drops the test's
    // callbacks while the framework is still up.
    pipe->Shutdown();
    EXPECT_FALSE(pipe->IsRegistered());
    EXPECT_FALSE(pipe->GetAddress().IsValid());
    ZubNet::Get()->Shutdown();
}

} // namespace livedatatest
