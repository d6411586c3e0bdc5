/*
 * Turns a plain call into the Qt signal txMasterRefresh with its arguments unchanged, so whoever
 * reports a master refresh writes no emit.
 */
#include "playback/playback/pb_console_emitter.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_playback.h"

namespace pb {

void ConsoleQtEmitter::signalMasterRefresh(cloud::HObject<pb::Console> const& console,
                                           cloud::HObject<pb::Playback> const& playback, unsigned int masterId,
                                           int flags)
{
    emit txMasterRefresh(console, playback, masterId, flags);
}

} // namespace pb
