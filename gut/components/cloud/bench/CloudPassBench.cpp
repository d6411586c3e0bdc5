// One pass of the reliable multicast's periodic step with N records kept, in
// the steady state of a node that receives N packets each KeepMs: each pass
// finds the few records whose keeping ended. Beside it, a plain priority
// queue of the same records by due time, from which the same pass takes
// what is due. Only the passes are timed; the packets arrive between them.

#include "cloud/cloud_reliable.h"
#include "cloud/protocol/cloud_packet.h"
#include "cloud/protocol/cloud_transport.h"

#include "testsupport/system/ManualClock.h"
#include "testsupport/system/MessageStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <queue>
#include <vector>

namespace {

namespace packet = cloud::packet;
using cloud::ReliableMulticast;

// Sends nothing anywhere.
class QuietTransport : public cloud::Transport {
public:
    Gut::Guid const& Self() const override { return m_self; }
    Os::MillisecondSource const& Time() const override { return m_time; }
    bool SendToGroup(std::span<std::uint8_t const>) override { return true; }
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
    Os::TimeMs Now() const { return Os::TimeMs(static_cast<std::uint32_t>(m_time.Now())); }

private:
    Gut::Guid m_self{3, 1, Gut::DeviceId()};
    testsupport::ManualSource m_time{1000};
};

class IdleClient : public ReliableMulticast::Client {
public:
    void HandlePacket(Gut::Guid const&, packet::Header const&, Net::Stream&) override {}
    void Wake() override {}
    bool Lost(Gut::Guid const&) override { return false; }
};

// N records arrive in each KeepMs: `count` packets every `stepMs`.
struct Pace {
    std::uint32_t stepMs;
    std::uint32_t count;
};

Pace PaceFor(std::int64_t records)
{
    auto const n = static_cast<std::uint32_t>(records);
    if (n <= ReliableMulticast::KeepMs)
        return {ReliableMulticast::KeepMs / n, 1};
    return {1, n / ReliableMulticast::KeepMs};
}

// A multicast packet of the sender's that asks for no acknowledgement: its
// record is kept for KeepMs to drop copies of it.
class Sender {
public:
    explicit Sender(QuietTransport& transport) : m_transport(transport) {}

    void Send(ReliableMulticast& receiver)
    {
        cloud::Guid id;
        ReliableMulticast::GenId(id, m_self, m_counter++ & ReliableMulticast::SequenceMask);
        std::uint8_t bytes[packet::FixedPartSize];
        packet::EncodeStart(std::span<std::uint8_t, packet::FixedPartSize>(bytes), packet::BaseMessageType, m_self, id,
                            packet::Datagram);
        packet::StampTime(bytes + packet::LanHeaderSize, m_transport.Now());
        testsupport::MessageStream stream(
            testsupport::MessageStream::Bytes(bytes + packet::LanHeaderSize, bytes + sizeof bytes));
        receiver.Receive(stream, m_self);
    }

private:
    QuietTransport& m_transport;
    Gut::Guid m_self{5, 1, Gut::DeviceId()};
    std::uint32_t m_counter = 1;
};

using Clock = std::chrono::steady_clock;

void PassGut(benchmark::State& state)
{
    QuietTransport transport;
    IdleClient client;
    ReliableMulticast multicast;
    multicast.Start(transport, packet::BaseMessageType, client, 0);
    Sender sender(transport);
    Pace const pace = PaceFor(state.range(0));
    // Filled over one KeepMs and a little more, so that the first records go.
    for (std::uint32_t ms = 0; ms < ReliableMulticast::KeepMs + 100; ms += pace.stepMs) {
        for (std::uint32_t i = 0; i < pace.count; ++i)
            sender.Send(multicast);
        transport.Advance(pace.stepMs);
        multicast.AckAndNack();
    }
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < pace.count; ++i)
            sender.Send(multicast);
        transport.Advance(pace.stepMs);
        auto const start = Clock::now();
        multicast.AckAndNack();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["kept"] = static_cast<double>(state.range(0));
    state.counters["due_per_pass"] = static_cast<double>(pace.count);
}

// The same records, whole, in a priority queue by the time their keeping ends.
void PassReference(benchmark::State& state)
{
    struct Record {
        Os::TimeMs deadline;
        ReliableMulticast::InAckPacket record;
    };
    struct LaterFirst {
        bool operator()(Record const& a, Record const& b) const { return b.deadline < a.deadline; }
    };
    std::vector<Record> storage;
    storage.reserve(static_cast<std::size_t>(state.range(0)) * 2);
    std::priority_queue<Record, std::vector<Record>, LaterFirst> queue(LaterFirst(), std::move(storage));
    QuietTransport transport;
    Gut::Guid const self{5, 1, Gut::DeviceId()};
    std::uint32_t counter = 1;
    Pace const pace = PaceFor(state.range(0));
    auto receive = [&] {
        Record kept;
        ReliableMulticast::GenId(kept.record.id, self, counter++ & ReliableMulticast::SequenceMask);
        kept.record.source = self;
        kept.record.flags = ReliableMulticast::InAckPacket::Done | ReliableMulticast::InAckPacket::Received;
        kept.deadline = Os::TimeMs(transport.Now() + ReliableMulticast::KeepMs);
        kept.record.deadline = kept.deadline;
        queue.push(kept);
    };
    std::size_t taken = 0;
    auto pass = [&] {
        Os::TimeMs const now = transport.Now();
        while (!queue.empty() && queue.top().deadline < now) {
            benchmark::DoNotOptimize(queue.top().record.id);
            queue.pop();
            ++taken;
        }
    };
    for (std::uint32_t ms = 0; ms < ReliableMulticast::KeepMs + 100; ms += pace.stepMs) {
        for (std::uint32_t i = 0; i < pace.count; ++i)
            receive();
        transport.Advance(pace.stepMs);
        pass();
    }
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < pace.count; ++i)
            receive();
        transport.Advance(pace.stepMs);
        auto const start = Clock::now();
        pass();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    benchmark::DoNotOptimize(taken);
    state.counters["kept"] = static_cast<double>(state.range(0));
    state.counters["due_per_pass"] = static_cast<double>(pace.count);
}

} // namespace

BENCHMARK(PassGut)->Name("Pass/gut")->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(PassReference)
    ->Name("Pass/reference")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond);
