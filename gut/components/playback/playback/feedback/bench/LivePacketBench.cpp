// The live feedback writer on a rig of 200 devices of 50 parameters, half
// of them changed and one effect on a tenth, beside a packer written by hand
// that sends every changed record whole (no reference slots) from a plain
// buffer; the same send through the LAN's UDP stream to the group on
// loopback, beside the same encoding into memory with the finished
// datagrams handed to sendmmsg on a raw socket; and one full datagram decoded, beside a plain bit loop over the
// hand packer's datagram of whole records.

#include "playback/playback/feedback/FBCompressor.h"
#include "playback/playback/feedback/FBDecompressor.h"

#include "testsupport/playback/DatagramSink.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/system/NetNamespace.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using pb::fb::DeviceFeedbackData;
using pb::fb::ParamFeedbackData;
using Bytes = std::vector<std::uint8_t>;

// HandPack() takes the devices in blocks of 64, so 200 gives three full blocks and a last one of
// 8.
constexpr unsigned int Devices = 200;
constexpr unsigned int Params = 50;
constexpr std::uint16_t Port = 6688;

// HandPack() zeroes changeFlags as it packs, so the flags drawn at the start are kept apart and
// Mark() puts them back. Without that, a second pass would find nothing changed and time only
// empty slots.
struct Rig {
    Rig()
    {
        testsupport::FeedbackRecords records(2026);
        devices.resize(Devices);
        for (unsigned int d = 0; d < Devices; ++d) {
            devices[d].device = static_cast<std::uint16_t>(d + 1);
            devices[d].lastParam = Params - 1;
            for (unsigned int p = 0; p < Params; ++p) {
                ParamFeedbackData r = records.Record(records.Pick(10) == 0 ? 1 : 0);
                if (records.Pick(2) == 0)
                    r.changeFlags = 0;
                devices[d].params.push_back(r);
                // Saved after the draw above, so a cleared record has 0 here and Mark() leaves it
                // unchanged. Entries run by device, then parameter, and Mark() walks the same way
                // with one index: device 2, parameter 3, both from 0, is entry 2 * 50 + 3 = 103.
                flags.push_back(r.changeFlags);
            }
        }
    }
    // The engine marks its changes again for the next frame.
    void Mark()
    {
        std::size_t i = 0;
        for (DeviceFeedbackData& d : devices)
            for (ParamFeedbackData& p : d.params)
                p.changeFlags = flags[i++];
    }
    void File(pb::fb::LivePacketStreamWriter& writer)
    {
        writer.Reset();
        for (DeviceFeedbackData& d : devices)
            writer.AddDevice(1, d);
    }
    std::vector<DeviceFeedbackData> devices;
    std::vector<std::uint16_t> flags;
};

// Built on first use and then shared, so a pass begins with Mark() and does not rely on the flags
// an earlier benchmark left.
Rig& TheRig()
{
    static Rig rig;
    return rig;
}

// The hand-written packer: 64-bit accumulator into a plain buffer.
class Packer {
public:
    // Put() only ORs bits in, so the buffer has to be zero before a new datagram. Packing starts
    // at bit 144; the 18 bytes before it stay zero but count in Bytes().
    void Start()
    {
        std::memset(m_buffer, 0, sizeof m_buffer);
        m_bits = 8 * 18;
    }
    // Appends the low n bits of v, lowest first, up to the next byte boundary in each turn. Put(1,
    // 7) at bit 146 has at = 2, so take = 6 puts value bits 0 to 5 into bits 2 to 7 of byte 18;
    // the second turn puts bit 6 into bit 0 of byte 19. Room in the buffer is HandPack()'s
    // concern.
    void Put(std::uint64_t v, int n)
    {
        for (int i = 0; i < n;) {
            int const at = m_bits & 7;
            int const take = std::min(8 - at, n - i);
            m_buffer[m_bits >> 3] =
                static_cast<std::uint8_t>(m_buffer[m_bits >> 3] | (((v >> i) & ((1u << take) - 1)) << at));
            m_bits += take;
            i += take;
        }
    }
    int Bits() const { return m_bits; }
    std::size_t Bytes() const { return static_cast<std::size_t>((m_bits + 7) / 8); }
    std::uint8_t const* Data() const { return m_buffer; }

private:
    std::uint8_t m_buffer[1472];
    int m_bits = 0;
};

// 80 bits in all, the ten bytes that DecodeReference() reads back into playset or autoupdate.
void PutGuid(Packer& w, cloud::Guid const& g)
{
    for (unsigned int i = 0; i < 6; ++i)
        w.Put(g.Node()[i], 8);
    w.Put(g.Serial(), 32);
}

// Every changed record whole, in the writer's order of slots; returns the
// datagrams "sent", handing each to `sent`.
template <class Sent>
int HandPack(Rig& rig, Packer& w, Sent sent)
{
    // Counted in bits, less the two of the end item, so flush() has room for it whatever was
    // packed before.
    constexpr int Space = 8 * 1472 - 2;
    int datagrams = 0;
    // The callback sees the packer before Start() wipes it; one that needs the bytes later has to
    // copy them, as DecodeReference() does.
    auto const flush = [&] {
        w.Put(2, 2);
        sent(w);
        ++datagrams;
        w.Start();
    };
    w.Start();
    for (unsigned int block = 0; block < Devices; block += 64) {
        unsigned int const end = std::min(block + 64, Devices);
        // Slots run across the devices of a block before the next parameter starts: in the first
        // block slot 65 is parameter 1 of device index 1.
        for (unsigned int p = 0; p < Params; ++p) {
            for (unsigned int d = block; d < end; ++d) {
                ParamFeedbackData& r = rig.devices[d].params[p];
                // The most bits this slot can take: 3 for preamble and changed bit, 6 for the two
                // short fields after them, 371 for the fixed fields (13 * 16 + 2 * 80 + 3), 122
                // and 158 for one effect and its metrics, 31 for a block header. A changed record
                // with one effect asks for 691, an unchanged one for 34. A field added below must
                // be added here too, or the check no longer bounds the buffer.
                int const need = r.changeFlags ? 3 + 6 + 371 + r.numEffects * (122 + 158) + 31 : 3 + 31;
                if (w.Bits() + need > Space)
                    flush();
                // A header opens each block and also each datagram, as flush() may just have
                // emptied the buffer in mid-block. Where both hold, one header serves.
                if ((p == 0 && d == block) || w.Bits() == 8 * 18) {
                    w.Put(0, 2);
                    w.Put(1, 7);
                    w.Put(rig.devices[d].device, 16);
                    // Stored less one, so that 64 devices fit six bits as 63; the reader adds the
                    // one back.
                    w.Put(end - d - 1, 6);
                }
                w.Put(1, 2);
                if (!r.changeFlags) {
                    w.Put(0, 1);
                    continue;
                }
                w.Put(1, 1);
                w.Put(1, 2);
                w.Put(0, 4);
                for (std::uint16_t f : {r.funcId, r.feature, r.value, r.totalVal, r.unitId, r.dataFlags})
                    w.Put(f, 16);
                PutGuid(w, r.playsetId);
                for (std::uint16_t f : {r.itemId, r.paletteId, r.plotId, r.colorChannel, r.fadeType})
                    w.Put(f, 16);
                PutGuid(w, r.autoupdatePlaysetId);
                w.Put(r.autoupdateItemId, 16);
                w.Put(r.autoupdatePaletteId, 16);
                w.Put(r.numEffects, 3);
                for (unsigned int i = 0; i < r.numEffects; ++i) {
                    pb::fb::EffectFeedbackData const& e = r.effects[i];
                    w.Put(1, 1);
                    w.Put(7, 3);
                    PutGuid(w, e.playSetId);
                    w.Put(e.itemId, 16);
                    w.Put(e.paletteId, 16);
                    w.Put(e.bounce, 1);
                    w.Put(e.reverse, 1);
                    w.Put(e.timer, 4);
                }
                for (unsigned int i = 0; i < r.numEffects; ++i) {
                    pb::fb::EffectMetrics const& m = r.MetricsOf(i);
                    w.Put(1, 2);
                    w.Put(0, 4);
                    w.Put(m.tableId, 16);
                    w.Put(m.size, 32);
                    w.Put(m.period, 32);
                    w.Put(pb::fb::live::ToFixed(m.active), 32);
                    w.Put(pb::fb::live::ToFixed(m.offset), 32);
                    w.Put(m.nShots, 8);
                }
                r.changeFlags = 0;
            }
        }
    }
    // The flush in the loop runs only ahead of a slot that did not fit, so at least one slot is
    // waiting here and the last datagram is not empty.
    flush();
    return datagrams;
}

void EncodeGut(benchmark::State& state)
{
    Rig& rig = TheRig();
    pb::fb::LivePacketStreamWriter writer;
    testsupport::DatagramSink sink;
    // One checked send: the sizes of its datagrams.
    rig.Mark();
    rig.File(writer);
    int a = 0, b = 0, c = 0, n = 0;
    writer.Emit(sink, a, b, c, n);
    std::size_t smallest = 1472;
    // The last datagram is left out because it holds just the remainder. Testing i + 1 also keeps
    // an empty list from wrapping size() - 1.
    for (std::size_t i = 0; i + 1 < sink.Datagrams().size(); ++i)
        smallest = std::min(smallest, sink.Datagrams()[i].size());
    sink.Keep(false);
    for (auto _ : state) {
        rig.Mark();
        rig.File(writer);
        int numParams = 0, paramSize = 0, totalSize = 0, numPackets = 0;
        writer.Emit(sink, numParams, paramSize, totalSize, numPackets);
        benchmark::DoNotOptimize(totalSize);
    }
    state.counters["datagrams"] = n;
    state.counters["smallestButLast"] = static_cast<double>(smallest);
    state.counters["bytes"] = c;
}

void EncodeReference(benchmark::State& state)
{
    Rig& rig = TheRig();
    Packer w;
    int datagrams = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        rig.Mark();
        // Zeroed in each pass, so the counter shows the bytes of one send, not of the whole run.
        bytes = 0;
        datagrams = HandPack(rig, w, [&](Packer const& p) { bytes += p.Bytes(); });
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["datagrams"] = datagrams;
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(EncodeGut)->Name("Encode10000Records/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(EncodeReference)->Name("Encode10000Records/reference")->Unit(benchmark::kMicrosecond);

// The LAN framework in a namespace of the benchmark's own, once.
bool OnLoopback()
{
    // A function static, so the setup runs once and a failure is remembered: both send benchmarks
    // are then skipped. Initialize() is reached only when the namespace step came back empty.
    static bool const ready = testsupport::EnterNetNamespace().empty() && ZubNet::Get()->Initialize(Port);
    return ready;
}

Net::HostIp Group()
{
    // In host byte order; SendReference() applies htonl() to it.
    return ZubNet::Framework::MulticastBase(Port) + pb::fb::live::GroupOffset;
}

void SendGut(benchmark::State& state)
{
    if (!OnLoopback()) {
        state.SkipWithError("needs a network namespace of its own");
        return;
    }
    Rig& rig = TheRig();
    pb::fb::LivePacketStreamWriter writer;
    ZubNet::UdpStream stream;
    stream.SetAddress(Net::Address(Group(), Port));
    for (auto _ : state) {
        rig.Mark();
        rig.File(writer);
        int numParams = 0, paramSize = 0, totalSize = 0, numPackets = 0;
        writer.Emit(stream, numParams, paramSize, totalSize, numPackets);
        if (numPackets == 0)
            state.SkipWithError("nothing sent");
    }
}

void SendReference(benchmark::State& state)
{
    if (!OnLoopback()) {
        state.SkipWithError("needs a network namespace of its own");
        return;
    }
    Rig& rig = TheRig();
    pb::fb::LivePacketStreamWriter writer;
    testsupport::DatagramSink sink;
    rig.Mark();
    rig.File(writer);
    int a = 0, b = 0, c = 0, n = 0;
    writer.Emit(sink, a, b, c, n);
    // A copy, kept const: the iovecs below point into these buffers for the whole loop while the
    // sink is used again.
    std::vector<Bytes> const datagrams = sink.Datagrams();
    int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr.s_addr = htonl(Group());
    in_addr loopback{htonl(INADDR_LOOPBACK)};
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    // Sized in full before addresses are taken, since each message points at its iovec and growing
    // `vectors` later would leave those pointers dangling.
    std::vector<mmsghdr> messages(datagrams.size());
    std::vector<iovec> vectors(datagrams.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        vectors[i] = {const_cast<std::uint8_t*>(datagrams[i].data()), datagrams[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &to;
        messages[i].msg_hdr.msg_namelen = sizeof to;
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // The same encoding into memory, then the finished datagrams in one
    // sendmmsg: what the LAN's stream costs beyond it is the difference.
    sink.Keep(false);
    double sendSeconds = 0;
    for (auto _ : state) {
        rig.Mark();
        rig.File(writer);
        int numParams = 0, paramSize = 0, totalSize = 0, numPackets = 0;
        writer.Emit(sink, numParams, paramSize, totalSize, numPackets);
        auto const start = std::chrono::steady_clock::now();
        // The result is the number of messages sent, which can be short of the request, or -1;
        // only the full count passes. The datagrams are those encoded before the loop, not the
        // ones from this turn.
        if (::sendmmsg(fd, messages.data(), static_cast<unsigned int>(messages.size()), 0) !=
            static_cast<int>(messages.size()))
            state.SkipWithError("sendmmsg failed");
        sendSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The mean of the sendmmsg part alone, per pass: 0.02 s over 1000 passes gives 20.
    state.counters["sendmmsg_us"] = 1e6 * sendSeconds / static_cast<double>(state.iterations());
    ::close(fd);
}

BENCHMARK(SendGut)->Name("EncodeAndSend/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(SendReference)->Name("EncodeAndSend/reference")->Unit(benchmark::kMicrosecond);

// A stream over a datagram held by the caller, read from the start again
// for each decode without copying it.
class SpanStream : public qor::istream {
public:
    explicit SpanStream(Bytes const& bytes) : qor::istream(false), m_bytes(bytes) {}
    // Clears the failure along with the position, so a failed decode does not carry over into the
    // next turn.
    void Rewind()
    {
        m_read = 0;
        m_failed = false;
    }
    bool igood() const override { return !m_failed; }
    bool ieof() const override { return m_read >= m_bytes.size(); }
    bool ifail() const override { return m_failed; }
    bool ibad() const override { return false; }
    std::int32_t isize() const override { return static_cast<std::int32_t>(m_bytes.size() - m_read); }
    void setifail(wchar_t const*) override { m_failed = true; }
    // All or nothing: with 10 bytes of which 8 are read, asking for 4 sets the failure, copies
    // nothing and leaves m_read at 8.
    void read(void* dst, unsigned len) override
    {
        if (m_read + len > m_bytes.size()) {
            m_failed = true;
            return;
        }
        std::memcpy(dst, m_bytes.data() + m_read, len);
        m_read += len;
    }
    void ipeek(unsigned pos, void* dst, unsigned len) override { std::memcpy(dst, m_bytes.data() + m_read + pos, len); }
    void iflush() override {}

private:
    // Not owned; the bytes have to outlive the stream, as `body` does in DecodeGut().
    Bytes const& m_bytes;
    std::size_t m_read = 0;
    bool m_failed = false;
};

void DecodeGut(benchmark::State& state)
{
    Rig& rig = TheRig();
    pb::fb::LivePacketStreamWriter writer;
    testsupport::DatagramSink sink;
    rig.Mark();
    rig.File(writer);
    int a = 0, b = 0, c = 0, n = 0;
    writer.Emit(sink, a, b, c, n);
    // DecodePacket() expects the stream just past the format byte, so the bytes up to there are
    // dropped.
    Bytes const body(sink.Datagrams()[0].begin() + 17, sink.Datagrams()[0].end());
    SpanStream stream(body);
    std::vector<pb::fb::ParamFeedbackDataHolder> out;
    for (auto _ : state) {
        stream.Rewind();
        out.clear();
        // A new reader each turn starts with no block header seen. `out` was cleared but keeps its
        // capacity, so the growth of the vector soon drops out of the timing.
        if (!pb::fb::LivePacketStreamReader().DecodePacket(stream, out))
            state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["records"] = static_cast<double>(out.size());
    state.counters["bytes"] = static_cast<double>(sink.Datagrams()[0].size());
}

// The fields keep their order in the datagram: 0 to 5 precede playset, 6 to 10 lie between the two
// GUIDs, 11 and 12 follow autoupdate. Of the effects only the count is stored.
struct PlainRecord {
    std::uint16_t device;
    std::uint16_t fields[16];
    std::uint8_t playset[10];
    std::uint8_t autoupdate[10];
    std::uint32_t effects;
};

class PlainBits {
public:
    explicit PlainBits(std::uint8_t const* data) : m_data(data) {}
    // The inverse of Packer::Put(). Get(7) at bit 2 takes six bits from byte 0, then one from byte
    // 1, shifted up by 6.
    std::uint64_t Get(int n)
    {
        std::uint64_t v = 0;
        for (int i = 0; i < n;) {
            int const at = m_bits & 7;
            int const take = std::min(8 - at, n - i);
            v |= static_cast<std::uint64_t>((m_data[m_bits >> 3] >> at) & ((1u << take) - 1)) << i;
            m_bits += take;
            i += take;
        }
        return v;
    }

private:
    std::uint8_t const* m_data;
    int m_bits = 0;
};

void DecodeReference(benchmark::State& state)
{
    Rig& rig = TheRig();
    rig.Mark();
    Packer w;
    Bytes first;
    // The whole rig is packed, but only the first datagram is kept. Copying from byte 18, where
    // Start() begins packing, lets PlainBits start at bit 0.
    HandPack(rig, w, [&](Packer const& p) {
        if (first.empty())
            first.assign(p.Data() + 18, p.Data() + p.Bytes());
    });
    std::vector<PlainRecord> out;
    // A changed record takes at least 380 bits, so one datagram yields about 30 at most and
    // push_back does not reallocate inside the timing.
    out.reserve(4096);
    for (auto _ : state) {
        out.clear();
        PlainBits bits(first.data());
        // One device, not zero, so that the modulo below is defined even before a header.
        unsigned int firstDevice = 0, devices = 1, slot = 0;
        for (;;) {
            unsigned int const preamble = static_cast<unsigned int>(bits.Get(2));
            if (preamble == 0) {
                bits.Get(7);
                firstDevice = static_cast<unsigned int>(bits.Get(16));
                devices = static_cast<unsigned int>(bits.Get(6)) + 1;
                slot = 0;
                continue;
            }
            // HandPack() closes each datagram with a 2, and that item, not a length, ends the
            // loop.
            if (preamble != 1)
                break;
            // An unchanged slot yields no record but still counts, or the records after it would
            // get the wrong device.
            if (!bits.Get(1)) {
                ++slot;
                continue;
            }
            PlainRecord r;
            // With firstDevice 1 and 64 devices, slot 65 gives 1 + 65 % 64 = device 2.
            r.device = static_cast<std::uint16_t>(firstDevice + slot++ % devices);
            bits.Get(6);
            for (int i = 0; i < 6; ++i)
                r.fields[i] = static_cast<std::uint16_t>(bits.Get(16));
            for (auto& byte : r.playset)
                byte = static_cast<std::uint8_t>(bits.Get(8));
            for (int i = 6; i < 11; ++i)
                r.fields[i] = static_cast<std::uint16_t>(bits.Get(16));
            for (auto& byte : r.autoupdate)
                byte = static_cast<std::uint8_t>(bits.Get(8));
            r.fields[11] = static_cast<std::uint16_t>(bits.Get(16));
            r.fields[12] = static_cast<std::uint16_t>(bits.Get(16));
            r.effects = static_cast<std::uint32_t>(bits.Get(3));
            // Reads one effect's 122 bits. The order in which the operands are evaluated is
            // unspecified, which does no harm here: the sum is thrown away and only the total
            // width keeps the position right. The metrics below work the same way with 158 bits.
            for (unsigned int i = 0; i < r.effects; ++i)
                benchmark::DoNotOptimize(bits.Get(4) + bits.Get(48) + bits.Get(32) + bits.Get(32) + bits.Get(6));
            for (unsigned int i = 0; i < r.effects; ++i)
                benchmark::DoNotOptimize(bits.Get(6) + bits.Get(16) + bits.Get(32) + bits.Get(32) + bits.Get(32) +
                                         bits.Get(32) + bits.Get(8));
            out.push_back(r);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["records"] = static_cast<double>(out.size());
    // Adds back the 18 bytes cut off above, to compare with the full datagram size that
    // DecodeGut() reports.
    state.counters["bytes"] = static_cast<double>(first.size() + 18);
}

BENCHMARK(DecodeGut)->Name("DecodeFullDatagram/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeReference)->Name("DecodeFullDatagram/reference")->Unit(benchmark::kMicrosecond);

} // namespace
