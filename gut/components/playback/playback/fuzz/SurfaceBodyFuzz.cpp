// Surface bodies and the bodies of the surface messages as a peer sends
// them: a first byte of 0 is followed by a surface's body, of 1 by a virtual
// surface's, of 2 by a surface message's (258) and of 3 by an add-master
// message's (259). What reads whole writes a body that reads back to the same
// body; a surface's playback ids are linked to nothing.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_surface_messages.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

cloud::MessageFactory* SurfaceMessageFactory(std::int32_t id)
{
    cloud::MessageFactory* found = nullptr;
    for (cloud::MessageFactoryBinding const& binding : pb::MessageFactoryBindings())
        if (binding.id == id)
            found = binding.factory;
    return found;
}

template <class T>
Bytes WrittenBody(T const& serializable)
{
    testsupport::ByteStream out;
    serializable.Write(out);
    return out.Bytes();
}

template <class Make>
void ReadBack(Make const& make, Bytes const& body)
{
    std::unique_ptr<cloud::Serializable> const first(make());
    testsupport::ByteStream stream(body);
    first->Read(stream);
    if (auto* surface = dynamic_cast<pb::Surface*>(first.get()))
        surface->PostLink(cloud::HConstObject<cloud::Object>());
    if (!stream.igood())
        return;
    Bytes const again = WrittenBody(*first);
    std::unique_ptr<cloud::Serializable> const second(make());
    testsupport::ByteStream secondStream(again);
    second->Read(secondStream);
    if (auto* surface = dynamic_cast<pb::Surface*>(second.get()))
        surface->PostLink(cloud::HConstObject<cloud::Object>());
    testsupport::fuzz::Check(secondStream.igood() && WrittenBody(*second) == again, "round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    Bytes const body(data + 1, data + size);
    try {
        switch (data[0]) {
        case 0:
            ReadBack([] { return new pb::Surface(nullptr, cloud::NoGroup); }, body);
            break;
        case 1:
            ReadBack([] { return new pb::VSurface(nullptr, cloud::NoGroup); }, body);
            break;
        case 2:
        case 3: {
            std::int32_t const id = data[0] == 2 ? pb::MsgSurface : pb::MsgVSurfaceAddMaster;
            if (cloud::MessageFactory* const factory = SurfaceMessageFactory(id))
                ReadBack([&] { return factory->New(id, nullptr); }, body);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // The replication layer logs what a body throws and drops the record.
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Bytes const device = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};
    Bytes surface = {0};
    surface.insert(surface.end(), device.begin(), device.end());
    Bytes const head = {0, 1, 1, 0, 1, 2};
    surface.insert(surface.end(), head.begin(), head.end());
    for (std::uint8_t const serial : {1, 0xFF}) {
        surface.insert(surface.end(), device.begin(), device.end());
        Bytes const master = {0,    0, 0, serial, 0, 1, 0, 0, 0, 0,    3, 0xE8, 0, 0, 3,
                              0xE8, 1, 0, 1,      0, 0, 0, 0, 0, 0x11, 0, 0,    0, 2};
        surface.insert(surface.end(), master.begin(), master.end());
    }
    seeds.Add("surface", surface);
    Bytes vsurface = surface;
    vsurface[0] = 1;
    vsurface[8] = 15;
    seeds.Add("vsurface", vsurface);
    seeds.Add("gmdown", {2, 1, 0, 0, 0, 9, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c});
    seeds.Add("choose", {2, 5, 0, 0, 0, 9, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0, 0, 0, 4});
    seeds.Add("move", {2, 6, 0, 0, 0, 9, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0, 0, 0, 4, 0, 1, 0, 0});
    seeds.Add("addmaster", {3, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0, 0, 0, 7});
}
