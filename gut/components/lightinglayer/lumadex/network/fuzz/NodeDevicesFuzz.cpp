// The device-id map, the node options, the DMX source maps and the sACN
// priority map as a node's record holds them: the first byte picks the
// type, the rest is its plain binary form. Whatever reads whole writes a
// form that reads whole as the same bytes again.

#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_source.h"
#include "lightinglayer/lumadex/network/lumadex_acn_output_priority_map.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/network/lumadex_midi_options.h"
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

// The position in this table is what the first input byte selects, so inserting or reordering
// codes changes the meaning of inputs already saved in a corpus. New codes belong at the end.
xtti::type_code const nodeCodes[] = {1164, 862, 1336, 1383, 863, 1330, 1396, 1397, 1399, 1271, 1273, 1274};
// Built once at start-up and only read afterwards, so no state passes from one input to the next
// through it.
testsupport::fuzz::PlainForms const forms(nodeCodes);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // Covers three shapes of entry in one map: DMX 1 with two physical devices, DMX 2 created with
    // none mapped, and a timecode device with one.
    Lumadex::DeviceIdMap map;
    map.Map(VirtualDevice::Id(VirtualDevice::DMX, 1), PhysicalDevice::DmxAcnId());
    map.Map(VirtualDevice::Id(VirtualDevice::DMX, 1),
            PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, 0x0403, 0x6001, 7, 0));
    map.Create(VirtualDevice::Id(VirtualDevice::DMX, 2));
    map.Map(VirtualDevice::Id(VirtualDevice::Timecode, 1),
            PhysicalDevice::Id(PhysicalDevice::TimecodeMidi, 0, 0, 0, 0));
    forms.AddSeed(seeds, "deviceidmap", map);
    forms.AddSeed(seeds, "deviceidmap-empty", Lumadex::DeviceIdMap());
    forms.AddSeed(seeds, "midioptions", Lumadex::MidiOptions());
    forms.AddSeed(seeds, "oscoptions", Lumadex::OscOptions());
    forms.AddSeed(seeds, "remoteoptions", Lumadex::ZubRemoteOptions{true});
    forms.AddSeed(seeds, "timecodeoptions", Lumadex::TimecodeOptions());
    Lumadex::TimecodeOptionsMap options;
    options[VirtualDevice::Id(VirtualDevice::Timecode, 1)].SetType(PhysicalDevice::TimecodeMidi);
    // Indexing alone is enough to insert the entry, which leaves timecode device 2 with default
    // options beside the MIDI one.
    options[VirtualDevice::Id(VirtualDevice::Timecode, 2)];
    // This form of AddSeed takes a type code and an address, so the code has to name the type of
    // the object pointed to; the pointer itself carries no type to check it by.
    forms.AddSeed(seeds, "timecodeoptionsmap", 1330, &options);
    forms.AddSeed(seeds, "dmxsourcechannel", Lumadex::DmxSourceChannel(2, 128));
    Lumadex::DmxSourceMap sources;
    // The outer key is the universe and the inner one the channel. The two entries differ in
    // universe, channel and source, so a mixed-up field shows in the bytes.
    sources[1][7] = Lumadex::DmxSourceChannel(1, 10);
    sources[3][512] = Lumadex::DmxSourceChannel(4, 255);
    // The inner map of universe 1 is a seed by itself, then the whole map that contains it.
    forms.AddSeed(seeds, "dmxsourceuniverse", 1397, &sources[1]);
    forms.AddSeed(seeds, "dmxsourcemap", 1399, &sources);
    Lumadex::AcnChannelPriorityPair const pair{Acn::UniverseAddress(1), Lumadex::AcnPriorityBuffer()};
    forms.AddSeed(seeds, "acnprioritypair", 1271, &pair);
    Lumadex::AcnOutputPriorityMap priorities;
    priorities.Map(Acn::UniverseAddress(1), Lumadex::AcnPriorityBuffer());
    // Universes 1 and 63999 are the two ends of the range sACN gives to data.
    priorities.Map(Acn::UniverseAddress(63999), Lumadex::AcnPriorityBuffer());
    // The same priorities are seeded twice, as the bare list of entries and as the map around it.
    forms.AddSeed(seeds, "acnprioritylist", 1273, &priorities.Entries());
    forms.AddSeed(seeds, "acnprioritymap", priorities);
}
