// Looks at playback speed: a walk over a pack in key order reading each
// element's header and sort key, beside a loop over 16-byte records that
// hold the same; building a pack of a million mixed elements, beside a
// stable sort of the same records with the first of each key kept; and
// reading the common value element from its 17 stored bytes, beside a
// decoder written for exactly those bytes, apart and alternately in one run.

#include "lightinglayer/lumadex/programming/lumadex_lkel_stream.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/qorlib/memory_stream.h"
#include "testsupport/bench/PairedTiming.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Basic = Lumadex::LkelBasicData;
using Lumadex::Lkel;

constexpr std::size_t WalkElements = 4096;
constexpr std::size_t BuildElements = 1000000;

// Values, effects and removals over fixtures and groups, in random order.
std::vector<Lkel> Mixed(std::size_t count)
{
    // The fixed seed gives equal counts the same elements, so each benchmark and its reference
    // work on the same input.
    std::mt19937 random(11);
    std::vector<Lkel> elements;
    elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // About half the targets lie in 0 to 99,999. The others are 0 to 3,999 with bit 26 set,
        // which those numbers never reach, so a draw of 4003 becomes 0x4000003.
        std::uint32_t const target = random() % 2 ? random() % 100000 : 0x4000000 | random() % 4000;
        std::uint32_t const func = 1 + random() % 200;
        Lkel element = testsupport::ValueElement(target, func, 0, random() & 0xFFFF);
        // Draws 2 and 3 leave the element a value, so about half stay values and a quarter each
        // become effects and removals. The type is set before the setting that belongs to it.
        switch (random() % 4) {
        case 0:
            element.Header().SetLkelType(Basic::EFFECT);
            element.SetSetting(Lkel::Effect::LayerId, random() % 8);
            break;
        case 1:
            element.Header().SetLkelType(Basic::REMOVE);
            element.SetSetting(Lkel::Remove::Word, random() % 8);
            break;
        default:
            break;
        }
        elements.push_back(element);
    }
    return elements;
}

// The reference's record: the key and the header word.
struct Record {
    Lumadex::LkelSortKey key;
    std::uint32_t header;
};
// With four bytes for the header, the key may take at most 12. A larger key or added padding stops
// the build instead of quietly changing what the reference walks.
static_assert(sizeof(Record) == 16);

std::vector<Record> Records(std::vector<Lkel> const& elements)
{
    std::vector<Record> records;
    records.reserve(elements.size());
    for (Lkel const& e : elements) {
        std::uint32_t header = 0;
        // Copies the first four header bytes as they lie in memory, so the word has the machine's
        // byte order.
        std::memcpy(&header, e.Header().Bytes(), 4);
        records.push_back({e.GetSortKey(), header});
    }
    return records;
}

void WalkGut(benchmark::State& state)
{
    std::vector<Lkel> const elements = Mixed(WalkElements);
    Lumadex::Pack<Lkel> pack;
    Lumadex::PackBuilder<Lkel> builder;
    for (Lkel const& e : elements)
        builder.Append(e);
    // Elements are appended in random order, and the pack is ready to walk after Finish. Building
    // stays outside the timed loop.
    builder.Finish(pack);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        // The key as the pack's index holds it; the header from the element.
        for (auto it = pack.begin(); it != pack.end(); ++it) {
            Lumadex::LkelSortKey const& key = it.GetSortKey();
            // Every field read goes into the sum, so none of the reads can be dropped as unused.
            sum += it->Header().GetLkelType() + key.fgtId + key.funcId + key.order;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counts what the pack holds, which may be fewer than were appended when keys repeat.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pack.size()));
}

void WalkReference(benchmark::State& state)
{
    std::vector<Record> records = Records(Mixed(WalkElements));
    std::sort(records.begin(), records.end(), [](Record const& a, Record const& b) { return a.key < b.key; });
    for (auto _ : state) {
        // The shift leaves the top five bits of the header word, a number from 0 to 31, added
        // where the pack walk adds the element type.
        std::uint64_t sum = 0;
        for (Record const& r : records)
            sum += (r.header >> 27) + r.key.fgtId + r.key.funcId + r.key.order;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}

void BuildGut(benchmark::State& state)
{
    std::vector<Lkel> const elements = Mixed(BuildElements);
    for (auto _ : state) {
        // Pack and builder are new in each pass, so their allocation and release are timed along
        // with the appends and Finish.
        Lumadex::Pack<Lkel> pack;
        Lumadex::PackBuilder<Lkel> builder;
        for (Lkel const& e : elements)
            builder.Append(e);
        builder.Finish(pack);
        benchmark::DoNotOptimize(pack.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * elements.size()));
}

void BuildReference(benchmark::State& state)
{
    std::vector<Record> const records = Records(Mixed(BuildElements));
    for (auto _ : state) {
        // Sorting changes the records, so each pass needs its own copy, and that copy is timed as
        // well.
        std::vector<Record> sorted = records;
        std::stable_sort(sorted.begin(), sorted.end(), [](Record const& a, Record const& b) { return a.key < b.key; });
        // After the stable sort, equal keys stand together in input order, and unique keeps the
        // first of each run: A1, B, A2 sorts to A1, A2, B and leaves A1, B. The tail is not
        // erased, as just the count is used.
        auto const end =
            std::unique(sorted.begin(), sorted.end(), [](Record const& a, Record const& b) { return a.key == b.key; });
        benchmark::DoNotOptimize(end - sorted.begin());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}

constexpr std::size_t DecodeElements = 1024;

std::vector<std::uint8_t> ValueForms()
{
    testsupport::ByteStream out;
    // The index serves as both target and value, so the stored bytes differ from element to
    // element. At 17 bytes each, the 1,024 elements take 17,408 bytes.
    for (std::size_t i = 0; i < DecodeElements; ++i)
        Lumadex::v14::LkelSubStreamer::writeStream(
            out, testsupport::ValueElement(static_cast<std::uint32_t>(i), 12, 1, static_cast<unsigned int>(i), 3));
    return out.Bytes();
}

// Through the system's memory stream, as shows and transfers are read; one
// call a pass over the elements.
class Decode {
public:
    // Members are initialised in declaration order, so the bytes exist and the stream is already
    // bound to m_buffer when the buffer is pointed at them here.
    Decode()
    {
        m_buffer.m_data = m_bytes.data();
        m_buffer.m_capacity = m_buffer.m_size = static_cast<std::uint32_t>(m_bytes.size());
    }
    // m_buffer points into this object's own bytes and m_in is built on this object's m_buffer, so
    // a copy could end up reading another object's data. Declaring these also suppresses the
    // implicit moves.
    Decode(Decode const&) = delete;
    Decode& operator=(Decode const&) = delete;

    void operator()()
    {
        // Rewinds to the first element; without it the second pass would start where the first one
        // ended.
        m_buffer.m_pos = 0;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < DecodeElements; ++i) {
            Lumadex::v14::LkelSubStreamer::readStream(m_in, m_element);
            sum += m_element.GetSetting(Lkel::Value::Data);
        }
        benchmark::DoNotOptimize(sum);
    }

private:
    std::vector<std::uint8_t> m_bytes = ValueForms();
    qor::memory_buffer m_buffer;
    qor::memory_stream m_in{m_buffer};
    Lkel m_element;
};

// Exactly the slim, value and end records, nothing checked but the ids.
class DecodeByHand {
public:
    void operator()()
    {
        std::uint8_t const* p = m_bytes.data();
        std::uint64_t sum = 0;
        // The stride is the stored size of one element, so this loop fits just the form that
        // ValueForms writes.
        for (std::size_t i = 0; i < DecodeElements; ++i, p += 17) {
            // Bytes 0, 9 and 15 hold the three record ids; bytes 1, 10 and 16 are passed over
            // unread. A mismatch ends the pass with the sum so far.
            if (p[0] != 14 || p[9] != 4 || p[15] != 255)
                break;
            // The same element is reused throughout, so it is cleared before the next one is
            // filled in.
            m_element.Clear();
            Basic& h = m_element.Header();
            std::uint32_t target = 0;
            // The number starts at an offset that need not be aligned, so it is copied out rather
            // than read through a cast pointer. Like the other words here, it is taken in the
            // machine's byte order.
            std::memcpy(&target, p + 2, 4);
            h.SetFgtId(target);
            h.SetLkelType(static_cast<Basic::LkelType>(p[6] & 0x1F));
            std::uint16_t word = 0;
            std::memcpy(&word, p + 7, 2);
            // The low 13 bits are the function and the top two the timing type; bit 13 is ignored.
            // The word 0x400C gives function 12 and timing type 1.
            h.SetFuncId(word & 0x1FFF);
            h.SetTimingType(static_cast<Basic::TimingType>(word >> 14));
            std::uint16_t setting = 0;
            std::memcpy(&setting, p + 11, 2);
            // The low six bits are the order and the next eight the feature; the shift binds
            // tighter than the mask. A setting of 67 gives order 3 and feature 1.
            m_element.SetSetting(Lkel::Value::ProgOrder, setting & 0x3F);
            m_element.SetSetting(Lkel::Value::FeatureId, setting >> 6 & 0xFF);
            std::uint16_t value = 0;
            std::memcpy(&value, p + 13, 2);
            m_element.SetSetting(Lkel::Value::Data, value);
            // Read back through the element, as Decode does, so both sides include the same
            // access.
            sum += m_element.GetSetting(Lkel::Value::Data);
        }
        benchmark::DoNotOptimize(sum);
    }

private:
    std::vector<std::uint8_t> const m_bytes = ValueForms();
    Lkel m_element;
};

void DecodeGut(benchmark::State& state)
{
    // One call decodes the whole buffer, so the element count is passed along with it.
    testsupport::PairedTiming::RunAlone(state, Decode(), DecodeElements);
}

void DecodeReference(benchmark::State& state)
{
    testsupport::PairedTiming::RunAlone(state, DecodeByHand(), DecodeElements);
}

void DecodePaired(benchmark::State& state)
{
    // Both decoders are constructed, and their bytes written, before Run is entered.
    testsupport::PairedTiming::Run(state, Decode(), DecodeByHand());
}

} // namespace

BENCHMARK(WalkGut)->Name("PackWalk/gut");
BENCHMARK(WalkReference)->Name("PackWalk/reference");
BENCHMARK(BuildGut)->Name("PackBuild/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildReference)->Name("PackBuild/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeGut)->Name("ValueDecode/gut");
BENCHMARK(DecodeReference)->Name("ValueDecode/reference");
BENCHMARK(DecodePaired)->Name("ValueDecode/paired");
