#pragma once

// The two show-database transponders of the node: one makes the node leave
// and rejoin the show when its show server or show instance changes, the
// other puts into effect the settings another node writes into this node's
// physical-node record.

#ifndef Q_MOC_RUN
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "system/comm/object/comm_object_map.h"
#endif
#include "pellin/peg/PegThing.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/zubnet_timer.h"

#include <QMetaObject>
#include <QObject>

#include <optional>
#include <vector>

class ShowDbTransponder : public QObject {
    Q_OBJECT

public:
    // Posts MID_LOST_SERVER to the node itself every second until stopped.
    class LogOffTimer : public ZubNet::Timer {
    public:
        using ZubNet::Timer::Timer;
        ~LogOffTimer() override { Stop(); }

    protected:
        unsigned int Expiry(Os::TimeMs now) override;
    };

    ShowDbTransponder() = default;
    // A log-off timer on the given manager, for an injected clock.
    explicit ShowDbTransponder(ZubNet::TimerManager& timers) : m_logOffTimer(timers) {}

    static ShowDbTransponder& Get();

    void connectToDB();
    void disconnectFromDB();
    bool IsLogOffTimerRunning() const { return m_logOffTimer.IsRunning(); }

public Q_SLOTS:
    // On the thread that emits the show database's signal.
    void checkLogOff(Gut::Guid const& nodeId, Gut::Guid const& oldServerId, Gut::Guid const& newServerId,
                     bool isControlled);
    void logOff();

private:
    // Taken before the database's signal locks; the log-off timer is
    // stopped outside it.
    Os::CriticalSection m_lock;
    bool m_connected GUT_GUARDED_BY(m_lock) = false;
    LogOffTimer m_logOffTimer;
    std::vector<QMetaObject::Connection> m_connections GUT_GUARDED_BY(m_lock);
};

class NodeAppPhysicalTransponder : public QObject {
    Q_OBJECT

public:
    // Private panel message: settings wait for the run thread.
    static constexpr std::uint16_t SettingsWaiting = 0x4021;

    NodeAppPhysicalTransponder();
    ~NodeAppPhysicalTransponder() override;

    static NodeAppPhysicalTransponder& Get();

    void connectToDB();
    void disconnectFromDB();

public Q_SLOTS:
    // On the thread that merged the change: the record's settings are
    // copied and put into effect on the run thread.
    void updateSettings(Comm::ObjectMap const& map);

private:
    class Receiver : public PegThing {
    public:
        explicit Receiver(NodeAppPhysicalTransponder& owner) : m_owner(owner) {}
        ~Receiver() override;
        SIGNED Message(PegMessage const& msg) override;

    private:
        NodeAppPhysicalTransponder& m_owner;
    };

    void ApplyWaiting();
    static void Apply(Lumadex::PersistentNodeData const& data);

    bool m_connected = false;
    QMetaObject::Connection m_connection;
    // Taken before the message queue's lock.
    qor::checked_mutex m_waitingLock;
    std::optional<Lumadex::PersistentNodeData> m_waiting GUT_GUARDED_BY(m_waitingLock);
    Receiver m_receiver{*this};
};
