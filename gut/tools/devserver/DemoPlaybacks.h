#pragma once

// What the development server needs of the playback-control library, which
// does not provide it yet, in least form: the playback group bound as the
// library starts, and a cuelist playback of the cloud for each cuelist a
// master plays, which only carries the playback's state and an id that play
// messages address. It acts on no command.

#include "playback/vantor/playbacks/pb_positional_playback.h"

namespace DemoPlaybacks {

class CuelistPlayback : public pb::CPositionalPlayback {
public:
    CuelistPlayback(cloud::Cloud* owner, unsigned int group);
    explicit CuelistPlayback(pb::PlaybackCreateStruct const& create);
    CuelistPlayback(CuelistPlayback const& other) = default;
};

// Fills the playback library's hooks for the group and the cuelists, and
// registers the class for the replicas; before pb::Initialize.
void Install();

} // namespace DemoPlaybacks
