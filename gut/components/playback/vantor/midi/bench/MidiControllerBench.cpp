// The MIDI input path: a stream of 10,000 mixed messages (eight quarter
// frames, a note on and a Show Control GO, a thousand times over) through
// the port's parser into the controller, with this console's node, its MIDI
// mapping and the cuelist directory in a show, and its local messages
// posted to the application; beside a hand-written switch over the same
// bytes that assembles the frames, maps the note by a table and reads the
// GO's numbers into the same messages in a plain array. The controller's log
// lines are off in both: they would time the log writer. The same pair over
// 10,000 quarter frames alone times the decode without the show's reads.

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

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr unsigned int Runs = 1000;
constexpr unsigned int MessagesPerRun = 10;
constexpr unsigned int Cuelist3 = 7;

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
struct Rig : Hardware::Midi::Parser::Sink {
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
        QObject::connect(
            controller.get(), &Hardware::Timecode::Device::frameRead, controller.get(),
            [this](Hardware::Timecode::Device::Id const&, Hardware::Timecode::Frame const&) { ++frames; },
            Qt::DirectConnection);
    }
    ~Rig()
    {
        controller.reset();
        Lumadex::PublicDirectory::parray = Comm::ArrayRef();
        Hardware::Midi::SetSequencer(nullptr);
    }

    void ShortMessage(std::uint32_t message) override { controller->ShortMsgHandler({{nullptr, 0}, message}); }
    void SysExMessage(unsigned char const* bytes, std::uint32_t count) override
    {
        controller->SysExHandler({{nullptr, 0}, bytes, count});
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

void ParseGut(benchmark::State& state, bool mixed)
{
    static Rig rig;
    std::vector<unsigned char> const& stream = Stream(mixed);
    for (auto _ : state) {
        Hardware::Midi::Parser parser(rig);
        for (unsigned char byte : stream)
            parser.Feed(byte);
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

void ParseReference(benchmark::State& state, bool mixed)
{
    std::vector<unsigned char> const& stream = Stream(mixed);
    std::array<std::uint32_t, 128> keys{};
    for (unsigned int i = 0; i < keys.size(); ++i)
        keys[i] = 0x1000 + i;
    std::vector<Posted> posts;
    posts.reserve(4 * Runs);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        posts.clear();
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
                    // F0 7F dev 02 fmt GO cue list: the cuelist's item by its number.
                    if (sysexCount >= 7 && sysex[1] == 0x7F && sysex[3] == 0x02 && sysex[5] == 0x01) {
                        unsigned char const* p = sysex + 6;
                        unsigned char const* const end = sysex + sysexCount;
                        std::uint32_t const cue = Field(p, end);
                        std::uint32_t const list = Field(p, end);
                        std::uint32_t const item = list == 3u << 16 ? Cuelist3 : 0xFFFF;
                        posts.push_back({8, 0x10000 | item, cue});
                    }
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
                    posts.push_back({data[1] ? 81u : 82u, keys[data[0]], data[0] * 65536u + data[1]});
                    count = 0;
                }
                break;
            case 0xF0:
                if (status == 0xF1) {
                    unsigned int const piece = data[0] >> 4 & 7;
                    mask = static_cast<std::uint8_t>(mask | 1u << piece);
                    value |= static_cast<std::uint32_t>(data[0] & 0xF) << (piece * 4);
                    if (piece == 7) {
                        frames += mask == 0xFF;
                        benchmark::DoNotOptimize(value);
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
        benchmark::DoNotOptimize(posts.data());
    }
    state.counters["messages"] = Runs * MessagesPerRun;
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(ParseGut, mixed, true)->Name("MidiStream10000/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseReference, mixed, true)->Name("MidiStream10000/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseGut, quarters, false)->Name("QuarterFrames10000/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseReference, quarters, false)->Name("QuarterFrames10000/reference")->Unit(benchmark::kMicrosecond);
