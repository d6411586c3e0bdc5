#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif

#include <QMetaObject>
#include <QObject>

#include <vector>

namespace Lumadex {

// Hears the changes of the current show's cue bodies, cues and cuelists on
// the thread that applies them, and hands them to the cue-state cache.
class CueStateQtRecvr : public QObject {
    Q_OBJECT

public:
    CueStateQtRecvr() = default;
    ~CueStateQtRecvr() override = default;

    // Direct connections to the arrays the show has; replaces earlier ones.
    void ConnectMe();
    void DisconnectMe();

    // The process's one receiver, made on first use.
    static CueStateQtRecvr& Get();

public Q_SLOTS:
    void rxObjectChange(Comm::ObjectMap const& objects);
    void rxCueChange(Comm::ObjectMap const& objects);
    void rxCuelistChange(Comm::ObjectMap const& objects);

private:
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace Lumadex
