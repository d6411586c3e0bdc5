// Any decoded OSC message through the controller's matching, argument
// picking and handlers, with input on and every gate of the product open:
// no read outside the message, and no fader move stored but for a master
// 0 to 90 at a position the console can take.

#include "playback/vantor/osc/osccontroller.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedProductType.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

using testsupport::fuzz::Check;

namespace {

struct Rig {
    Rig()
    {
        // The show's statics are made first, so that they outlive the controller.
        Lumadex::LogicalNodeArray::GetArray();
        controller = std::make_unique<pb::OscController>();
        pb::OscControllerLogContext();
        quiet.emplace("PB.OscController", Os::Log::None);
        product.emplace(Os::ProductZub4);
        pb::OscController::input_enabled.store(true);
    }

    std::optional<testsupport::ScopedLogMask> quiet;
    std::optional<testsupport::ScopedProductType> product;
    std::unique_ptr<pb::OscController> controller;
};

Rig& TheRig()
{
    static Rig* const rig = new Rig;
    return *rig;
}

// A message of the address and the argument bytes after it, as a packet.
std::string Message(std::string const& address, std::string const& tags, std::string const& arguments)
{
    std::string out = address;
    out.append(4 - out.size() % 4, '\0');
    out += tags;
    out.append(4 - out.size() % 4, '\0');
    return out + arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Rig& rig = TheRig();
    // A copy of exactly the given length, so the sanitizer sees any read past it.
    std::vector<char> const bytes(data, data + size);
    rig.controller->ProcessOSC(bytes.data(), static_cast<int>(bytes.size()));
    for (auto const& [master, position] : rig.controller->FaderMoves()) {
        bool const known = master == 0x100C ||
                           (master >> 12 >= 1 && master >> 12 <= 9 && (master & 0xFFF) >= 2 && (master & 0xFFF) <= 11);
        Check(known, "a fader move of a master the console does not have");
        Check(position <= 0x10000, "a fader position beyond full");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("go-segments", Message("/zub/hardware/go/3/1", ",", ""));
    seeds.Add("go-arguments", Message("/zub/hardware/go", ",iT", std::string("\0\0\0\3", 4)));
    seeds.Add("fader", Message("/zub/hardware/fader/1/4294967551", ",", ""));
    seeds.Add("playback-go", Message("/zub/playback/go", ",is",
                                     std::string("\0\0\0\0"
                                                 "2.5\0",
                                                 8)));
    seeds.Add("timed-go", Message("/zub/msc/timed_go", ",bfif",
                                  std::string("\0\0\0\1x\0\0\0"
                                              "\x40\x20\0\0"
                                              "\0\0\0\4"
                                              "\0\0\0\0",
                                              20)));
    seeds.Add("midi-on", Message("/zub/midi/on/1/60/0", ",", ""));
    seeds.Add("trackball", Message("/zub/hardware/trackball", ",ff", std::string("\x3f\0\0\0\x3f\0\0\0", 8)));
    seeds.Add("cue-nan", Message("/zub/msc/go/4/nan", ",", ""));
}
