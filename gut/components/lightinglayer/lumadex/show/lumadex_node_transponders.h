#pragma once

// The two process-wide watchers of this machine's own node records in the
// show, connected when the show database opens.

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "system/messaging/gut_signal.h"
#include "system/messaging/message_handler.h"
#include "system/os/oslog.h"
#include "system/os/ospseudoblock.h"

#include <QObject>

namespace Lumadex {

// Turns changes of this program's own logical node into an event that the
// start-up waits on: set while the node exists, reset once it is removed.
class LogicalTransponder : public QObject, public Os::PseudoBlockEvent {
    Q_OBJECT

public:
    LogicalTransponder() = default;

public Q_SLOTS:
    // Connected Qt::DirectConnection to the logical node array's
    // txChangeAsTemplate, which its monitor emits from the local message
    // loop: runs on the main loop's thread. Any signal but the monitor's
    // change signal is a programming error.
    void rxLogicalNodeChange(Gut::Signal const& signal);
};

// Keeps the machine in step with its own physical node record: an edit made
// in the show is saved to the machine's settings file, and a new user number
// or port sends the program back to its LAN stage to rejoin under it. The
// change is heard on the thread that applies it and acted on in the main
// loop, where the machine's settings and the application's node index live.
class PhysicalTransponder : public QObject, public Gut::MessageHandler {
    Q_OBJECT

public:
    PhysicalTransponder() = default;

    bool HandleMessage(Gut::Message const& message) override;

public Q_SLOTS:
    // Connected Qt::DirectConnection to the physical node array's
    // txObjectChange, so it runs on the thread that merged the change:
    // libcomm's LAN receiving threads for a save pushed by the active server
    // or, on the active server, a client's save; the saving thread for a save
    // made on this node; the thread that updates the array from its
    // datastore. It only reads the array and posts to the main loop.
    void rxPhysicalNodeChange(Comm::ObjectMap const& changes);

private:
    // Steps of the main loop, on the record as the array holds it now.
    void Apply();
};

extern LogicalTransponder s_trLogical;
extern PhysicalTransponder s_trPhysical;

// "PhysicalTransponder" below "Lumadex".
Os::Log::Context const& PhysicalTransponderLogContext();

} // namespace Lumadex
