#pragma once

#include "system/qorlib/vector.h"

namespace Comm {
class Object;
}
namespace qor {
class istream;
}

// For a host that runs the engine for only some fixtures: the look bodies
// it loads for playback keep only those fixtures' elements. Nothing in the
// engine calls these; the host installs the receivers as its body loaders.
namespace PlaybackAPI {

// The fixtures to keep; none keeps everything. Any thread.
void SetFilter(qor::vector<unsigned short> const& fixtures);

} // namespace PlaybackAPI

// Each loads one body from the stream; the palette, scene and cue bodies'
// looks lose the elements of fixtures outside the filter, the group
// bodies never do. Null when the stream holds none.
Comm::Object* GroupBodyOnPlaybackReceiver(qor::istream& stream);
Comm::Object* PaletteBodyOnPlaybackReceiver(qor::istream& stream);
Comm::Object* SceneBodyOnPlaybackReceiver(qor::istream& stream);
Comm::Object* CueBodyOnPlaybackReceiver(qor::istream& stream);
