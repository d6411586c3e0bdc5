#pragma once

// What the node asks of the engine's outputs, its timecode controller and
// its MIDI Show Control handling: one table, filled with the libraries'
// entries, which tests replace with recorders. An empty entry does the least
// harmless thing: no output runs, the timecode controller has nothing to
// start or stop, and a show-control command is logged and dropped.

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/decimal.h"

struct EngineServices {
    // pb::Dmx::OutputArtNet::IsRunning() and pb::Dmx::OutputAcn::IsRunning().
    bool (*artNetRunning)();
    bool (*acnRunning)();
    // The node's pb::Timecode::Controller: Initialize() and Finalize().
    bool (*timecodeInitialize)();
    void (*timecodeFinalize)();
    // pb::ProcessMscCommand(command, item, value).
    void (*processMscCommand)(unsigned int command, Lumadex::ShowItemId item, decimal value);

    EngineServices();
};

EngineServices& GetEngineServices();

bool IsArtNetOutputRunning();
bool IsAcnOutputRunning();
bool InitializeTimecode();
void FinalizeTimecode();
void ProcessMscCommand(unsigned int command, Lumadex::ShowItemId item, decimal value);

// What the playback-control library's playback hooks are to fill and do not
// yet, in least form, before the engine starts: the playback group bound as
// the playback library starts. The engine's control hooks are that library's
// own, filled when it loads.
void InstallPlaybackControl();
