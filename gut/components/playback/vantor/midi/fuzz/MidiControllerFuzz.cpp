// Any MIDI byte stream, through the port's parser into the controller's
// input, as the port hands it over, with
// every input switch on: no read outside a message, and every frame it
// reports holds a time the messages can carry. The same bytes also go to
// the Show Control decoder as they are, with high bytes inside.

#include "playback/vantor/midi/midicontroller.h"

#include "hardware/hardware/midi/midi_parser.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/hardware/TableSequencer.h"
#include "testsupport/system/ScopedLogMask.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using testsupport::fuzz::Check;

namespace {

struct Rig;
Rig& TheRig();

// The controller's port lists no device, so nothing is ever opened.
struct Rig {
    Rig()
    {
        // The show's statics are made first, so that they outlive the
        // controller's shut-down at exit.
        Lumadex::LogicalNodeArray::GetArray();
        Hardware::Midi::SetSequencer(&sequencer);
        controller = std::make_unique<pb::MidiController>();
        // Masks reach only contexts that exist already.
        pb::MidiMessageLogContext();
        quiet.emplace("PB.MidiController", Os::Log::None);
        QObject::connect(
            controller.get(), &Hardware::Timecode::Device::frameRead, controller.get(),
            [](Hardware::Timecode::Device::Id const&, Hardware::Timecode::Frame const& f) {
                // Five bits of hours, and one more that a run's two frames can carry.
                Check(f.hours >= 0 && f.hours <= 32 && f.minutes >= 0 && f.minutes < 128 && f.seconds >= 0 &&
                          f.seconds < 128 && f.frames >= 0 && f.frames < 128,
                      "a frame beyond what the messages carry");
            },
            Qt::DirectConnection);
        controller->SetRealtimeDeviceGroupId(112);
        controller->EnableNotesReceive(true);
        controller->EnableMscReceive(true);
        controller->EnableMtcReceive(true);
        // The port's thread is stopped before the statics it logs through go.
        std::atexit([] { TheRig().controller.reset(); });
    }

    testsupport::TableSequencer sequencer;
    // The controller logs each message it reads; silent here, where only
    // what it does with the bytes counts.
    std::optional<testsupport::ScopedLogMask> quiet;
    std::unique_ptr<pb::MidiController> controller;
};

Rig& TheRig()
{
    static Rig* const rig = new Rig;
    return *rig;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Rig& rig = TheRig();
    Hardware::Midi::Parser parser(rig.controller->Input());
    // In reads of at most 64 bytes, as the port takes them.
    for (std::size_t at = 0; at < size; at += 64)
        parser.Feed(data + at, std::min<std::size_t>(64, size - at));
    // A copy of exactly the given length, so the sanitizer sees any read past it.
    std::unique_ptr<unsigned char[]> const bytes(new unsigned char[size ? size : 1]);
    std::copy(data, data + size, bytes.get());
    rig.controller->ParseMSC(bytes.get(), static_cast<unsigned int>(size));
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("notes", std::vector<std::uint8_t>{0x90, 0x3C, 0x7F, 0x3C, 0x00, 0x80, 0x3C, 0x40, 0xB0, 0x02, 0x40});
    seeds.Add("quarter-frames", std::vector<std::uint8_t>{0xF1, 0x04, 0xF1, 0x10, 0xF1, 0x23, 0xF1, 0x30, 0xF1, 0x42,
                                                          0xF1, 0x50, 0xF1, 0x61, 0xF1, 0x72});
    seeds.Add("full-frame", std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7});
    seeds.Add("msc-go", std::vector<std::uint8_t>{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '3', 0x00, 0xF7});
    seeds.Add("msc-timed-go", std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x04, 1, 2, 3, 4, 5, '1', '.',
                                                        '5', 0x00, '2', 0x00, 0x05, 0xF7});
    seeds.Add("msc-page", std::vector<std::uint8_t>{0xF0, 0x7F, 0x70, 0x02, 0x01, 0x1D, '4', 0x00, 0xF7});
    seeds.Add("msc-data", std::vector<std::uint8_t>{0x01, 0x01, '7', '0', '0', '0', '0', 0x00, '3', 0xF7});
}
