#pragma once

#include "playback/playback/transport/pb_timecode.h"

#include "system/ids/gutdeviceid.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/server/zubnet_server.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ZubNet {
class Framework;
}

namespace pb::Timecode {

// "PB.Timecode.Control", everything but Debug.
Os::Log::Context const& ControlLogContext();

// The commands that steer timecode inputs across the LAN: by multicast to
// the session's base + 13, enable by TCP to one node; each command received
// comes out as a signal, on the LAN framework's receiving thread. The node
// listens (type registered, group joined) exactly while a signal has a
// connection.
//
// The LAN is trusted here: any node on it may steer any input.
class ControlTransceiver : public QObject, private ZubNet::Server::MessageHandler {
    Q_OBJECT

public:
    // The process's, on the process's LAN framework, made on first use.
    static ControlTransceiver& Get();

    explicit ControlTransceiver(QObject* parent = nullptr);
    ControlTransceiver(ZubNet::Framework& framework, QObject* parent = nullptr);
    // Stops listening first, so that no command reaches a freed object.
    ~ControlTransceiver() override;

    bool Start();
    // Waits for the commands being delivered, those of a listening that a
    // disconnection stopped too; never called from a signal's connection or
    // disconnection, whose threads such a delivery may wait for.
    void Stop();
    bool IsStarted() const { return m_started.load(); }

    // Multicast; true once the datagram left.
    bool SendQuery(Id const& id) const;
    bool SendEnabled(Id const& id) const;
    bool SendStart(Id const& id) const;
    bool SendDisable(Id const& id) const;
    bool SendDisabled(Id const& id) const;
    bool SendStop(Id const& id) const;
    bool SendIdCommand(Id const& id, std::uint16_t command) const;
    bool SendJump(Id const& id, Hardware::Timecode::Frame const& frame) const;
    // By TCP to that node; no answer is awaited.
    bool SendEnable(Gut::Guid const& node, Id const& id) const;

    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

signals:
    void queryReceived(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void enableReceived(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void disableReceived(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void enabledReceived(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void disabledReceived(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void startReceived(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void stopReceived(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void jumpReceived(pb::Timecode::Id const& id, Gut::Guid const& sender, Hardware::Timecode::Frame const& frame);

protected:
    // The first connection starts listening, the last disconnection stops
    // it without waiting for a command being delivered: its slot may wait
    // for the thread that disconnects, and Qt calls this under its own lock
    // when a receiver is destroyed, which a delivery may take. Stop and the
    // destructor wait for such a command. A disconnection of every signal at
    // once (no signal named) ends every connection.
    void connectNotify(QMetaMethod const& signal) override;
    void disconnectNotify(QMetaMethod const& signal) override;

private:
    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }
    bool IsOwnSignal(QMetaMethod const& signal) const;
    // Unregisters without waiting, keeping the calls under way for Stop,
    // and leaves the group.
    void StopListening() GUT_REQUIRES(m_lifecycle);

    ZubNet::Framework& m_framework;
    // Connections are made and dropped on any thread.
    std::atomic<std::int32_t> m_connections{0};
    std::atomic<bool> m_started{false};
    // Orders the starts and stops that connections ask for; taken before the
    // LAN framework's server and listener locks, never by the handler.
    qor::checked_mutex m_lifecycle;
    // The commands of withdrawn registrations that may still be delivered.
    std::vector<std::shared_ptr<ZubNet::CallCount const>> m_withdrawn GUT_GUARDED_BY(m_lifecycle);
};

} // namespace pb::Timecode
