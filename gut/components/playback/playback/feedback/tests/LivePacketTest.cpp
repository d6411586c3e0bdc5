// The bit-packed live feedback datagram: its writer's bytes and counters,
// its reader's outcomes, and the two together over random rigs.

#include "playback/playback/feedback/FBCompressor.h"
#include "playback/playback/feedback/FBDecompressor.h"

#include "system/qorlib/bit_stream.h"
#include "testsupport/playback/DatagramSink.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using pb::fb::DeviceFeedbackData;
using pb::fb::LivePacketStreamReader;
using pb::fb::LivePacketStreamWriter;
using pb::fb::LiveStreamOutState;
using pb::fb::ParamFeedbackData;
using pb::fb::ParamFeedbackDataHolder;
using Bytes = std::vector<std::uint8_t>;

// The 18 byte-aligned bytes of a datagram with this packet number.
Bytes Head(std::uint8_t packet)
{
    testsupport::ByteStream out;
    // The message header takes 16 bytes, the type and the sender. The format byte follows at
    // offset 16 and the packet number at 17, which is why the decoding helpers skip 17 bytes.
    out << ZubNet::Message::Header(0xA002) << std::uint8_t(1) << packet;
    return out.Bytes();
}

// Bits in sending order, packed from each byte's least significant bit.
class BitString {
public:
    // Appends the low `width` bits, lowest first: the value 4 in 3 bits becomes "001". Returning
    // the object lets a test write a datagram as one chain.
    BitString& F(std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            m_bits.push_back((value >> i) & 1 ? '1' : '0');
        return *this;
    }
    // F(0, 0) adds no bits; the comma expression then appends the zeros and yields the object for
    // chaining.
    BitString& Zeros(int count) { return F(0, 0), m_bits.append(std::size_t(count), '0'), *this; }
    BitString& Header(unsigned int numParams, unsigned int first, unsigned int devices)
    {
        F(0, 2);
        // Six bits of numParams at a time, lowest group first, each followed by a bit that says
        // whether another group comes. A value of 0 still takes one group. The device count is
        // stored less one, so 1 to 64 fit in 6 bits.
        for (;;) {
            F(numParams & 63, 6);
            numParams >>= 6;
            F(numParams ? 1 : 0, 1);
            if (!numParams)
                return F(first, 16).F(devices - 1, 6);
        }
    }
    // A full field set of zeros with this many effects.
    BitString& ZeroFields(unsigned int effects) { return Zeros(368).F(effects, 3); }
    Bytes Packed() const
    {
        // Rounds up to whole bytes, leaving the unused high bits of the last byte at zero: 36 bits
        // become 5 bytes with 4 bits of padding.
        Bytes bytes((m_bits.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < m_bits.size(); ++i)
            if (m_bits[i] == '1')
                bytes[i / 8] = std::uint8_t(bytes[i / 8] | (1u << (i % 8)));
        return bytes;
    }
    std::string const& Text() const { return m_bits; }

private:
    std::string m_bits;
};

// The inverse of BitString::Packed, padding included, starting at byte `from`: 0x04 gives
// "00100000".
std::string BitsOf(Bytes const& bytes, std::size_t from)
{
    std::string bits;
    for (std::size_t i = from; i < bytes.size(); ++i)
        for (int b = 0; b < 8; ++b)
            bits.push_back((bytes[i] >> b) & 1 ? '1' : '0');
    return bits;
}

// What one decode left behind. The holders may be filled even when `complete` is false, since
// records read before a fault are kept.
struct Decoded {
    bool complete = false;
    std::vector<ParamFeedbackDataHolder> holders;
};

// A datagram as the consoles' receiver hands it on: after its type, sender
// and format byte.
Decoded Decode(Bytes const& datagram)
{
    testsupport::ByteStream in(Bytes(datagram.begin() + 17, datagram.end()));
    Decoded d;
    LivePacketStreamReader reader;
    d.complete = reader.DecodePacket(in, d.holders);
    return d;
}

// The four totals in the order in which Emit takes them. They start at zero, so a default object
// stands for a send that put out nothing.
struct Counters {
    // Counts absent slots as well as records: the minimal datagram carries no record and still
    // counts 1.
    int numParams = 0;
    int paramSize = 0;
    // Bytes of whole datagrams, heads included.
    int totalSize = 0;
    int numPackets = 0;
    bool operator==(Counters const&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Counters.
void PrintTo(Counters const& c, std::ostream* out)
{
    *out << "(" << c.numParams << ", " << c.paramSize << ", " << c.totalSize << ", " << c.numPackets << ")";
}

// A device whose records are all defaults, without change flags, so that each goes out as an
// absent slot. `params` must be at least 1, because lastParam is inclusive and unsigned.
DeviceFeedbackData Device(std::uint16_t number, std::uint32_t params)
{
    DeviceFeedbackData d;
    d.device = number;
    d.params.resize(params);
    d.firstParam = 0;
    d.lastParam = params - 1;
    return d;
}

// Starts each send from fresh counters, so the result covers this send alone.
Counters Emit(LivePacketStreamWriter& writer, qor::ostream& stream)
{
    Counters c;
    writer.Emit(stream, c.numParams, c.paramSize, c.totalSize, c.numPackets);
    return c;
}

TEST(LivePacketTest, TheMinimalDatagram)
{
    DeviceFeedbackData device = Device(5, 1);
    LivePacketStreamWriter writer;
    writer.AddDevice(1, device);
    testsupport::DatagramSink sink;
    // The packet number is shared by the whole process and earlier tests have moved it, so the
    // test reads it instead of assuming a value.
    std::uint8_t const packet = LiveStreamOutState::M_packetId.load();
    Counters const counters = Emit(writer, sink);
    ASSERT_EQ(sink.Datagrams().size(), 1u);
    Bytes expected = Head(packet);
    // The header is 31 bits: 2 of zero, 1 in 6 bits, a clear continuation bit, 5 in 16 bits and 0
    // in 6. The absent slot adds 1 in 2 bits and a zero bit, the end item 2 in 2 bits. That makes
    // 36 bits. The lone one of numParams is bit 2, hence 0x04, and the device's ones are bits 9
    // and 11, hence 0x0A.
    expected.insert(expected.end(), {0x04, 0x0A, 0x00, 0x80, 0x08});
    EXPECT_EQ(sink.Datagrams()[0], expected);
    EXPECT_EQ(sink.Datagrams()[0].size(), 23u);
    EXPECT_EQ(counters, (Counters{1, 0, 23, 1}));
    // One datagram moves the number by one; the cast makes 255 go on to 0.
    EXPECT_EQ(LiveStreamOutState::M_packetId.load(), std::uint8_t(packet + 1));
    Decoded const d = Decode(sink.Datagrams()[0]);
    EXPECT_TRUE(d.complete);
    EXPECT_TRUE(d.holders.empty());
}

TEST(LivePacketTest, AnEmptyWriterSendsNothing)
{
    testsupport::DatagramSink sink;
    std::uint8_t const packet = LiveStreamOutState::M_packetId.load();
    LivePacketStreamWriter writer;
    EXPECT_EQ(Emit(writer, sink), Counters{});
    // Devices whose ranges hold no parameter number send nothing either.
    DeviceFeedbackData inverted = Device(3, 1);
    // First 1 and last 0 is an empty range, though the device does have a record and is filed.
    inverted.firstParam = 1;
    inverted.lastParam = 0;
    writer.AddDevice(4, inverted);
    EXPECT_EQ(Emit(writer, sink), Counters{});
    // The counters alone could hide an empty commit, so the sink's count and the packet number are
    // checked too.
    EXPECT_EQ(sink.Commits(), 0u);
    EXPECT_EQ(LiveStreamOutState::M_packetId.load(), packet);
}

// numParams 100 in its continuation-bit code, least significant group first.
TEST(LivePacketTest, TheC7CodeOf100)
{
    DeviceFeedbackData device = Device(0, 100);
    LivePacketStreamWriter writer;
    writer.AddDevice(1, device);
    testsupport::DatagramSink sink;
    Emit(writer, sink);
    ASSERT_EQ(sink.Datagrams().size(), 1u);
    // Byte 18 is the first after the head. The leading "00" marks a header; 100 is 36 + 1 * 64, so
    // the low group is 36 with its continuation bit set and the next is 1 with the bit clear.
    std::string const bits = BitsOf(sink.Datagrams()[0], 18);
    EXPECT_EQ(bits.substr(0, 16), "00"
                                  "001001"
                                  "1"
                                  "100000"
                                  "0");
    // Two groups of 7 bits each, continuation bits included.
    EXPECT_EQ(qor::bit_ostream::enc_unumbits(100, 7), 14);
}

// Each case: the bits after the packet number, whether the datagram is
// whole, the devices of the holders handed out, and the line that says why.
TEST(LivePacketTest, ReaderOutcomes)
{
    struct Case {
        char const* name;
        // Every item opens with 2 bits: 0 a header, 1 a slot, 2 the end, 3 invalid. A slot then
        // has a presence bit and, when present, 2 bits of mode and 4 bits of slot number. Mode 1
        // carries a full field set and fills the slot; mode 3 repeats what the slot holds.
        BitString bits;
        // Whole means an end item with no more than padding behind it: the 6 bits that fill the
        // byte pass, 14 bits left over do not.
        bool complete;
        // Devices count up from the header's first and start again after its last. With two
        // devices from 7, an absent slot for 7 is followed by records for 8 and then 7 again.
        std::vector<std::uint16_t> devices;
        std::string line;
    };
    // Sizes matter in several cases. Without an end item, the header and three absent slots make
    // exactly 40 bits, so no padding can be taken for an item. The truncated header packs into 24
    // bits, which leaves 22 after the preamble where at least 29 are needed. Six full groups of
    // numParams hold 36 bits; seven groups are refused even though their value is just 1. The 22
    // zeros after them complete the header, so the refusal can't come from a shortage of bits.
    std::vector<Case> const cases = {
        {"no bits at all", BitString(), false, {}, "Packet ID 7 not successfully decoded, error code 0"},
        {"the end item and padding", BitString().F(2, 2), true, {}, "Packet ID 7 decode complete"},
        {"8 bits left after the end",
         BitString().F(2, 2).Zeros(14),
         false,
         {},
         "Packet ID 7 not completely decoded, 14 bits remaining"},
        {"no end item",
         BitString().Header(1, 5, 1).F(1, 2).F(0, 1).F(1, 2).F(0, 1).F(1, 2).F(0, 1),
         false,
         {},
         "Packet ID 7 not successfully decoded, error code 0"},
        {"a preamble of 3", BitString().F(3, 2), false, {}, "Error reading packet ID 7: invalid preamble 3"},
        {"a slot before any header",
         BitString().F(1, 2).F(0, 1).F(2, 2),
         false,
         {},
         "Packet ID 7 not successfully decoded, error code -2"},
        {"a truncated header",
         BitString().F(0, 2).Zeros(20),
         false,
         {},
         "Error reading packet ID 7: bitstream underflow, expecting a minimum of 29 bits, bitstream contains 22 "
         "bits"},
        {"a truncated record",
         BitString().Header(1, 5, 1).F(1, 2).F(1, 1).F(1, 2).F(0, 4).Zeros(100),
         false,
         {},
         "Packet ID 7 not successfully decoded, error code -2"},
        {"an effect count of 5",
         BitString().Header(1, 5, 1).F(1, 2).F(1, 1).F(1, 2).F(0, 4).ZeroFields(5),
         false,
         {},
         "Effects count of 5 exceeds maximum of 4"},
        {"equal records on two devices",
         BitString().Header(1, 7, 2).F(1, 2).F(1, 1).F(1, 2).F(3, 4).ZeroFields(0).F(1, 2).F(1, 1).F(3, 2).F(3, 4).F(2,
                                                                                                                     2),
         true,
         {7, 8},
         "Packet ID 7 decode complete"},
        {"absent, present, present from device 7",
         BitString().Header(1, 7, 2).F(1, 2).F(0, 1).F(1, 2).F(1, 1).F(3, 2).F(0, 4).F(1, 2).F(1, 1).F(3, 2).F(0, 4).F(
             2, 2),
         true,
         {8, 7},
         "Packet ID 7 decode complete"},
        {"a kept record before a fault",
         BitString().Header(1, 9, 1).F(1, 2).F(1, 1).F(3, 2).F(0, 4).F(3, 2),
         false,
         {9},
         "Error reading packet ID 7: invalid preamble 3"},
        {"numParams beyond 32 bits",
         BitString()
             .F(0, 2)
             .F(63, 6)
             .F(1, 1)
             .F(63, 6)
             .F(1, 1)
             .F(63, 6)
             .F(1, 1)
             .F(63, 6)
             .F(1, 1)
             .F(63, 6)
             .F(1, 1)
             .F(63, 6)
             .F(0, 1)
             .Zeros(22),
         false,
         {},
         "Error reading packet ID 7: numParams exceeds 32 bits"},
        {"seven c7 groups",
         BitString()
             .F(0, 2)
             .F(1, 6)
             .F(1, 1)
             .F(0, 6)
             .F(1, 1)
             .F(0, 6)
             .F(1, 1)
             .F(0, 6)
             .F(1, 1)
             .F(0, 6)
             .F(1, 1)
             .F(0, 6)
             .F(1, 1)
             .F(0, 6)
             .F(0, 1)
             .Zeros(22),
         false,
         {},
         "Error reading packet ID 7: numParams exceeds 32 bits"},
    };
    testsupport::ScopedNoFloodControl unflooded;
    testsupport::ScopedLogRecorder log("LivePacketTest");
    ASSERT_TRUE(log.IsRegistered());
    pb::fb::LivePacketStreamReaderLogContext();
    // Whole datagrams are recognised by a log line too, so the reader's context logs at all levels
    // here.
    testsupport::ScopedLogMask debug("PB.Feedback.LivePacketStreamReader", Os::Log::All);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same line, so one left over from the case before could satisfy
        // the next.
        log->Clear();
        // The reader's input starts with the packet number, which is the 7 in the expected lines.
        Bytes body{7};
        Bytes const packed = c.bits.Packed();
        body.insert(body.end(), packed.begin(), packed.end());
        testsupport::ByteStream in(body);
        std::vector<ParamFeedbackDataHolder> out;
        LivePacketStreamReader reader;
        EXPECT_EQ(reader.DecodePacket(in, out), c.complete);
        std::vector<std::uint16_t> devices;
        for (ParamFeedbackDataHolder const& h : out) {
            devices.push_back(h.device);
            // The bits above hold no change flags: the reader sets all ten on each record it hands
            // out.
            EXPECT_EQ(h.data.changeFlags, 0x3FF);
            EXPECT_EQ(h.word, 0u);
        }
        EXPECT_EQ(devices, c.devices);
        std::vector<std::string> const lines = log->Texts();
        // The line may stand anywhere among those logged, as the reader can log more than one for
        // a datagram.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ::testing::PrintToString(lines);
    }
}

// A mode 3 record of a slot no record filled is the default record; a
// record of zeros decodes to zeros.
TEST(LivePacketTest, SlotsStartAtTheirDefaults)
{
    Bytes body{1};
    // Device 1 repeats slot 4, which nothing has filled; device 2 brings a full set of zeros into
    // slot 0. The defaults are not all zero, so the two results can be told apart.
    Bytes const packed = BitString()
                             .Header(1, 1, 2)
                             .F(1, 2)
                             .F(1, 1)
                             .F(3, 2)
                             .F(4, 4)
                             .F(1, 2)
                             .F(1, 1)
                             .F(1, 2)
                             .F(0, 4)
                             .ZeroFields(0)
                             .F(2, 2)
                             .Packed();
    body.insert(body.end(), packed.begin(), packed.end());
    testsupport::ByteStream in(body);
    std::vector<ParamFeedbackDataHolder> out;
    ASSERT_TRUE(LivePacketStreamReader().DecodePacket(in, out));
    ASSERT_EQ(out.size(), 2u);
    ParamFeedbackData defaults;
    // The flags are set to match those the reader gives a decoded record.
    defaults.changeFlags = 0x3FF;
    EXPECT_TRUE(testsupport::SameCarriedFields(out[0].data, defaults));
    // 0xFFFF is the default funcId, where the record of zeros below has 0.
    EXPECT_EQ(out[0].data.funcId, 0xFFFF);
    EXPECT_FALSE(out[0].data.playsetId.IsValid());
    EXPECT_EQ(out[1].data.funcId, 0);
    EXPECT_EQ(out[1].data.playsetId.Serial(), 0u);
    EXPECT_EQ(out[1].device, 2);
}

// 16.16 fixed point: truncated toward zero in 64 bits, the low 32 kept.
TEST(LivePacketTest, FixedPointMetrics)
{
    struct Case {
        float value;
        std::uint32_t bits;
        float back;
    };
    // -1.5 * 65536 is -98304, or 0xFFFE8000. Half a unit, 1/131072, becomes 0 from either side.
    // 40000 needs the sign bit, so it reads back as 40000 - 65536 = -25536. 1e30 is beyond 64 bits
    // and gives all ones, the low half of the largest signed 64-bit value; NaN gives 0.
    Case const cases[] = {
        {-1.5f, 0xFFFE8000u, -1.5f},
        {1.5f, 0x00018000u, 1.5f},
        {0.0f, 0, 0.0f},
        {-0.0f, 0, 0.0f},
        {1.0f / 131072, 0, 0.0f},
        {-1.0f / 131072, 0, 0.0f},
        {40000.0f, 0x9C400000u, -25536.0f},
        {32767.5f, 0x7FFF8000u, 32767.5f},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0.0f},
        {1e30f, 0xFFFFFFFFu, -1.0f / 65536},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pb::fb::live::ToFixed(c.value), c.bits);
        // Exact comparison of floats is right here, since each expected value is a multiple of
        // 1/65536 that a float holds exactly.
        EXPECT_EQ(pb::fb::live::FromFixed(c.bits), c.back);
    }
}

// A rig of `devices` devices of one type from device 1, every parameter
// changed, `effects` effects each.
struct Rig {
    Rig(unsigned int count, unsigned int params, std::uint32_t seed, unsigned int maxEffects = 4)
    {
        // The seed alone decides the records, so a failing seed can be run again by itself.
        testsupport::FeedbackRecords records(seed);
        devices.reserve(count);
        for (unsigned int d = 0; d < count; ++d) {
            devices.push_back(Device(std::uint16_t(d + 1), params));
            for (ParamFeedbackData& p : devices.back().params)
                p = records.Record(records.Pick(maxEffects + 1));
        }
        // Taken before anything is sent, because a send clears the flags in `devices`. Tests
        // compare against this copy and restore the rig from it.
        sent = devices;
        // The writer keeps pointers to the devices, so they are filed only once the vector is
        // complete and its elements no longer move.
        for (DeviceFeedbackData& d : devices)
            writer.AddDevice(1, d);
    }
    std::vector<DeviceFeedbackData> devices;
    std::vector<DeviceFeedbackData> sent;
    // Points into `devices` of this same object: a copied Rig would have a writer that still
    // refers to the original's devices.
    LivePacketStreamWriter writer;
};

// Every record the writer sends reads back as it was, whatever the mix of
// modes, slots and datagrams; each datagram fits and carries something.
TEST(LivePacketTest, RandomRigsReadBackWhole)
{
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // Seed 1 gives 18 devices with 2 parameters, seed 11 gives 188 with 5. Some rigs therefore
        // fit in one block of 64 and others take up to three.
        Rig rig(1 + seed * 17 % 200, 1 + seed % 7, seed);
        testsupport::DatagramSink sink;
        Counters const c = Emit(rig.writer, sink);
        ASSERT_FALSE(sink.Datagrams().empty());
        EXPECT_EQ(c.numPackets, int(sink.Datagrams().size()));
        std::vector<ParamFeedbackDataHolder> all;
        int total = 0;
        for (Bytes const& datagram : sink.Datagrams()) {
            EXPECT_LE(datagram.size(), 1472u);
            // A head and an end item alone would be 18 bytes and 2 bits, that is 19 bytes.
            EXPECT_GT(datagram.size(), 19u);
            total += int(datagram.size());
            Decoded const d = Decode(datagram);
            EXPECT_TRUE(d.complete);
            // Each datagram is decoded by a reader of its own, so this also shows that none
            // depends on slots filled by an earlier one.
            all.insert(all.end(), d.holders.begin(), d.holders.end());
        }
        EXPECT_EQ(c.totalSize, total);
        std::size_t at = 0;
        std::size_t const params = rig.devices[0].params.size();
        ASSERT_EQ(all.size(), rig.devices.size() * params);
        // Blocks of 64 consecutive devices, each parameter by parameter.
        for (std::size_t block = 0; block < rig.sent.size(); block += 64)
            for (std::size_t p = 0; p < params; ++p)
                for (std::size_t k = block; k < std::min(block + 64, rig.sent.size()); ++k) {
                    DeviceFeedbackData const& d = rig.sent[k];
                    EXPECT_EQ(all[at].device, d.device);
                    EXPECT_TRUE(testsupport::SameCarriedFields(all[at].data, d.params[p]))
                        << "device " << d.device << " parameter " << p;
                    ++at;
                }
        // All the records of these rigs are changed, so here the count of slots equals the count
        // of records.
        EXPECT_EQ(c.numParams, int(all.size()));
        for (DeviceFeedbackData const& d : rig.devices)
            for (ParamFeedbackData const& p : d.params)
                EXPECT_EQ(p.changeFlags, 0) << "each change goes out once";
    }
}

// A datagram the stream did not send gives its records their flags back
// and counts nothing, while the datagrams that left count as before.
TEST(LivePacketTest, AFailedSendKeepsItsRecordsChanged)
{
    Rig rig(40, 3, 77);
    testsupport::DatagramSink sink;
    sink.FailCommits(true);
    std::uint8_t const packet = LiveStreamOutState::M_packetId.load();
    EXPECT_EQ(Emit(rig.writer, sink), Counters{});
    // Failed commits are counted too; two or more show that the writer goes on to the next
    // datagram after one has failed.
    EXPECT_GE(sink.Commits(), 2u);
    // A failed datagram gives up no number, so receivers see no gap.
    EXPECT_EQ(LiveStreamOutState::M_packetId.load(), packet);
    for (std::size_t d = 0; d < rig.devices.size(); ++d)
        for (std::size_t p = 0; p < rig.devices[d].params.size(); ++p)
            EXPECT_EQ(rig.devices[d].params[p].changeFlags, rig.sent[d].params[p].changeFlags);
    sink.FailCommits(false);
    // The devices are not filed again: the writer still holds them after a send, and the flags it
    // put back are enough to send all 40 * 3 records.
    Counters const c = Emit(rig.writer, sink);
    EXPECT_EQ(c.numParams, 120);
    EXPECT_EQ(c.numPackets, int(sink.Datagrams().size()));
}

// The engine keeps its writer from frame to frame: once warm, a frame that
// files its devices again and sends them allocates nothing.
TEST(LivePacketTest, AWarmSendAllocatesNothing)
{
    // Without the counter installed a count of zero would prove nothing.
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    Rig rig(200, 5, 3);
    testsupport::DatagramSink sink;
    // The sink does not store the datagrams, as its own allocations would be counted with the
    // writer's.
    sink.Keep(false);
    // The first send lets the writer grow its storage to the size this rig needs.
    Emit(rig.writer, sink);
    // Sets the change flags again, outside the counted part because copying a vector may allocate.
    rig.devices = rig.sent;
    std::size_t allocations = 0;
    Counters c;
    {
        testsupport::AllocationCounter counter;
        // The devices are dropped, but the storage for them has to stay for the count to remain
        // zero.
        rig.writer.Reset();
        for (DeviceFeedbackData& d : rig.devices)
            rig.writer.AddDevice(1, d);
        c = Emit(rig.writer, sink);
        // Read before the scope ends, and checked after it, so that the test's own assertions are
        // not counted.
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0u);
    // 200 * 5 records show that the counted frame really sent its data.
    EXPECT_EQ(c.numParams, 1000);
}

} // namespace

namespace {

// Engines on threads of their own send at once while another thread reads
// the packet number and the totals they publish: the number moves by one
// for every datagram any of them sent.
TEST(LivePacketTest, EnginesOnTheirOwnThreadsShareThePacketNumber)
{
    constexpr int Engines = 2;
    constexpr int Sends = 40;
    std::atomic<int> datagrams{0};
    std::atomic<int> running{Engines};
    std::uint8_t const before = LiveStreamOutState::M_packetId.load();
    std::vector<std::thread> engines;
    for (int e = 0; e < Engines; ++e)
        engines.emplace_back([&, e] {
            // Each thread has its own rig, writer and sink; the packet number and the two atomics
            // are all they share.
            Rig rig(30, 4, 100 + e, 1);
            testsupport::DatagramSink sink;
            sink.Keep(false);
            for (int s = 0; s < Sends; ++s) {
                // Both vectors have the same size, so the elements are assigned in place and the
                // pointers in the writer stay valid without filing the devices again.
                rig.devices = rig.sent;
                Counters const c = Emit(rig.writer, sink);
                datagrams.fetch_add(c.numPackets);
            }
            // Comes after the thread's last send, so the monitor polls until each engine is done.
            running.fetch_sub(1);
        });
    // The monitor's reads are what a race detector checks.
    unsigned int changes = 0;
    int published = 0;
    std::uint8_t last = before;
    // The limit on polls ends the loop even if an engine hangs or runs very slowly.
    for (int polls = 0; running.load() > 0 && polls < 1000000; ++polls) {
        std::uint8_t const now = LiveStreamOutState::M_packetId.load();
        // Counts the changes that were noticed, not the datagrams: several numbers may pass
        // between two polls.
        changes += now != last;
        last = now;
        published = std::max(published, datagrams.load());
        std::this_thread::yield();
    }
    // The totals are final only after the joins, so the comparisons come after them.
    for (std::thread& engine : engines)
        engine.join();
    // More datagrams than sends means that at least one send needed several, so numbers are taken
    // in the middle of a send as well.
    EXPECT_GT(datagrams.load(), Engines * Sends);
    EXPECT_LE(published, datagrams.load());
    // The total is compared modulo 256, like the number itself.
    EXPECT_EQ(LiveStreamOutState::M_packetId.load(), std::uint8_t(before + datagrams.load()));
    // Depends on how the threads were scheduled, so it is recorded and not asserted.
    RecordProperty("packetNumberChangesSeen", static_cast<int>(changes));
}

} // namespace

namespace {

// The space of a datagram in bits and in bytes: 1,472 bytes less the head
// and, for the bits, the end item; a datagram holding only its head is
// never sent.
TEST(LivePacketTest, SpaceAccounting)
{
    testsupport::DatagramSink sink;
    int a = 0, b = 0, c = 0, n = 0;
    {
        // The inner scope ends the state's life before the last checks, because its destruction
        // sends whatever is still pending.
        LiveStreamOutState state(sink, a, b, c, n);
        // 1,472 * 8 bits less 2 for the end item is 11,774; the 18-byte head takes 144 of them.
        EXPECT_EQ(state.SpaceBits(), 11774 - 144);
        EXPECT_EQ(state.Space(), 1472 - 18);
        EXPECT_FALSE(state.NeedFlush());
        EXPECT_FALSE(state.CheckFlush(2000)) << "nothing to send";
        state.ParamBlock(0, 1);
        // False: the slot fitted and no datagram was ended.
        EXPECT_FALSE(state.EmitNullParam(5, 1));
        // A 31-bit header and a 3-bit absent slot.
        EXPECT_EQ(state.SpaceBits(), 11774 - 144 - 34);
        // In bytes the end item counts as well: 34 + 2 bits round up to 5 bytes.
        EXPECT_EQ(state.Space(), 1472 - 18 - 5);
        EXPECT_TRUE(state.NeedFlush());
        // 1,449 bytes are exactly what is left, so they still fit; one more makes the datagram go
        // out.
        EXPECT_FALSE(state.CheckFlush(1449));
        EXPECT_TRUE(state.CheckFlush(1450));
        EXPECT_EQ(sink.Datagrams().size(), 1u);
        EXPECT_EQ(state.Space(), 1472 - 18);
    }
    EXPECT_EQ(sink.Datagrams().size(), 1u) << "the fresh datagram held nothing";
    EXPECT_EQ(n, 1);
}

// What a run of records, one a device from device 1, sends: its datagrams
// and counters, with the last search's plans reused or every record planned
// from its own search.
struct Sent {
    std::vector<Bytes> datagrams;
    Counters counters;
};

// Takes the records by value, because emitting clears their change flags and the same case is sent
// twice.
Sent SendRun(std::vector<ParamFeedbackData> records, bool reusePlans)
{
    testsupport::DatagramSink sink;
    Sent sent;
    // Both sends number their datagrams alike.
    LiveStreamOutState::M_packetId.store(0);
    {
        Counters& c = sent.counters;
        // Nothing flushes explicitly, so the last datagram leaves when this state is destroyed;
        // the sink is read only after the scope.
        LiveStreamOutState state(sink, c.numParams, c.paramSize, c.totalSize, c.numPackets);
        state.ReusePlans(reusePlans);
        state.ParamBlock(0, 1);
        for (std::size_t i = 0; i < records.size(); ++i) {
            // A block holds at most 64 devices.
            if (i % 64 == 0)
                state.BlockStart();
            // The devices left in the block, this one included. At i = 65 of 70 records, 63 places
            // remain in the block but only 5 records, so it is 5.
            unsigned int const left = unsigned(std::min<std::size_t>(64 - i % 64, records.size() - i));
            // True starts a new block for the next record, in addition to the starts at each
            // multiple of 64.
            if (state.EmitParam(records[i], unsigned(i + 1), left))
                state.BlockStart();
        }
    }
    sent.datagrams = sink.Datagrams();
    return sent;
}

// A record that goes out as the last one's difference from the same slot
// is written from that one's plan; wherever the plan no longer holds (a
// field changes, a slot is stored, a word meets a slot's, a datagram ends)
// the record is planned afresh. Either way the bytes are the same.
TEST(LivePacketTest, ReusedPlansSendTheSameBytes)
{
    testsupport::FeedbackRecords source(5);
    ParamFeedbackData const plain = [&] {
        ParamFeedbackData r = source.Record(0);
        // The random flags are replaced by a single one, which is enough for the record to be
        // sent.
        r.changeFlags = 1;
        return r;
    }();
    ParamFeedbackData const withEffects = [&] {
        ParamFeedbackData r = source.Record(2);
        r.changeFlags = 1;
        return r;
    }();
    // Value and total only, as a frame of moving levels leaves them.
    auto const levels = [&](std::size_t count, std::uint16_t from) {
        std::vector<ParamFeedbackData> run(count, plain);
        for (std::size_t i = 0; i < count; ++i) {
            // In steps of 7 no two records of a run share a value, and even the 700-record run
            // ends at 4,894, well within 16 bits.
            run[i].value = std::uint16_t(from + 7 * i);
            run[i].totalVal = std::uint16_t(from + 7 * i + 3);
        }
        return run;
    };
    // Works on its own copy of the run and hands it back, so calls can be nested to change more
    // than one record.
    auto const with = [](std::vector<ParamFeedbackData> run, std::size_t at, auto change) {
        change(run[at]);
        return run;
    };
    struct Case {
        char const* name;
        std::vector<ParamFeedbackData> records;
        // How many datagrams the run must take, so that the boundary case really crosses
        // boundaries and the others stay within one.
        std::size_t datagrams;
    };
    Case const cases[] = {
        {"value only", levels(60, 100), 1},
        {"a field changes", with(levels(60, 100), 30, [](ParamFeedbackData& r) { r.feature ^= 1; }), 1},
        {"a guid changes",
         with(levels(60, 100), 30, [](ParamFeedbackData& r) { r.playsetId = cloud::Guid(r.playsetId.Node(), 9); }), 1},
        {"a record with effects stores a slot",
         with(levels(60, 100), 30,
              [&](ParamFeedbackData& r) {
                  // The whole record is replaced, so the run's value is saved and put back.
                  std::uint16_t const value = r.value;
                  r = withEffects;
                  r.value = value;
              }),
         1},
        // The first 16 records hold the slots.
        {"a value meets a slot's", with(levels(60, 100), 40, [](ParamFeedbackData& r) { r.value = 100 + 7 * 5; }), 1},
        {"the same record again",
         [&] {
             std::vector<ParamFeedbackData> run = levels(60, 100);
             // Records 41 to 44 become equal to record 40, five alike in a row.
             std::fill(run.begin() + 41, run.begin() + 45, run[40]);
             return run;
         }(),
         1},
        {"unchanged records between",
         with(with(levels(60, 100), 20, [](ParamFeedbackData& r) { r.changeFlags = 0; }), 21,
              [](ParamFeedbackData& r) { r.changeFlags = 0; }),
         1},
        {"datagram boundaries", levels(700, 1), 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Sent const general = SendRun(c.records, false);
        Sent const reused = SendRun(c.records, true);
        // Checked on the send without reuse, which serves as the reference for the other.
        EXPECT_EQ(general.datagrams.size(), c.datagrams);
        EXPECT_EQ(reused.counters, general.counters);
        ASSERT_EQ(reused.datagrams.size(), general.datagrams.size());
        for (std::size_t d = 0; d < general.datagrams.size(); ++d) {
            EXPECT_EQ(reused.datagrams[d], general.datagrams[d]) << "datagram " << d;
            // Equal bytes could still be equally wrong, so each datagram must also decode to its
            // end.
            EXPECT_TRUE(Decode(reused.datagrams[d]).complete);
        }
    }
}

// A device number filed again under its type replaces the earlier device;
// under another type it is another device.
TEST(LivePacketTest, AddDeviceFilesByTypeAndNumber)
{
    // Two separate objects with the same number, so the pointer check below can tell which of them
    // is filed.
    DeviceFeedbackData first = Device(7, 1);
    DeviceFeedbackData second = Device(7, 1);
    DeviceFeedbackData other = Device(3, 1);
    LivePacketStreamWriter writer;
    writer.AddDevice(9, first);
    writer.AddDevice(2, other);
    writer.AddDevice(9, second);
    writer.AddDevice(0xFFFFFFFF, other);
    auto const& devices = writer.Devices();
    // Four calls leave three entries, ordered by type and not by the order of filing.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].type, 2u);
    EXPECT_EQ(devices[1].type, 9u);
    EXPECT_EQ(devices[1].data, &second);
    // As a signed number this type would be -1 and come first.
    EXPECT_EQ(devices[2].type, 0xFFFFFFFFu) << "types compare unsigned";
    writer.Reset();
    EXPECT_TRUE(writer.Devices().empty());
}

} // namespace
