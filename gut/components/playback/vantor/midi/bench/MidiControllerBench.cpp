// The MIDI input path: a stream of 10,000 mixed messages (eight quarter
// frames, a note on and a Show Control GO, a thousand times over) through
// the port's parser, in reads of 64 bytes as the port takes them, into the
// controller's input as the port hands them over, with this console's node,
// its MIDI mapping and the cuelist directory in a show, its local messages
// posted to the application and its frames told to a listener of the
// controller, as the timecode input listens; beside a hand-written switch
// over the same bytes doing the same job: it assembles the frames, moves
// them on by the two frames a run takes and tells a listener, maps the note
// by its channel's type and a table, takes the GO for this device or all in
// this format or all, reads its numbers, finds the list or the scene in a
// table of numbers and posts the same messages to a queue under a lock that
// wakes its reader, as the application's does. The controller's log lines
// are off in both: they would time the log writer. The same pair over
// 10,000 quarter frames alone times the decode without the show's reads.
// The "InTurn" runs time the two pass for pass in turn, so that a load that
// moves meets both alike.

#include "playback/vantor/midi/midicontroller.h"

#include "hardware/hardware/midi/midi_parser.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "testsupport/hardware/TableSequencer.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/FakeTriggerServices.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr unsigned int Runs = 1000;
constexpr unsigned int MessagesPerRun = 10;
constexpr unsigned int Cuelist3 = 7;
// What the port reads at once.
constexpr std::size_t ReadBytes = 64;

// The mixed stream, or 10,000 quarter frames alone.
std::vector<unsigned char> const& Stream(bool mixed)
{
    static std::vector<unsigned char> const quarters = [] {
        std::vector<unsigned char> out;
        unsigned char const quarter[] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
        for (unsigned int i = 0; i < Runs * MessagesPerRun / 8; ++i)
            for (unsigned char q : quarter) {
                out.push_back(0xF1);
                out.push_back(q);
            }
        return out;
    }();
    if (!mixed)
        return quarters;
    static std::vector<unsigned char> const bytes = [] {
        std::vector<unsigned char> out;
        unsigned char const quarter[] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
        unsigned char const go[] = {0xF0, 0x7F, 0x7F, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7};
        for (unsigned int i = 0; i < Runs; ++i) {
            for (unsigned char q : quarter) {
                out.push_back(0xF1);
                out.push_back(q);
            }
            out.insert(out.end(), {0x90, static_cast<unsigned char>(i % 20), 0x64});
            out.insert(out.end(), std::begin(go), std::end(go));
        }
        return out;
    }();
    return bytes;
}

// The console of a show with its MIDI mapping, the cuelist directory and
// an application for the posts, once for the program.
struct Rig final : Hardware::Timecode::Device::FrameListener {
    Rig()
    {
        sequencer.SetDevices({});
        Hardware::Midi::SetSequencer(&sequencer);
        services.SetPlatform(true);
        auto* console = new Lumadex::ConsoleClient(1);
        console->midiMapper.SetMidiChannelType(0, Lumadex::MidiChannelType_ConsolePlaybacks);
        show.Store(Lumadex::LogicalNodeArray::ArrayId, 1, console);
        auto* directory = new testsupport::TestDirectory(2, 0, L"Cuelists");
        directory->directory.m_list.push_back(Lumadex::ShowItemId(2, Cuelist3));
        directory->directory.SetDatabaseContext(show.Database());
        show.Store(1, 0, directory);
        show.Store(2, Cuelist3, new testsupport::TestItem(2, Lumadex::DirectoryId(1, 0), decimal(3, 0)));
        show.Open();
        Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(Lumadex::LogicalNodeId(1));
        Lumadex::PublicDirectory::parray = show.Array(1);
        controller = std::make_unique<pb::MidiController>();
        // Masks reach only contexts that exist already.
        pb::MidiMessageLogContext();
        Lumadex::MidiMapperLogContext();
        quiet.emplace("PB.MidiController", Os::Log::None);
        quietMapper.emplace("MidiMapper", Os::Log::None);
        controller->EnableNotesReceive(true);
        controller->EnableMscReceive(true);
        controller->EnableMtcReceive(true);
        controller->AddFrameListener(*this);
    }
    ~Rig()
    {
        controller->RemoveFrameListener(*this);
        controller.reset();
        Lumadex::PublicDirectory::parray = Comm::ArrayRef();
        Hardware::Midi::SetSequencer(nullptr);
    }

    void FrameRead(Hardware::Timecode::Device::Id const&, Hardware::Timecode::Frame const& frame) override
    {
        benchmark::DoNotOptimize(frame);
        ++frames;
    }

    testsupport::TestApplication app{L"console"};
    testsupport::TableSequencer sequencer;
    testsupport::FakeTriggerServices services;
    testsupport::CurrentShow show{{1, 2}, {Lumadex::LogicalNodeArray::GetSchema()}};
    std::optional<testsupport::ScopedLogMask> quiet;
    std::optional<testsupport::ScopedLogMask> quietMapper;
    std::unique_ptr<pb::MidiController> controller;
    std::uint64_t frames = 0;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

// The stream through the port's parser in its reads.
void GutPass(Rig& rig, std::vector<unsigned char> const& stream)
{
    Hardware::Midi::Parser parser(rig.controller->Input());
    for (std::size_t at = 0; at < stream.size(); at += ReadBytes)
        parser.Feed(stream.data() + at, std::min(ReadBytes, stream.size() - at));
}

void ParseGut(benchmark::State& state, bool mixed)
{
    Rig& rig = TheRig();
    rig.frames = 0;
    std::vector<unsigned char> const& stream = Stream(mixed);
    for (auto _ : state) {
        GutPass(rig, stream);
        state.PauseTiming();
        rig.app.ClearQueue(Self);
        state.ResumeTiming();
    }
    state.counters["messages"] = Runs * MessagesPerRun;
    state.counters["frames"] = static_cast<double>(rig.frames) / static_cast<double>(state.iterations());
}

struct Posted {
    std::uint32_t id, data1, data2;
};

// A main loop's queue, as the application keeps it.
struct Queue {
    void Post(std::uint32_t id, std::uint32_t data1, std::uint32_t data2)
    {
        {
            std::lock_guard<std::mutex> const hold(lock);
            posts.push_back({id, data1, data2});
        }
        wake.notify_all();
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Posted> posts;
};

struct Time {
    int hours, minutes, seconds, frames;
};

// The fields of a GO: digits and a point, ended by 0x00 or the end.
std::uint32_t Field(unsigned char const*& p, unsigned char const* end)
{
    std::uint32_t whole = 0;
    std::uint32_t fraction = 0;
    std::uint32_t weight = 1000;
    bool point = false;
    bool any = false;
    for (; p < end && *p < 0x80; ++p) {
        unsigned char const c = *p;
        if (c == 0) {
            ++p;
            break;
        }
        any = true;
        if (c == '.')
            point = true;
        else if (point) {
            fraction += (c - '0') * weight;
            weight /= 10;
        } else
            whole = whole * 10 + (c - '0');
    }
    return any ? whole << 16 | fraction : 0xFFFF0000;
}

// The hand-written switch: the show's tables, the listener and the queue.
class Reference {
public:
    Reference()
    {
        for (unsigned int i = 0; i < m_keys.size(); ++i) {
            m_keys[i] = 0x1000 + i;
            m_bars[i] = i % 5 ? 0xFF : 0;
        }
        m_types.fill(0);
        m_types[0] = Lumadex::MidiChannelType_ConsolePlaybacks;
    }

    void Pass(std::vector<unsigned char> const& stream)
    {
        unsigned char status = 0;
        unsigned char data[2] = {};
        unsigned int count = 0;
        unsigned char sysex[130];
        unsigned int sysexCount = 0;
        bool inSysex = false;
        std::uint8_t mask = 0;
        std::uint32_t value = 0;
        for (unsigned char byte : stream) {
            if (inSysex) {
                if (byte == 0xF7) {
                    inSysex = false;
                    Command(sysex, sysexCount);
                } else if (sysexCount < sizeof sysex) {
                    sysex[sysexCount++] = byte;
                }
                continue;
            }
            if (byte == 0xF0) {
                inSysex = true;
                sysex[0] = byte;
                sysexCount = 1;
                continue;
            }
            if (byte & 0x80) {
                status = byte;
                count = 0;
                continue;
            }
            data[count++] = byte;
            switch (status & 0xF0) {
            case 0x90:
                if (count == 2) {
                    if (m_types[status & 0x0F] == Lumadex::MidiChannelType_ConsolePlaybacks)
                        m_queue.Post(data[1] ? 81u : 82u, m_keys[data[0]],
                                     data[0] * 65536u + m_bars[data[0]] * 256u + data[1]);
                    count = 0;
                }
                break;
            case 0xF0:
                if (status == 0xF1) {
                    unsigned int const piece = data[0] >> 4 & 7;
                    mask = static_cast<std::uint8_t>(mask | 1u << piece);
                    value |= static_cast<std::uint32_t>(data[0] & 0xF) << (piece * 4);
                    if (piece == 7) {
                        if (mask == 0xFF)
                            Report(value);
                        mask = 0;
                        value = 0;
                    }
                    count = 0;
                }
                break;
            default:
                count = 0;
                break;
            }
        }
    }

    void Clear() { m_queue.posts.clear(); }
    std::uint64_t Frames() const { return m_frames; }

private:
    // The list numbers of the show, ascending, with their items.
    struct List {
        std::uint32_t number, item;
    };

    // F0 7F dev 02 fmt GO cue list [scene]: to this device or all, in this
    // format or all, the cuelist's or the scene's item by its number.
    void Command(unsigned char const* sysex, unsigned int count)
    {
        if (count < 7 || sysex[1] != 0x7F || sysex[3] != 0x02 || sysex[5] != 0x01)
            return;
        if (sysex[2] != 0x7F && sysex[2] != m_device && sysex[2] != m_group)
            return;
        if (sysex[4] != m_format && sysex[4] != 0x7F)
            return;
        unsigned char const* p = sysex + 6;
        unsigned char const* const end = sysex + count;
        std::uint32_t const cue = Field(p, end);
        std::uint32_t const list = Field(p, end);
        bool const scene = p < end && *p == 0x05;
        std::array<List, 1> const& table = scene ? m_scenes : m_lists;
        auto const found = std::lower_bound(table.begin(), table.end(), list,
                                            [](List const& l, std::uint32_t n) { return l.number < n; });
        std::uint32_t const item = found != table.end() && found->number == list ? found->item : 0xFFFF;
        m_queue.Post(scene ? 9 : 8, 0x10000 | item, cue);
    }

    // Two frames on at the run's rate, round at midnight.
    void Report(std::uint32_t value)
    {
        unsigned int const rate = m_rates[value >> 29 & 3];
        unsigned int const hours = value >> 24 & 0x1F;
        unsigned int const index =
            ((hours * 60 + (value >> 16 & 0x3F)) * 60 + (value >> 8 & 0x3F)) * rate + (value & 0x1F) + 2;
        unsigned int const seconds = index / rate;
        Time time{static_cast<int>(seconds / 3600), static_cast<int>(seconds % 3600 / 60),
                  static_cast<int>(seconds % 60), static_cast<int>(index % rate)};
        if (time.hours >= 24 && hours < 24)
            time.hours -= 24;
        m_listener(time);
    }

    std::array<std::uint32_t, 128> m_keys{};
    std::array<std::uint8_t, 128> m_bars{};
    std::array<std::uint8_t, 16> m_types{};
    std::array<List, 1> const m_lists{{{3u << 16, Cuelist3}}};
    std::array<List, 1> const m_scenes{{{3u << 16, Cuelist3 + 1}}};
    unsigned char const m_device = 0;
    unsigned char const m_group = 0;
    unsigned char const m_format = 1;
    unsigned int const m_rates[4] = {24, 25, 30, 30};
    std::uint64_t m_frames = 0;
    std::function<void(Time const&)> const m_listener = [this](Time const& time) {
        benchmark::DoNotOptimize(time);
        ++m_frames;
    };
    Queue m_queue;
};

void ParseReference(benchmark::State& state, bool mixed)
{
    std::vector<unsigned char> const& stream = Stream(mixed);
    Reference reference;
    for (auto _ : state) {
        reference.Pass(stream);
        state.PauseTiming();
        reference.Clear();
        state.ResumeTiming();
    }
    state.counters["messages"] = Runs * MessagesPerRun;
    state.counters["frames"] = static_cast<double>(reference.Frames()) / static_cast<double>(state.iterations());
}

// Ours and the reference pass for pass, in turn, so that both meet the same
// load: the ratio of their totals and of their fastest passes.
void ParseInTurn(benchmark::State& state, bool mixed)
{
    using Clock = std::chrono::steady_clock;
    Rig& rig = TheRig();
    std::vector<unsigned char> const& stream = Stream(mixed);
    Reference reference;
    Clock::duration ours{};
    Clock::duration theirs{};
    Clock::duration fastestOurs = Clock::duration::max();
    Clock::duration fastestTheirs = Clock::duration::max();
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            bool const gut = (turn == 0) == oursFirst;
            Clock::time_point const start = Clock::now();
            if (gut)
                GutPass(rig, stream);
            else
                reference.Pass(stream);
            Clock::duration const took = Clock::now() - start;
            (gut ? ours : theirs) += took;
            Clock::duration& fastest = gut ? fastestOurs : fastestTheirs;
            fastest = std::min(fastest, took);
        }
        oursFirst = !oursFirst;
        state.PauseTiming();
        rig.app.ClearQueue(Self);
        reference.Clear();
        state.ResumeTiming();
    }
    auto const us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    double const passes = static_cast<double>(state.iterations());
    state.counters["ours_us"] = us(ours) / passes;
    state.counters["reference_us"] = us(theirs) / passes;
    state.counters["ratio"] = us(theirs) / us(ours);
    state.counters["fastest_ratio"] = us(fastestTheirs) / us(fastestOurs);
}

} // namespace

BENCHMARK_CAPTURE(ParseGut, mixed, true)->Name("MidiStream10000/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseReference, mixed, true)->Name("MidiStream10000/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseGut, quarters, false)->Name("QuarterFrames10000/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseReference, quarters, false)->Name("QuarterFrames10000/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseInTurn, mixed, true)->Name("MidiStream10000InTurn")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseInTurn, quarters, false)->Name("QuarterFrames10000InTurn")->Unit(benchmark::kMicrosecond);
