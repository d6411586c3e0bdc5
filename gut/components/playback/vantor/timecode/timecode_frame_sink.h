#pragma once

#include "playback/playback/transport/pb_timecode.h"

namespace pb::Timecode {

// Where the frames a synthesiser or the simulator emits go on this machine,
// on the emitting thread, one source's frames one after another.
class FrameSink {
public:
    virtual void HandleTimecode(Id const& id, Frame const& frame) const = 0;

protected:
    ~FrameSink() = default;
};

// The cuelists that follow the frame's source, while the playback library
// runs; before it starts and after it stops a frame goes nowhere.
FrameSink const& CuelistSink();

} // namespace pb::Timecode
