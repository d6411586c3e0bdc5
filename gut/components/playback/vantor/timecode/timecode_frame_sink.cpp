#include "playback/vantor/timecode/timecode_frame_sink.h"

#include "playback/playback/pb_system.h"
#include "playback/vantor/playbacks/pb_list_playback.h"

namespace pb::Timecode {

namespace {

class Cuelists final : public FrameSink {
public:
    // The search logs a frame without a running library as an error: an
    // input's frames then come at its rate and are not one.
    void HandleTimecode(Id const& id, Frame const& frame) const override
    {
        if (IsInitialized())
            CListPlayback::HandleTimecode(id, frame);
    }
};

} // namespace

FrameSink const& CuelistSink()
{
    static Cuelists const sink;
    return sink;
}

} // namespace pb::Timecode
