#pragma once

#include "playback/playback/transport/pb_timecode.h"

namespace pb::Timecode {

// The local playbacks that chase timecode: every frame a synthesiser or the
// simulator emits reaches the cuelists that follow its source (while the
// playback library runs), then each registered follower, on the emitting
// thread.
class Followers {
public:
    class Follower {
    public:
        // On the emitting thread, with the registry's lock held: it must not
        // register or unregister from here.
        virtual void HandleTimecode(Id const& id, Frame const& frame) = 0;

    protected:
        ~Follower() = default;
    };

    // Once Remove returns the follower is never called again.
    static void Add(Follower& follower);
    static void Remove(Follower& follower);

    static void HandleTimecode(Id const& id, Frame const& frame);
};

} // namespace pb::Timecode
