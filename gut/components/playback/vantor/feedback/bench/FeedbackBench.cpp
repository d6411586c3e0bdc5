// The console's feedback intake: one 1,400-byte playback feedback datagram
// read into a working set, beside a parser written by hand over the raw
// bytes into a plain array; a set of 2,000 playbacks published into the
// table, beside a copy of the same records under a std::shared_mutex; a
// reader's copy of one element while another thread parses, beside the same
// copy with no parse running; and a full packed live datagram through the
// live-data pipe to a record callback, beside its decoder alone.

#include "playback/vantor/feedback/datacollator.h"
#include "playback/vantor/feedback/livedata.h"

#include "playback/playback/feedback/FBCompressor.h"
#include "playback/playback/feedback/FBDecompressor.h"
#include "testsupport/playback/DatagramSink.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/playback/PlaybackFeedbackBytes.h"
#include "testsupport/system/ByteStream.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

using testsupport::playbackfeedback::Bytes;
using testsupport::playbackfeedback::Playset;
using testsupport::playbackfeedback::Record;

// 35 records with a fade and one without, and the set's end: 1,393 bytes.
Bytes const& Datagram()
{
    // A record with one fade takes 1 marker byte, 26 bytes of head and 12 of fade, 39 in all, so
    // 35 of them make 1,365. The last record adds 27 and the closing marker 1, which gives 1,393.
    // Built once on the first call, so building it costs later iterations nothing.
    static Bytes const bytes = [] {
        Bytes out;
        for (std::uint32_t i = 0; i < 35; ++i) {
            Bytes const r = Record(Playset(0x55, i), 0x11 + i, std::uint16_t(i), 0xFFFF, 0x10000, {{1, 3, i, 1000}});
            out.insert(out.end(), r.begin(), r.end());
        }
        Bytes const last = Record(Playset(0x55, 35), 1, 1, 1, 0);
        out.insert(out.end(), last.begin(), last.end());
        // The set-end marker. The collator's Read returns true on it, and the reference parser
        // stops at it because it is not 0.
        out.push_back(2);
        return out;
    }();
    return bytes;
}

void ParseGut(benchmark::State& state)
{
    PlaybackDataCollator collator;
    PlaybackDataMap set;
    for (auto _ : state) {
        testsupport::ByteStream in(Datagram());
        benchmark::DoNotOptimize(collator.Read(in, set));
        // Hands the map nodes back to the collator's spares, so that the next Read starts from an
        // empty set and reuses them. Without it, the second pass would merge into the existing
        // records instead of inserting new ones.
        collator.Empty(set);
    }
    state.counters["bytes"] = static_cast<double>(Datagram().size());
}

std::uint32_t Be32(std::uint8_t const* p)
{
    // The bytes are widened before the shift: a plain byte promotes to int, and one of 0x80 or
    // more shifted by 24 would not fit it.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t Be16(std::uint8_t const* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The same records, each checked against the bytes left, into a plain
// array of elements with their fades; no lookup, since the records name
// distinct playbacks.
void ParseReference(benchmark::State& state)
{
    std::vector<PlaybackDataElement> out;
    out.reserve(64);
    for (auto _ : state) {
        Bytes const copy = Datagram();
        std::uint8_t const* p = copy.data();
        std::uint8_t const* const end = p + copy.size();
        // Keeps the array's capacity of 64, which the datagram's 36 records fit in, so the array
        // itself does not grow while timed.
        out.clear();
        // 27 is the marker and the 26 bytes after it. Since p still points at the marker, the
        // offsets below are one higher than the collator's: the serial is at 7 here and at 6
        // there.
        while (p < end && *p == 0 && end - p >= 27) {
            PlaybackDataElement& e = out.emplace_back();
            for (unsigned int i = 0; i < 6; ++i)
                e.playset.Node()[i] = p[1 + i];
            e.playset.SetSerial(Be32(p + 7));
            e.data.flags = Be32(p + 11);
            e.data.cue = Be16(p + 15);
            e.data.markCue = Be16(p + 17);
            e.data.reportedValue = static_cast<std::int32_t>(Be32(p + 19));
            std::uint32_t const count = Be32(p + 23);
            p += 27;
            // Compares by dividing the bytes left, so that a huge count cannot overflow a product.
            // It bounds the fade loop, which does no check of its own.
            if (count > std::size_t(end - p) / 12)
                break;
            for (std::uint32_t f = 0; f < count; ++f, p += 12)
                e.fades.push_back({Be16(p), Be16(p + 2), Be32(p + 4), Be32(p + 8)});
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(ParseGut)->Name("Parse1400ByteDatagram/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseReference)->Name("Parse1400ByteDatagram/reference")->Unit(benchmark::kMicrosecond);

constexpr std::uint32_t Published = 2000;

PlaybackDataMap PublishedSet()
{
    PlaybackDataMap set;
    for (std::uint32_t i = 0; i < Published; ++i) {
        PlaybackDataElement& e = set.try_emplace(Playset(0x56, i), Playset(0x56, i)).first->second;
        e.data.flags = 0x11;
        e.data.cue = std::uint16_t(i);
        e.fades.push_back({1, 3, i, 1000});
    }
    return set;
}

void PublishGut(benchmark::State& state)
{
    PlaybackDataCollator collator;
    // The table takes only play sets added beforehand. With the same 2,000 as the set, the publish
    // copies records instead of marking elements missing.
    for (std::uint32_t i = 0; i < Published; ++i)
        collator.AddPlaySet(Playset(0x56, i));
    PlaybackDataMap set = PublishedSet();
    // Publishing only reads the set, so the one set serves all iterations and its building stays
    // outside the timing.
    for (auto _ : state)
        collator.Publish(set);
}

void PublishReference(benchmark::State& state)
{
    std::shared_mutex lock;
    PlaybackDataMap const set = PublishedSet();
    std::vector<PlaybackDataElement> table(Published);
    for (auto _ : state) {
        // Taken in the loop, as Publish takes its own lock on each call. No other thread wants it
        // here, so this is the cost of an uncontended lock.
        std::unique_lock<std::shared_mutex> const hold(lock);
        std::size_t i = 0;
        for (auto const& [playset, record] : set) {
            PlaybackDataElement& e = table[i++];
            e.playset = playset;
            e.data = record.data;
            e.fades.assign(record.fades.begin(), record.fades.end());
        }
        benchmark::DoNotOptimize(table.data());
    }
}

BENCHMARK(PublishGut)->Name("Publish2000Elements/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(PublishReference)->Name("Publish2000Elements/reference")->Unit(benchmark::kMicrosecond);

// One element copied by a reader, `parsing` while another thread reads
// datagrams into a working set without end.
void CopyElement(benchmark::State& state, bool parsing)
{
    // The parser thread calls Read and Empty but does not publish. Neither takes the table's lock,
    // so the two variants differ by the load of a parse running alongside, not by waiting for a
    // writer. Read and Empty share scratch buffers in the collator, which is why there is just one
    // parser thread.
    PlaybackDataCollator collator;
    for (std::uint32_t i = 0; i < 64; ++i)
        collator.AddPlaySet(Playset(0x55, i));
    std::atomic<bool> done{false};
    std::thread parser;
    if (parsing)
        parser = std::thread([&] {
            PlaybackDataMap set;
            // Relaxed order is enough, since the flag hands over no data; the join below does the
            // synchronising.
            while (!done.load(std::memory_order_relaxed)) {
                testsupport::ByteStream in(Datagram());
                collator.Read(in, set);
                collator.Empty(set);
            }
        });
    PlaybackDataElement element;
    std::uint32_t i = 0;
    // Wraps at the 64 play sets added above, so that the lookups ask for elements the table holds
    // and time a copy, not a miss.
    for (auto _ : state)
        benchmark::DoNotOptimize(collator.GetPlaybackData(Playset(0x55, i++ % 64), element));
    done = true;
    // The thread uses the collator and the flag by reference, so it must end before they go out of
    // scope. Without a parser the thread object is empty, and joining it would throw.
    if (parser.joinable())
        parser.join();
}

void CopyGut(benchmark::State& state)
{
    CopyElement(state, true);
}
void CopyReference(benchmark::State& state)
{
    CopyElement(state, false);
}

BENCHMARK(CopyGut)->Name("GetPlaybackDataDuringAParse/gut")->Unit(benchmark::kNanosecond);
BENCHMARK(CopyReference)->Name("GetPlaybackDataDuringAParse/reference")->Unit(benchmark::kNanosecond);

// A full packed datagram of the engine's writer, after the LAN header.
Bytes const& LiveDatagram()
{
    static Bytes const bytes = [] {
        testsupport::FeedbackRecords records(11);
        static std::vector<pb::fb::DeviceFeedbackData> devices(40);
        pb::fb::LivePacketStreamWriter writer;
        for (unsigned int d = 0; d < devices.size(); ++d) {
            devices[d].device = static_cast<std::uint16_t>(d + 1);
            for (int p = 0; p < 30; ++p)
                devices[d].params.push_back(records.Record(records.Pick(10) == 0 ? 1 : 0));
            // The index of the last parameter, one less than the 30 pushed above; the two must
            // change together.
            devices[d].lastParam = 29;
            writer.AddDevice(1, devices[d]);
        }
        testsupport::DatagramSink sink;
        int a = 0, b = 0, c = 0, n = 0;
        writer.Emit(sink, a, b, c, n);
        // Only the first datagram sent is kept, so the 1,200 records offered are an upper bound on
        // what it holds. The benchmarks therefore count the records by decoding.
        return Bytes(sink.Datagrams()[0].begin() + 16, sink.Datagrams()[0].end());
    }();
    return bytes;
}

std::size_t delivered = 0;
void Count(pb::fb::ParamFeedbackDataHolder const& holder)
{
    // Adds 2 when the value's lowest bit is set and 1 otherwise, so that the record's contents
    // must be read. The sum is therefore not the number of records.
    delivered += holder.data.value & 1u ? 2 : 1;
}

void LivePipeGut(benchmark::State& state)
{
    LiveDataPipe pipe;
    delivered = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        testsupport::ByteStream in(LiveDatagram());
        std::size_t const before = delivered;
        pipe.Unpack(in, nullptr, &Count, nullptr);
        // Counts the iterations that delivered something, at most one per datagram, and not the
        // records.
        records += delivered != before;
    }
    std::vector<pb::fb::ParamFeedbackDataHolder> holders;
    // Decoded once more after the timed loop, only to learn how many records a datagram holds. The
    // first byte goes to the pipe but is left out for the bare decoder.
    testsupport::ByteStream in(Bytes(LiveDatagram().begin() + 1, LiveDatagram().end()));
    pb::fb::LivePacketStreamReader().DecodePacket(in, holders);
    // Records per datagram times iterations, which the library divides by the elapsed time.
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(holders.size() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(holders.size());
    benchmark::DoNotOptimize(records);
}

void LivePipeReference(benchmark::State& state)
{
    std::vector<pb::fb::ParamFeedbackDataHolder> holders;
    std::size_t total = 0;
    for (auto _ : state) {
        testsupport::ByteStream in(Bytes(LiveDatagram().begin() + 1, LiveDatagram().end()));
        holders.clear();
        // A new reader for each datagram, so that no decoder state carries over between
        // iterations.
        pb::fb::LivePacketStreamReader reader;
        reader.DecodePacket(in, holders);
        for (pb::fb::ParamFeedbackDataHolder const& holder : holders)
            Count(holder);
        total += holders.size();
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

BENCHMARK(LivePipeGut)->Name("LiveDataPipePackedDatagram/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(LivePipeReference)->Name("LiveDataPipePackedDatagram/reference")->Unit(benchmark::kMicrosecond);

} // namespace
