#pragma once

#include "zublog/zublog_config_manager.h"
#include "zublog/zublog_listener.h"
#include "zublog/zublog_signal.h"

#include "system/os/osclock.h"
#include "system/os/oslogwriter.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/thread_safety.h"

#include <QMetaType>
#include <QObject>

namespace ZubNet {
class Framework;
}

namespace ZubLog {

// The network log service of a process: copies its log lines to the LAN,
// serves and sends remote log configuration, and, while anything is
// connected to logReceived, receives the lines of every known node.
class Framework : public QObject {
    Q_OBJECT

public:
    // The name the service's writer is registered under.
    static constexpr char const* WriterName = "ZubLog";

    // Its lines are stamped with the time's stamps: the network time where
    // the process runs the network clock.
    explicit Framework(ZubNet::Framework& lan, QObject* parent = nullptr,
                       Os::MillisecondSource const& time = Os::WallClock());
    // Shuts down first, so that neither the log manager nor the message
    // server keeps a part of it.
    ~Framework() override;
    Framework(Framework const&) = delete;
    Framework& operator=(Framework const&) = delete;

    // Registers the writer with the log manager (a refusal leaves the service
    // without one, to be tried again at the next call) and the configuration
    // handler. True at once while a writer is held.
    bool Initialize();
    // Stops listening too, but keeps the receiver count.
    void Shutdown();

    // Called by the listener on its receiving thread.
    void emitLog(ZubLog::Signal const& line);

    ZubNet::Framework& GetLan() const { return m_lan; }
    ConfigManager& GetConfigManager() { return m_configManager; }
    Listener& GetListener() { return m_listener; }
    // The connections to logReceived as last counted.
    int GetReceiverCount() const;

signals:
    // Emitted on a receiving thread; a receiver in another thread gets a copy.
    void logReceived(ZubLog::Signal const& line);

protected:
    void connectNotify(QMetaMethod const& signal) override;
    void disconnectNotify(QMetaMethod const& signal) override;

private:
    // Counts the connections anew, and starts or stops the listener when the
    // count leaves or reaches 0; under the lock, never while Qt holds its own.
    void Recount() GUT_REQUIRES(m_lock);
    static QMetaMethod const& LogSignal();

    ZubNet::Framework& m_lan;
    ConfigManager m_configManager;
    Listener m_listener;
    // Guards the count with the listener's start and stop, and the writer
    // reference, since connections and the lifecycle come from any thread.
    // Taken before the listener's lock and the log manager's.
    mutable qor::checked_mutex m_lock;
    int m_receivers GUT_GUARDED_BY(m_lock) = 0;
    qor::counted_ref<Os::Log::Writer> m_writer GUT_GUARDED_BY(m_lock);
    Os::MillisecondSource const& m_time;
};

// The service of the process on the LAN framework of the process, its lines
// stamped with the process's network clock; built on first use, destroyed at
// exit.
Framework* Get();

} // namespace ZubLog

Q_DECLARE_METATYPE(ZubLog::Signal)
