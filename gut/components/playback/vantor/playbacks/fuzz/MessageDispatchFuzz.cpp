// Any local messages to the console's dispatch, as the playback state hands
// them on: each 12 bytes of the input are one message (id, data word 1,
// data word 2, little-endian), given to this machine's console in a running
// playback cloud with playbacks on its masters and the controller gates
// mapped. A message is consumed exactly when the dispatch routes its id
// (a functional message only inside the playback range).

#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "playback/playback/pb_ccontroller.h"
#include "system/keyinput/fid.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t MessageSize = 12;
// A bound on one input's messages keeps a run's cloud small.
constexpr std::size_t MaxMessages = 64;

struct DispatchRig {
    testsupport::ScopedSharedMemoryPrefix prefix;
    testsupport::ControlPlaybackHost host;
    bool started = false;

    DispatchRig()
    {
        if (!host.Error().empty() || !host.Start())
            return;
        CController::Initialise();
        for (int slot = 0; slot < 4; ++slot) {
            pb::HPlayback const playback = host.Cloud().PlaybackOn(slot, 60 + static_cast<unsigned int>(slot));
            if (cloud::HObject<testsupport::HostPlayback> const hosted(playback); hosted.IsValid())
                hosted->UseStyle(
                    Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Lumadex::MasterDescSchema::defaultCueListMaster()));
        }
        started = true;
    }
    ~DispatchRig()
    {
        if (started)
            CController::Disconnect();
        pb::GutMessageDispatch::Finalize();
    }
};

DispatchRig& TheConsole()
{
    // Gone before the statics it made on its way up, the cloud's among them.
    static DispatchRig console;
    return console;
}

bool Routed(std::uint32_t id, std::uint32_t data1)
{
    switch (id) {
    case Gut::MID_FUNCTIONAL: {
        std::uint32_t const fid = data1 >> 16;
        return fid >= FID_PLAYBACK_SETPAGE && fid <= FID_PLAYBACK_MASTER_BACK_UP;
    }
    case Gut::MID_CCONTROLLER:
    case Gut::MID_WING_STATUS:
    case Gut::MID_LEARNTIMING:
    case Gut::MID_CAPTURE_PAGE_ACTIVITY:
    case Gut::MID_GRAB_WING_EVENTS:
        return true;
    default:
        return false;
    }
}

std::uint32_t Word(std::uint8_t const* data)
{
    return std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
           std::uint32_t{data[3]} << 24;
}

std::string Message(std::uint32_t id, std::uint32_t data1, std::uint32_t data2)
{
    std::string bytes;
    for (std::uint32_t const word : {id, data1, data2})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(word >> shift & 0xFF));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    DispatchRig& console = TheConsole();
    if (!console.started)
        return 0;
    for (std::size_t i = 0; i + MessageSize <= size && i / MessageSize < MaxMessages; i += MessageSize) {
        std::uint32_t const id = Word(data + i);
        std::uint32_t const data1 = Word(data + i + 4);
        std::uint32_t const data2 = Word(data + i + 8);
        bool const consumed = pb::GutHandleMessage(Gut::Message(id, data1, data2));
        testsupport::fuzz::Check(consumed == Routed(id, data1), "consumed exactly the routed messages");
    }
    console.host.Cloud().Application().ClearQueue(Self);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    auto const key = [](std::uint32_t fid, std::uint32_t master, std::uint32_t value = 0xFFFFFFFF) {
        return Message(Gut::MID_FUNCTIONAL, fid << 16 | master, value);
    };
    seeds.Add("go", key(FID_PLAYBACK_GO, 0x1002));
    seeds.Add("choose-go", key(FID_PLAYBACK_CHOOSE_DOWN, 0x1003) + key(FID_PLAYBACK_GO, 0x1003) +
                               key(FID_PLAYBACK_GO, 0x1003, 1) + key(FID_PLAYBACK_CHOOSE_UP, 0x1003));
    seeds.Add("all", key(FID_PLAYBACK_GOALL, 0) + key(FID_PLAYBACK_HALTALL, 0) + key(FID_PLAYBACK_RELEASEALL, 0) +
                         key(FID_PLAYBACK_RELEASEALL_LIST, 0));
    seeds.Add("thruster", key(FID_PLAYBACK_CHOOSE, 0x1004) + key(FID_PLAYBACK_THRUSTER, 0xFFFF, 7) +
                              key(FID_PLAYBACK_THRUSTER_MODE, 0) + key(FID_PLAYBACK_THRUSTER_STORE, 0xFFFF));
    seeds.Add("learn", Message(Gut::MID_LEARNTIMING, 0x1002, 1500) + key(FID_PLAYBACK_GO, 0x1002));
    seeds.Add("fader", Message(Gut::MID_CCONTROLLER, 0, 0x1003) + Message(Gut::MID_CCONTROLLER, 1, 0));
    seeds.Add("wing", Message(Gut::MID_WING_STATUS, 0x80040000u | 2u << 24, 0) +
                          Message(Gut::MID_WING_STATUS, 0x00040000u | 2u << 24, 0));
    seeds.Add("outside", key(384, 0x1002) + key(442, 0x1002) + Message(7, 1, 2));
}
