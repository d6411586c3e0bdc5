// The body of a playback cloud object as a peer sends it, after the
// record's type code: the code in the first two bytes, big-endian, picks the
// class from the library's factory bindings, or this library's own class of
// a code that the control library binds (the fade-master task); the rest is
// the body.

#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "playback/playback/pb_highlight.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_pse_state.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_task.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <memory>
#include <vector>

namespace {

cloud::StdObjectFactory<pb::FadeMasterTask> fadeMasterFactory;

// The factory the cloud would take for the code: the last one bound.
cloud::ObjectFactory* FactoryFor(std::uint16_t type)
{
    cloud::ObjectFactory* found = type == pb::ObjCFadeMasterTask ? &fadeMasterFactory : nullptr;
    for (cloud::ObjectFactoryBinding const& binding : pb::ObjectFactoryBindings())
        if (binding.type == type)
            found = binding.factory;
    return found;
}

std::vector<std::uint8_t> Body(cloud::Object const& object)
{
    testsupport::ByteStream out;
    object.Write(out);
    return out.Bytes();
}

std::vector<std::uint8_t> Input(std::uint16_t type, std::vector<std::uint8_t> const& body)
{
    return testsupport::fuzz::Prefixed({static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)}, body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::uint16_t const type = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    cloud::ObjectFactory* const factory = FactoryFor(type);
    if (!factory)
        return 0;
    // Outside a cloud, as a replica is made before it is stored.
    std::unique_ptr<cloud::Object> const object(factory->New(type, nullptr, cloud::NoGroup));
    testsupport::fuzz::Check(object != nullptr, "a bound type makes its object");
    testsupport::ByteStream stream(std::vector<std::uint8_t>(data + 2, data + size));
    try {
        object->Read(stream);
    } catch (...) {
        // The replication layer logs what a body throws and drops the record.
        return 0;
    }
    if (!stream.igood())
        return 0;
    // What was read writes a body that reads back to the same body.
    std::vector<std::uint8_t> const again = Body(*object);
    std::unique_ptr<cloud::Object> const second(factory->New(type, nullptr, cloud::NoGroup));
    testsupport::ByteStream secondStream(again);
    second->Read(secondStream);
    testsupport::fuzz::Check(secondStream.igood() && Body(*second) == again, "round trip");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    pb::ShowState state(nullptr, cloud::NoGroup);
    std::vector<std::uint8_t> body = Body(state);
    seeds.Add("showstate", Input(pb::ObjShowState, body));
    body = {0x00, 0x00, 0x00, 0x07};
    seeds.Add("showstate-user7", Input(pb::ObjShowState, body));
    cloud::Guid const target(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 1, 2, 3}), 9);
    pb::FadeMasterTask fade(nullptr, cloud::NoGroup);
    seeds.Add("fademaster-empty", Input(pb::ObjCFadeMasterTask, Body(fade)));
    pb::FadeMasterTask const full(5, 0, 0x10000, Os::TimeMs(100), Os::TimeMs(2100), target);
    seeds.Add("fademaster", Input(pb::ObjCFadeMasterTask, Body(full)));
    pb::Highlight highlight(nullptr, cloud::NoGroup);
    pb::Highlight::Channels channels;
    channels.highlight(0);
    channels.highlight(511);
    highlight.updateHighlights(255, channels);
    seeds.Add("highlight", Input(pb::ObjHighlight, Body(highlight)));
    pb::PSE_State pse(nullptr, cloud::NoGroup);
    pse.Update(Os::TimeMs(1000), Os::TimeMs(2000), -1, 0.5, -0.0, 1e10, 2.0, 3.0);
    seeds.Add("pse", Input(pb::ObjPSEState, Body(pse)));
}
