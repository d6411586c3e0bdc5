/*
 * Carries a console's changes to Qt slots; a master refresh also has a plain forwarding method.
 */
#pragma once

#include "playback/playback/pb_master_id.h"
#include "playback/playback/pb_playback_emitter.h"

#include "cloud/cloud_handles.h"

#include <QObject>

namespace pb {

// Declared only, because pb_console.h includes this header to hold the emitter by value.
class Console;
class Playback;

// A console's signals, emitted directly on the thread that changed it.
class ConsoleQtEmitter : public QObject {
    Q_OBJECT

public:
    void signalMasterRefresh(cloud::HObject<pb::Console> const& console, cloud::HObject<pb::Playback> const& playback,
                             unsigned int masterId, int flags);

signals:
    void txChosenMasterChanged(quint32 masterId);
    void txMasterRefresh(cloud::HObject<pb::Console> console, cloud::HObject<pb::Playback> playback, uint masterId,
                         int flags);
    // Spelled with pb:: since string-based connections compare type names as written.
    void txSelectedMastersChanged(pb::MasterIdSet masters);
};

} // namespace pb
