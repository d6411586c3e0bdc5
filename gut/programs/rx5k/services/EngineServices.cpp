/*
 * Routes the node's calls into the playback engine through one process-wide table of function
 * pointers. The constructor fills the table with the real entries, and each free function fetches
 * it through GetEngineServices and tests the entry before calling it. Because the table is read
 * anew on each call, an entry replaced at run time takes effect at the next call.
 * InstallPlaybackControl stands apart and fills a hook in the playback library's own table.
 */
#include "programs/rx5k/services/EngineServices.h"

#include "playback/merrow/dmx/DmxOutputAcn.h"
#include "playback/merrow/dmx/DmxOutputArtNet.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/midi/midicontroller.h"
#include "playback/vantor/timecode/timecode_controller.h"
#include "programs/rx5k/settings/NodeSettings.h"

#include "cloud/cloud.h"

namespace {

// Made on the main loop at the first stage 100 and kept for the process,
// initialized at each stage 100 and finalized on the way down: a static
// destructor would run after the Qt core its object lives on.
pb::Timecode::Controller& NodeTimecode()
{
    static auto* const controller = new pb::Timecode::Controller;
    return *controller;
}

bool StartNodeTimecode()
{
    return NodeTimecode().Initialize();
}

void StopNodeTimecode()
{
    NodeTimecode().Finalize();
}

} // namespace

EngineServices::EngineServices()
    : artNetRunning(&pb::Dmx::OutputArtNet::IsRunning), acnRunning(&pb::Dmx::OutputAcn::IsRunning),
      timecodeInitialize(&StartNodeTimecode), timecodeFinalize(&StopNodeTimecode),
      processMscCommand(&pb::ProcessMscCommand)
{}

EngineServices& GetEngineServices()
{
    static EngineServices services;
    return services;
}

bool IsArtNetOutputRunning()
{
    EngineServices const& services = GetEngineServices();
    return services.artNetRunning && services.artNetRunning();
}

bool IsAcnOutputRunning()
{
    EngineServices const& services = GetEngineServices();
    return services.acnRunning && services.acnRunning();
}

bool InitializeTimecode()
{
    EngineServices const& services = GetEngineServices();
    // A missing entry counts as success, so a caller that stops on false still goes on without a
    // timecode controller.
    return !services.timecodeInitialize || services.timecodeInitialize();
}

void FinalizeTimecode()
{
    if (EngineServices const& services = GetEngineServices(); services.timecodeFinalize)
        services.timecodeFinalize();
}

void ProcessMscCommand(unsigned int command, Lumadex::ShowItemId item, decimal value)
{
    EngineServices const& services = GetEngineServices();
    if (services.processMscCommand) {
        services.processMscCommand(command, item, value);
        return;
    }
    OS_LOG(NodeAppLogContext(), Os::Log::Warning,
           "MIDI Show Control command " << command << " not handled: no show-control service");
}

void InstallPlaybackControl()
{
    pb::Hooks& hooks = pb::HookTable();
    // A hook that is already set is kept, which also makes a second call harmless. The group is
    // looked up when the hook runs, not here.
    if (!hooks.playbackStaticInitialize)
        hooks.playbackStaticInitialize = [] { pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback); };
}
