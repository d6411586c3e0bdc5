#pragma once

#include "playback/playback/pb_playback.h"
#include "system/qorlib/thread_safety.h"

#include <cstdint>
#include <vector>

class webSocket_Fader;

namespace webZub {

// The fader services' one ear on the playback emitter: a fader move is read
// once, its web master numbers and its value, and handed to every live
// service on the moving thread, so that ten browsers cost that thread one
// look through the surfaces, not ten. A service leaves before it goes, and
// leaving waits for a hand-out in progress, so that no move reaches a
// service being destroyed.
class FaderMoves {
public:
    struct Move {
        pb::Playback const* playback = nullptr;
        std::vector<unsigned int> masters;
        std::uint32_t value = 0;
    };

    static FaderMoves& Get();

    void Join(webSocket_Fader* service);
    void Leave(webSocket_Fader* service);

    // The web master numbers of every master the playback sits on, of every
    // surface, and its fader value.
    static Move Read(pb::HPlayback const& playback);
    // The move being handed out on this thread when it is the playback's; else null.
    static Move const* Current(pb::HPlayback const& playback);

private:
    FaderMoves();
    void Changed(pb::HPlayback const& playback, int change);

    qor::checked_mutex m_lock; // a leaf: the surfaces are read before it
    std::vector<webSocket_Fader*> m_services GUT_GUARDED_BY(m_lock);
};

} // namespace webZub
