// A console's MIDI mapping in its plain binary form, as the node data that
// holds it travels: the first byte picks the mapper or one of its parts, the
// rest is the form. Whatever reads whole writes back a form that reads
// whole as the same bytes; a mapper read has its 16 channels, and every
// lookup on it, for each channel and the notes the bytes name, answers.

#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

using namespace Lumadex;

// The mapper, its channel list and note list, and their elements.
xtti::type_code const mapperCodes[] = {1248, 1267, 1269, 1261, 1268};
testsupport::fuzz::PlainForms const forms(mapperCodes);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    if (size > 1 && data[0] == 0) {
        xtti::type_reg const& reg = xtti::TypeReg(MidiMapper::TypeCode);
        MidiMapper mapper;
        if (testsupport::fuzz::PlainForms::ReadWhole(reg, {data + 1, data + size}, &mapper)) {
            testsupport::fuzz::Check(mapper.m_midiChannelMapList.size() == MidiMapper::ChannelCount,
                                     "a mapper read without its 16 channels");
            for (unsigned char channel = 0; channel < MidiMapper::ChannelCount; ++channel) {
                mapper.GetTypeForChannel(channel);
                for (std::size_t at = 1; at < size && at < 9; ++at) {
                    unsigned int key = 0;
                    unsigned char bar = 0;
                    mapper.GetKeyForMidiNote(channel, data[at], key, bar);
                    mapper.GetEncoderNameForNote(channel, data[at]);
                }
            }
            for (std::size_t at = 1; at < size && at < 9; ++at) {
                TriggerMacros macros;
                mapper.GetTriggerMacroForMidiNote(data[at], macros);
            }
        }
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    MidiMapper mapper;
    mapper.SetMidiChannelType(0, MidiChannelType_ProgrammingKeys);
    mapper.SetMidiChannelType(9, MidiChannelType_Wheels);
    TriggerMacros macros;
    macros.push_back(new TriggerMacro(TriggerMacroType_ReleaseAll));
    mapper.AddTriggerMacroForMidiNote(macros, 60);
    forms.AddSeed(seeds, "mapper", mapper);
    forms.AddSeed(seeds, "channels", mapper.m_midiChannelMapList);
    forms.AddSeed(seeds, "notes", mapper.m_midiNoteMacroList);
    forms.AddSeed(seeds, "channel", mapper.m_midiChannelMapList[9]);
    forms.AddSeed(seeds, "note", mapper.m_midiNoteMacroList[0]);
}
