#pragma once

#include "playback/playback/pb_playback.h"

#include "system/qorlib/decimal.h"

namespace pb {

// The base of the playbacks that run through numbered cues or steps (the
// cuelists and scenes): what the external controls ask of them, Show Control
// and OSC, which the base ignores.
class CPositionalPlayback : public Playback {
public:
    // A command of the Show Control code table and the cue it names
    // (decimal::invalid for none), applied on the main loop.
    virtual void ProcessMscCommand(unsigned int command, decimal cue);
    // A list or scene command received over OSC: the row of the OSC address
    // table and the cue (decimal::invalid for none), on the main loop.
    virtual void ProcessOscCommand(unsigned int address, decimal cue);

protected:
    CPositionalPlayback(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : Playback(owner, group, type) {}
    CPositionalPlayback(PlaybackCreateStruct const& create, std::uint16_t type) : Playback(create, type) {}
    CPositionalPlayback(CPositionalPlayback const& other) = default;
};

} // namespace pb
