// The MIDI mapper's lookups of a stream of notes and controller changes, as
// the MIDI controller asks them for every message, with the encoder and
// fader gate open and the mapper's Debug lines off; beside a plain index of
// the same tables written for these messages alone, apart and alternately
// in one run.

#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"
#include "system/os/oslog.h"
#include "testsupport/bench/PairedTiming.h"
#include "testsupport/system/ScopedLogMask.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace Lumadex;

constexpr std::size_t Messages = 4096;

struct Message {
    unsigned char kind; // 0 a key note, 1 an encoder note, 2 a controller
    unsigned char channel;
    unsigned char number;
    unsigned char value;
};

std::vector<Message> Stream()
{
    std::mt19937 random(1248);
    std::vector<Message> messages(Messages);
    for (Message& m : messages) {
        m.kind = static_cast<unsigned char>(random() % 3);
        m.channel = static_cast<unsigned char>(random() % 4);
        m.number = static_cast<unsigned char>(random() % (m.kind == 2 ? 12 : m.kind == 1 ? 24 : 77));
        m.value = static_cast<unsigned char>(random() % 128);
    }
    return messages;
}

MidiMapper Mapper()
{
    MidiMapper mapper;
    mapper.SetMidiChannelType(0, MidiChannelType_ProgrammingKeys);
    mapper.SetMidiChannelType(1, MidiChannelType_SoftKeys);
    mapper.SetMidiChannelType(2, MidiChannelType_ConsolePlaybacks);
    mapper.SetMidiChannelType(3, MidiChannelType(6));
    return mapper;
}

// The gate open whatever this machine is.
class OpenGate : public TriggerServices {
public:
    bool ThirdPartyInputsSupported() const override { return true; }
};

// One pass of the stream through the mapper.
class Lookups {
public:
    Lookups() : m_before(Open(m_gate)) {}
    ~Lookups() { TriggerServices::Install(m_before); }
    Lookups(Lookups const&) = delete;
    Lookups& operator=(Lookups const&) = delete;

    void operator()() const
    {
        unsigned sum = 0;
        for (Message const& m : m_messages) {
            if (m.kind == 0) {
                unsigned key;
                unsigned char bar;
                if (m_mapper.GetKeyForMidiNote(m.channel, m.number, key, bar))
                    sum += key + bar;
            } else if (m.kind == 1) {
                WheelMapper::WheelId wheel = 0;
                short delta = 0;
                if (m_mapper.GetEncoderForMidiNote(m.channel, m.number, m.value, wheel, delta))
                    sum += wheel + static_cast<unsigned>(delta);
            } else {
                unsigned fader = m.number;
                unsigned char level = m.value, bar;
                if (m_mapper.GetFaderForController(m.channel, m.number, fader, level, bar))
                    sum += level + bar;
            }
        }
        benchmark::DoNotOptimize(sum);
    }

private:
    // The mapper's log context is made before its mask is set.
    static TriggerServices const* Open(TriggerServices const& gate)
    {
        MidiMapperLogContext();
        return TriggerServices::Install(&gate);
    }

    OpenGate const m_gate;
    TriggerServices const* const m_before;
    testsupport::ScopedLogMask const m_quiet{"MidiMapper", Os::Log::AllButDebug};
    std::vector<Message> const m_messages = Stream();
    MidiMapper const m_mapper = Mapper();
};

// One pass of the stream through the plain index: the programming keys of
// notes 0 to 76 and the playback keys of notes 0 to 66, taken from the
// mapper once.
class LookupsReference {
public:
    LookupsReference()
    {
        MidiMapperLogContext();
        testsupport::ScopedLogMask const quiet("MidiMapper", Os::Log::AllButDebug);
        MidiMapper const mapper = Mapper();
        unsigned char bar;
        for (unsigned note = 0; note < m_programming.size(); ++note)
            mapper.GetKeyForMidiNote(0, static_cast<unsigned char>(note), m_programming[note], bar);
        for (unsigned note = 0; note < m_playback.size(); ++note)
            mapper.GetKeyForMidiNote(2, static_cast<unsigned char>(note), m_playback[note], bar);
    }

    void operator()() const
    {
        unsigned sum = 0;
        for (Message const& m : m_messages) {
            if (m.kind == 0) {
                unsigned const type = m_types[m.channel];
                if (type == 1)
                    sum += m_programming[m.number] + 255;
                else if (type == 2 && m.number < 48)
                    sum += 88 + m.number + 255;
                else if (type >= 3 && type <= 11 && m.number < 67) {
                    unsigned const key = m_playback[m.number];
                    sum += key + (key >= 70 && key <= 74 ? (m.number == 58 ? 0 : type - 3) : 255);
                }
            } else if (m.kind == 1) {
                sum += m.number / 2u + static_cast<unsigned>(m.number % 2 ? -m.value : m.value);
            } else {
                sum += m.value < 64 ? 2u * m.value : 2u * m.value + 1;
            }
        }
        benchmark::DoNotOptimize(sum);
    }

private:
    std::array<unsigned, 77> m_programming{};
    std::array<unsigned, 67> m_playback{};
    std::array<unsigned char, 16> const m_types{1, 2, 3, 6};
    std::vector<Message> const m_messages = Stream();
};

void MidiLookupsGut(benchmark::State& state)
{
    testsupport::PairedTiming::RunAlone(state, Lookups(), Messages);
}

void MidiLookupsReference(benchmark::State& state)
{
    testsupport::PairedTiming::RunAlone(state, LookupsReference(), Messages);
}

void MidiLookupsPaired(benchmark::State& state)
{
    testsupport::PairedTiming::Run(state, Lookups(), LookupsReference());
}

} // namespace

BENCHMARK(MidiLookupsGut)->Name("MidiLookups/gut");
BENCHMARK(MidiLookupsReference)->Name("MidiLookups/reference");
BENCHMARK(MidiLookupsPaired)->Name("MidiLookups/paired");
