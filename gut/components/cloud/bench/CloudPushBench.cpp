// A periodic push of N objects: the cloud writing each object's record, the
// packet builder batching the records into ReliableUDP datagrams that it keeps for retransmission, beside a
// hand-written packer that lays the same records into plain 1,472-byte
// buffers. Counters give the datagrams and bytes per push, the ideal packing
// of the records and the heap allocations per datagram in the steady state.

#include "cloud/cloud.h"
#include "cloud/protocol/cloud_packet.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/net/udpstream.h"
#include "system/qorlib/memory_stream.h"
#include "system/qorlib/stream.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ManualClock.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

// Builds synthetic cloud objects of one fixed size and measures them in two directions, each
// beside a hand-written counterpart. The push side emits objects through the cloud into a
// transport that only counts, while its counterpart fills one reused buffer; both hand their
// totals to the same reporting function, so the columns match. The receive side first has a cloud
// emit the records into memory, then decodes those bytes once through the cloud's store and once
// straight from their offsets. Allocation counters start after setup and are read before any
// result is reported, so neither the fixtures nor the report enter the figures.
GUT_TESTSUPPORT_COUNTING_NEW

namespace {

namespace packet = cloud::packet;

constexpr unsigned int BodySize = 60;
// The reference benchmarks step through memory by this size, so each record must be exactly head
// plus body. A body of varying length would break the stride in DispatchReference and the fit test
// in PushReference.
constexpr unsigned int RecordSize = packet::ObjectRecordHeadSize + BodySize;

// Counts what would leave; sends nothing.
class CountingTransport : public cloud::Transport {
public:
    Gut::Guid const& Self() const override { return m_self; }
    Os::MillisecondSource const& Time() const override { return m_time; }
    // Returning true tells the caller that the datagram went out. The sizes counted are those of
    // whole datagrams, header included, which is why ideal_bytes adds FixedPartSize per datagram.
    bool SendToGroup(std::span<std::uint8_t const> datagram) override
    {
        ++datagrams;
        bytes += datagram.size();
        return true;
    }
    bool Attach(std::uint16_t, Receiver&) override { return true; }
    bool SendTo(Gut::Guid const&, ZubNet::TcpStream&, bool, unsigned int) override { return true; }
    Reply Request(Gut::Guid const&, ZubNet::TcpStream&, unsigned int, std::vector<std::uint8_t>&) override
    {
        return Reply::NotSent;
    }
    bool IsNodeAlive(Gut::Guid const&) const override { return false; }
    void Announce(unsigned int) override {}
    void Leave() override {}

    void Advance(std::uint32_t ms) { m_time.Advance(ms); }

    std::uint64_t datagrams = 0;
    std::uint64_t bytes = 0;

private:
    Gut::Guid m_self{3, 1, Gut::DeviceId()};
    testsupport::ManualSource m_time{1000};
};

// Turns totals over the whole run into figures per push. The allocation count comes in by value,
// read before this body runs, so the entries made in state.counters here do not add to it.
void Counters(benchmark::State& state, std::uint64_t datagrams, std::uint64_t bytes, std::size_t allocations)
{
    auto const n = static_cast<std::uint64_t>(state.range(0));
    std::uint64_t const perDatagram = packet::MaxUdpRecordSize / RecordSize;
    // Rounds up, since a partly filled datagram is still one datagram. If 14 records fit, 100
    // objects give (100 + 13) / 14 = 8, and 14 objects give 27 / 14 = 1.
    std::uint64_t const ideal = (n + perDatagram - 1) / perDatagram;
    double const pushes = static_cast<double>(state.iterations());
    state.counters["datagrams"] = static_cast<double>(datagrams) / pushes;
    state.counters["bytes"] = static_cast<double>(bytes) / pushes;
    state.counters["ideal_datagrams"] = static_cast<double>(ideal);
    state.counters["ideal_bytes"] = static_cast<double>(n * RecordSize + ideal * packet::FixedPartSize);
    // Yields 0 when nothing was sent, instead of dividing by zero.
    state.counters["allocs_per_datagram"] =
        datagrams ? static_cast<double>(allocations) / static_cast<double>(datagrams) : 0;
}

// An object whose body is BodySize bytes.
class Fixture : public cloud::Object {
public:
    // The type number must equal the key under which DispatchGut registers fixtureFactory, as that
    // is how a received record finds its class.
    Fixture(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, 60300) {}
    // Read and Write must move the same BodySize bytes, or the stream would stand at the wrong
    // place for the record that follows.
    void Read(qor::istream& stream) override { stream.read(m_body, BodySize); }
    void Write(qor::ostream& stream) const override { stream.write(m_body, BodySize); }

private:
    std::uint8_t m_body[BodySize] = {};
};

// Times a full push: building, flushing and the expiry pass that follows it. The locals are
// destroyed in reverse order, so the objects go before the cloud they point to, and the cloud
// before its transport.
void PushGut(benchmark::State& state)
{
    CountingTransport transport;
    cloud::Cloud cloud;
    cloud.Initialize(transport, 0, {}, {});
    std::vector<std::unique_ptr<Fixture>> objects;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        objects.push_back(std::make_unique<Fixture>(&cloud, 1));
        // Each object gets its own guid, numbered from 0, so that none stands for another in the
        // cloud.
        objects.back()->guid = cloud::Guid(Gut::DeviceId(), static_cast<std::uint32_t>(i));
    }
    qor::memory_buffer buffer;
    qor::memory_stream scratch(buffer);
    auto push = [&] {
        cloud::Cloud::PacketBuilder builder(cloud);
        for (auto const& object : objects)
            cloud.Store().EmitObject(builder, -1, 0, *object, &scratch);
        builder.Flush();
        // The kept packets expire between pushes, as in a running cloud.
        transport.Advance(5001);
        cloud.Packets().AckAndNack();
    };
    // One push runs uncounted, so that first-time allocations stay out of the steady state. The
    // totals are then cleared because this push has already added its datagrams and bytes to them.
    push();
    transport.datagrams = transport.bytes = 0;
    testsupport::AllocationCounter counter;
    for (auto _ : state)
        push();
    Counters(state, transport.datagrams, transport.bytes, counter.Count());
    // The one scratch buffer serves every push and is freed by hand, after the last push and after
    // the allocation count has been read.
    delete[] buffer.m_data;
}

// A used of 0 means that no datagram is open. The header is laid down only when a record needs it,
// so a push of one object sends a single datagram of FixedPartSize + RecordSize bytes.
void PushReference(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(packet::MaxUdpPayloadSize);
    std::uint64_t datagrams = 0;
    std::uint64_t bytes = 0;
    std::uint8_t body[BodySize] = {};
    std::uint8_t node[6] = {};
    auto send = [&](std::size_t used) {
        benchmark::DoNotOptimize(buffer.data());
        ++datagrams;
        bytes += used;
    };
    testsupport::AllocationCounter counter;
    for (auto _ : state) {
        std::size_t used = 0;
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            // Tested before the record is written, so a record is never split and the buffer never
            // overrun. The header is already part of used.
            if (used && used + RecordSize > packet::MaxUdpPayloadSize) {
                send(used);
                used = 0;
            }
            if (!used) {
                std::memset(buffer.data(), 0, packet::FixedPartSize);
                used = packet::FixedPartSize;
            }
            // The whole head, field by field, as the builder writes it.
            std::uint8_t* p = buffer.data() + used;
            p[0] = packet::ObjData;
            qor::store_big_endian(p + 1, 0, 2);
            std::memcpy(p + 3, node, 6);
            qor::store_big_endian(p + 9, static_cast<std::uint32_t>(i), 4);
            qor::store_big_endian(p + 13, 0, 4);
            qor::store_big_endian(p + 17, 0, 4);
            qor::store_big_endian(p + 21, BodySize, 4);
            p[25] = 0;
            qor::store_big_endian(p + 26, 33, 4);
            qor::store_big_endian(p + 30, 0, 4);
            std::memcpy(p + 34, node, 6);
            std::memcpy(p + packet::ObjectRecordHeadSize, body, BodySize);
            // Together with DoNotOptimize in send, this makes the compiler carry out the stores
            // although nothing reads the buffer.
            benchmark::ClobberMemory();
            used += RecordSize;
        }
        // Sends the last datagram, which the loop leaves open because it sends only when a further
        // record does not fit.
        if (used)
            send(used);
    }
    Counters(state, datagrams, bytes, counter.Count());
}

// The object records of N fixtures as another node sends them.
std::vector<std::uint8_t> Records(cloud::Cloud& cloud, std::int64_t n)
{
    testsupport::ByteStream out;
    for (std::int64_t i = 0; i < n; ++i) {
        Fixture fixture(&cloud, 1);
        fixture.guid = cloud::Guid(Gut::DeviceId(), static_cast<std::uint32_t>(i));
        fixture.time = 2000;
        cloud.Store().EmitObject(out, fixture, nullptr);
    }
    return out.Bytes();
}

// Lives at namespace scope because the clouds are given its address, so it must outlive each of
// them.
cloud::StdObjectFactory<Fixture> fixtureFactory;

// A batch of received objects decoded and stored at once, as a joining node
// stores its synchronisation; counters give the most bytes held per object
// beyond the object itself, the incoming queue's at its peak included (so
// nothing the measure counts may sit in a pool filled by an earlier run).
void DispatchGut(benchmark::State& state)
{
    CountingTransport transport;
    cloud::Cloud cloud;
    cloud.Initialize(transport, 0, {{60300, &fixtureFactory}}, {});
    std::vector<std::uint8_t> const records = Records(cloud, state.range(0));
    // Differs from the transport's own guid in its second number, so the records come from a node
    // other than the receiver.
    Gut::Guid const sender(3, 2, Gut::DeviceId());
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cloud.Initialize(transport, 0, {{60300, &fixtureFactory}}, {});
        testsupport::ByteStream in(records);
        state.ResumeTiming();
        // Created after the input stream and the second Initialize, so their allocations are not
        // counted. A new counter each iteration means that held ends up as the last batch's peak.
        testsupport::AllocationCounter counter;
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            std::uint8_t control = 0;
            // Takes the byte that leads each record, the one PushReference writes as ObjData;
            // ProcessObjData starts behind it.
            in.read(&control, 1);
            cloud.Store().ProcessObjData(sender, in, cloud::Object::Received | cloud::Object::Posted);
        }
        cloud.Store().DispatchObjects(true, -1);
        held = counter.PeakBytes();
    }
    state.counters["stored"] = static_cast<double>(cloud.Store().StoredObjects());
    // For example, a peak of 2,000,000 bytes for 10,000 objects is 200 each; with a Fixture of 120
    // bytes, 80 are reported. The division needs a size above 0.
    state.counters["bytes_per_object"] =
        static_cast<double>(held) / static_cast<double>(state.range(0)) - static_cast<double>(sizeof(Fixture));
}

// The same records decoded by hand into a plain map of shared objects.
void DispatchReference(benchmark::State& state)
{
    CountingTransport transport;
    cloud::Cloud cloud;
    std::vector<std::uint8_t> const records = Records(cloud, state.range(0));
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::map<cloud::Guid, std::shared_ptr<Fixture>> table;
        state.ResumeTiming();
        testsupport::AllocationCounter counter;
        std::uint8_t const* p = records.data();
        for (std::int64_t i = 0; i < state.range(0); ++i, p += RecordSize) {
            // Offsets 9 and 17 hold the guid's number and the time, in the head layout that
            // PushReference writes out.
            cloud::Guid id(Gut::DeviceId(), static_cast<std::uint32_t>(qor::load_big_endian(p + 9, 4)));
            auto fixture = std::make_shared<Fixture>(nullptr, cloud::NoGroup);
            fixture->guid = id;
            fixture->time = static_cast<std::uint32_t>(qor::load_big_endian(p + 17, 4));
            // This copy of the body lives for one pass of the loop only, so the copies do not pile
            // up in the peak.
            testsupport::ByteStream body(std::vector<std::uint8_t>(p + packet::ObjectRecordHeadSize, p + RecordSize));
            fixture->Read(body);
            table.emplace(id, std::move(fixture));
        }
        benchmark::DoNotOptimize(table.size());
        held = counter.PeakBytes();
        state.PauseTiming();
        // Cleared with the timer paused, so that freeing the objects is not timed, and after the
        // peak was read.
        table.clear();
        state.ResumeTiming();
    }
    state.counters["stored"] = static_cast<double>(state.range(0));
    state.counters["bytes_per_object"] =
        static_cast<double>(held) / static_cast<double>(state.range(0)) - static_cast<double>(sizeof(Fixture));
}

} // namespace

BENCHMARK(DispatchGut)->Name("Dispatch/gut")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DispatchReference)->Name("Dispatch/reference")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The reference must keep the same sizes, so that each row has its counterpart.
BENCHMARK(PushGut)->Name("Push/gut")->Arg(1)->Arg(14)->Arg(100)->Arg(1000);
BENCHMARK(PushReference)->Name("Push/reference")->Arg(1)->Arg(14)->Arg(100)->Arg(1000);
