/*
 * Ties a relay to the one emitter for the relay's own lifetime: its constructor connects the slot
 * and its destructor takes that same connection away.
 */
#include "playback/playback/pb_playback_emitter.h"

#include "system/qorlib/globals.h"

namespace pb {

PlaybackQtEmitter& PlaybackQtEmitter::Get()
{
    static PlaybackQtEmitter* const emitter = [] {
        // Qt needs these argument types registered before a queued connection can carry them, so
        // this precedes the emitter itself.
        qRegisterMetaType<pb::HPlayback>("pb::HPlayback");
        qRegisterMetaType<pb::MasterIdSet>("pb::MasterIdSet");
        return new PlaybackQtEmitter();
    }();
    return *emitter;
}

PlaybackSignalRelay::PlaybackSignalRelay()
{
    Verify(connect(&PlaybackQtEmitter::Get(), &PlaybackQtEmitter::txPlaybackChanged, this,
                   &PlaybackSignalRelay::rxPlaybackChanged, Qt::DirectConnection));
}

PlaybackSignalRelay::~PlaybackSignalRelay()
{
    Verify(disconnect(&PlaybackQtEmitter::Get(), &PlaybackQtEmitter::txPlaybackChanged, this,
                      &PlaybackSignalRelay::rxPlaybackChanged));
}

void PlaybackSignalRelay::rxPlaybackChanged(pb::HPlayback const&, int) {}

} // namespace pb
