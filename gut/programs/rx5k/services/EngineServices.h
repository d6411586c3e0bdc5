#pragma once

// What the node asks of the engine's outputs, its timecode controller and
// its MIDI Show Control handling, whose libraries do not provide them yet:
// one table that those libraries are to fill, and tests fill with
// recorders. An empty entry does the least harmless thing: no output runs,
// the timecode controller has nothing to start or stop, and a show-control
// command is logged and dropped.

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/decimal.h"

struct EngineServices {
    // pb::Dmx::OutputArtNet::IsRunning() and pb::Dmx::OutputAcn::IsRunning().
    bool (*artNetRunning)() = nullptr;
    bool (*acnRunning)() = nullptr;
    // pb::Timecode::Controller's Initialize() and Finalize().
    bool (*timecodeInitialize)() = nullptr;
    void (*timecodeFinalize)() = nullptr;
    // pb::ProcessMscCommand(command, item, value).
    void (*processMscCommand)(unsigned int command, Lumadex::ShowItemId item, decimal value) = nullptr;
};

EngineServices& GetEngineServices();

bool IsArtNetOutputRunning();
bool IsAcnOutputRunning();
bool InitializeTimecode();
void FinalizeTimecode();
void ProcessMscCommand(unsigned int command, Lumadex::ShowItemId item, decimal value);
