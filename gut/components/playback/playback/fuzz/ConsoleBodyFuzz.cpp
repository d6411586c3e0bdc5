// A console object's body and the bodies of the console messages as a peer
// sends them: a first byte of 0 is followed by a console's body; of 1, by a
// message id of 257, 272 or 274 to 278 in two bytes, big-endian, and its
// body. What reads whole writes a body that reads back to the same body; a
// console's surface ids, which need their surfaces, are linked to nothing.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_console_messages.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "testsupport/playback/CloudBodyFuzzing.h"

namespace {

using testsupport::playback::Bytes;
using testsupport::playback::CheckRoundTrip;
using testsupport::playback::MessageFactoryFor;
using testsupport::playback::MessageInput;

// A console as a replica is built before its Read, outside a cloud.
class FuzzConsole : public pb::Console {
public:
    FuzzConsole() : pb::Console(nullptr, cloud::NoGroup) {}
};

bool IsConsoleMessage(std::int32_t id)
{
    return id == pb::MsgAddRemoveSurface || id == pb::MsgChooseMaster ||
           (id >= pb::MsgSelectedMasters && id <= pb::MsgThrusterMode && id != pb::MsgRestoreActivity);
}

// A console's surface ids, which need their surfaces, are linked to nothing.
void LinkToNothing(cloud::Serializable& read)
{
    if (auto* console = dynamic_cast<pb::Console*>(&read))
        console->PostLink(cloud::HConstObject<cloud::Object>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    try {
        if (data[0] == 0) {
            CheckRoundTrip([] { return new FuzzConsole(); }, Bytes(data + 1, data + size), LinkToNothing);
        } else if (data[0] == 1 && size >= 3) {
            std::int32_t const id = data[1] << 8 | data[2];
            cloud::MessageFactory* const factory = IsConsoleMessage(id) ? MessageFactoryFor(id) : nullptr;
            if (factory)
                CheckRoundTrip([&] { return factory->New(id, nullptr); }, Bytes(data + 3, data + size), LinkToNothing);
        }
    } catch (...) {
        // The replication layer logs what a body throws and drops the record.
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Bytes const device = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};
    Bytes console = {0};
    console.insert(console.end(), device.begin(), device.end());
    Bytes const head = {1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 3, 0, 1, 0, 0, 0, 2};
    console.insert(console.end(), head.begin(), head.end());
    for (std::uint8_t const serial : {1, 2, 2}) {
        console.insert(console.end(), device.begin(), device.end());
        Bytes const counter = {0, 0, 0, serial};
        console.insert(console.end(), counter.begin(), counter.end());
    }
    seeds.Add("console", console);
    seeds.Add("addsurface", MessageInput(pb::MsgAddRemoveSurface, {1, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0, 0, 0, 1}));
    seeds.Add("choosemaster", MessageInput(pb::MsgChooseMaster, {0, 0, 0x10, 0x03, 1}));
    seeds.Add("selection", MessageInput(pb::MsgSelectedMasters, {1, 0, 0, 0, 2, 0, 0, 0x10, 0x02, 0, 0, 0x10, 0x05}));
    seeds.Add("desklock", MessageInput(pb::MsgDeskLock, {1}));
    seeds.Add("gmdbo", MessageInput(pb::MsgGmDbo, {1}));
    seeds.Add("thruster", MessageInput(pb::MsgThrusterMode, {0, 0, 0, 3}));
}
