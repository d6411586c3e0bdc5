#pragma once

#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/store/comm_object_file.h"
#include "system/messaging/gut_signal.h"
#include "system/os/oscriticalsection.h"

#include <QObject>
#include <QPointer>

namespace Comm {
class Array;
}

namespace Lumadex {

// Keeps this node's own device-id map across restarts, in an object file of
// the program's persistent directory named after the application and its
// instance: written whenever the own logical node changes with another
// map, read back when the node program starts mapping its devices.
//
// It follows the logical-node array of the current show: a show closed and
// another opened, the next Initialize connects it to the new array.
class DeviceIdMapPersister : public QObject {
    Q_OBJECT

public:
    // The process's persister, made on first use.
    static DeviceIdMapPersister& Get();

    // Connects it to the current show's logical-node array, unless it is
    // connected to that one already; false, with an Error, without one.
    bool Initialize();
    // The stored map; empty when it cannot be initialised or no map is
    // stored. A map read back is set.
    Comm::ObjectRef<DeviceIdMap> GetIdMap();
    // Empty until initialised.
    qor::gstring GetPath() const;

public Q_SLOTS:
    // The own logical node changed: its map written when it differs from
    // the one before, or when the last write failed.
    void rxLogicalNodeChange(Gut::Signal const& signal);

private:
    DeviceIdMapPersister();

    mutable Os::CriticalSection m_lock;
    Comm::ObjectFile m_file;
    // The array it is connected to, forgotten as that array goes.
    QPointer<Comm::Array> m_array;
    bool m_initialized = false;
    // The last write failed: the next change writes whatever it holds.
    bool m_dirty = false;
};

} // namespace Lumadex
