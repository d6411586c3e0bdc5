#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/osevent.h"
#include "system/qorlib/string.h"

#include <QObject>

#include <memory>

namespace Os {
class Thread;
}

namespace osfsmonitor {

// Watches the machine's mounts from a thread of its own, "FileSystemMonitor",
// while anybody is connected: once a second it reads the mount list and the
// table and emits a disconnection for every mount point that went or was
// unmounted, then a connection for every one that came or was mounted. The
// first reading after a start is the baseline and emits nothing. Signals are
// emitted on the watcher thread.
class Monitor : public QObject {
    Q_OBJECT

public:
    Monitor();
    ~Monitor() override;

    void Start();
    // Waits for the watcher's current cycle to end: never from a slot
    // connected directly, which runs on the watcher itself.
    void Stop();
    static unsigned int MonitorMain(void* monitor);

    // The connections to the monitor's signals.
    static unsigned int count;

signals:
    void txFileSystemConnected(qor::gstring mountPoint);
    void txFileSystemDisconnected(qor::gstring mountPoint);

protected:
    void connectNotify(QMetaMethod const& signal) override;
    void disconnectNotify(QMetaMethod const& signal) override;

private:
    Os::CriticalSection m_lock;
    std::unique_ptr<Os::Thread> m_thread;
    Os::Event m_stop;
};

} // namespace osfsmonitor
