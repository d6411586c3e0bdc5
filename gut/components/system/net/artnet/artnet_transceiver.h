#pragma once

#include "system/net/artnet/artnet_packet.h"
#include "system/net/datagram_batch.h"
#include "system/net/socket.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osnetworkadaptermonitor.h"
#include "system/os/osthread.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

#include <memory>

namespace ArtNet {

// One UDP socket on the fixture-network adapter, a listener thread
// ("ArtNetThread") that hands every datagram arriving on the port to
// Process, and Transmit to one node or the subnet's broadcast address.
// It follows the adapter through the adapter monitor: a link loss closes the
// socket, the link's return opens it again, all without a new Start; a
// socket closed by a failed send opens again at the next Transmit.
//
// A derived class stops the transceiver in its own destructor, so that the
// listener never calls Process on a half-destroyed object.
class Transceiver : public QObject, public Os::NetworkAdapterMonitor::Callback {
    Q_OBJECT

public:
    // The adapter-monitor changes the transceiver follows.
    static constexpr int AdapterChanges = Os::NetworkAdapterMonitor::SettingsChanged |
                                          Os::NetworkAdapterMonitor::BindableChanged |
                                          Os::NetworkAdapterMonitor::StateChanged;
    static constexpr unsigned int IdleMs = 25;

    explicit Transceiver(QObject* parent = nullptr);
    ~Transceiver() override;

    // True while running; safe to call again.
    virtual bool Start();
    virtual void Stop();
    bool IsRunning() const;

    // Called on the listener thread with the sender's address for every
    // datagram that Art-Net acceptance takes (artnet_acceptance.h), except
    // those the transceiver sent itself.
    virtual void Process(Message const& message, NodeAddress const& node) = 0;
    // Sends the counted bytes of a valid packet to the node on the
    // transceiver's port; the adapter's own address stands for the subnet's
    // broadcast address. False, never blocking for more than 1 ms, when the
    // packet did not leave whole.
    virtual bool Transmit(Message const& message, NodeAddress const& node);
    virtual bool Broadcast(Message const& message);
    // A copy of the packet for the next Flush, which sends the queued
    // packets in order with one system call; false, queueing nothing, where
    // Transmit would refuse at once. A packet that does not leave at the
    // flush clears *sent. A holder that goes first forgets its flag.
    bool Queue(Message const& message, NodeAddress const& node, bool* sent);
    void Forget(bool const* sent);
    // Sends what was queued; false when some packet did not leave. A
    // failed send closes the socket, as a failed Transmit does.
    bool Flush();

    void Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const& state, int changes) override;

    // Opens and binds the socket when it is not open; reads the adapter.
    bool InitSocket();
    static unsigned int ListenerMain(void* transceiver);

    Net::HostPort GetPort() const { return m_port; }
    NodeAddress GetBroadcastAddress() const;

protected:
    // Before Start only.
    void SetPort(Net::HostPort port) { m_port = port; }

private:
    void TakeAdapter(Os::NetworkAdapter const& adapter);
    bool OpenSocket();
    void CloseSocket();
    void Listen();

    // What sending reads (running, the adapter, the link, the socket) changes
    // only under both locks, the send lock first; a send holds the send lock
    // alone and the listener m_lock alone, so neither waits for the other.
    // Never taken twice by one thread: a plain mutex serves, which costs a
    // send less than the recursive critical section. Written under both, read
    // under either: more than the analysis can state, so nothing here is
    // marked as guarded.
    qor::checked_mutex m_sendLock GUT_ACQUIRED_BEFORE(m_lock);
    Os::CriticalSection m_lock;
    bool m_running = false;
    // The adapter as last read or reported, so that sending reads nothing.
    qor::string<wchar_t> m_adapterName;
    NodeAddress m_adapterAddress = 0;
    NodeAddress m_broadcastAddress = 0;
    // Set while the monitor reports the link lost: sending then opens no socket.
    bool m_linkDown = false;
    Net::Socket m_socket;
    std::unique_ptr<Os::Thread> m_thread;
    Net::HostPort m_port = Port;
    // Under the send lock.
    Net::DatagramBatch m_batch;
};

} // namespace ArtNet
