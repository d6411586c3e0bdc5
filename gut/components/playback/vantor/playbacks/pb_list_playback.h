#pragma once

#include "playback/vantor/playbacks/pb_positional_playback.h"

namespace pb {

// A cuelist's playback of the cloud, in least form: it carries the
// playback's state and the id that play messages address, and its class is
// registered for the replicas every node of the show makes of it. It acts on
// no command of its own: the engines play the cuelist from the play messages.
class CListPlayback : public CPositionalPlayback {
public:
    CListPlayback(cloud::Cloud* owner, unsigned int group);
    explicit CListPlayback(PlaybackCreateStruct const& create);
    CListPlayback(CListPlayback const& other) = default;
};

} // namespace pb
