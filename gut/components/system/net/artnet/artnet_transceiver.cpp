/*
 * Carries Art-Net packets over one UDP socket shared by senders, a listener thread and the adapter
 * monitor. Start reads the adapter, binds the socket and starts the listener, which hands accepted
 * datagrams to Process. Transmit sends at once, while Queue gathers packets that Flush sends
 * together. Changed closes and reopens the socket as the link goes and comes. Where both locks are
 * needed, m_sendLock is taken before m_lock; a path that takes them the other way round can
 * deadlock.
 */
#include "system/net/artnet/artnet_transceiver.h"

#include "system/net/artnet/artnet_acceptance.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/os/osdeadline.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <exception>

namespace ArtNet {

namespace {

// Packets live on this stack: while a Server answers a poll, the received Message, its ArtPoll
// copy and the ArtPollReply each hold a 1472-byte buffer, 4416 bytes together.
constexpr unsigned int listener_stack = 16384;
constexpr millisecs send_timeout_ms = 1;
// A full ArtDmx packet is 18 + 512 = 530 bytes, so a thousand of them take 530,000 of these
// 1,048,576 bytes.
constexpr std::size_t frame_send_buffer = 1 << 20;

Os::Log::Context const& TransceiverLogContext()
{
    static Os::Log::Context context("Transceiver", ArtNetLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TransmitLogContext()
{
    static Os::Log::Context context("Transmit", TransceiverLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

Transceiver::Transceiver(QObject* parent) : QObject(parent)
{
    // Made first, so that the monitor and its log contexts outlive a
    // transceiver that lives until the process exits.
    Os::NetworkAdapterMonitor::Get();
    TransmitLogContext();
}

Transceiver::~Transceiver()
{
    Stop();
    // Before the members go: a delivery in progress ends first.
    Os::NetworkAdapterMonitor::Get()->Unregister(this);
}

bool Transceiver::IsRunning() const
{
    Os::Key hold(m_lock);
    return m_running;
}

NodeAddress Transceiver::GetBroadcastAddress() const
{
    Os::Key hold(m_lock);
    return m_broadcastAddress;
}

// Callers hold both locks. The broadcast address is the adapter's address with all host bits set:
// netmask 0xFFFFFF00 inverts to 0xFF, so the low 8 bits become ones. An adapter without an address
// gives 0, not a value made from the mask alone.
void Transceiver::TakeAdapter(Os::NetworkAdapter const& adapter)
{
    m_adapterName = adapter.GetName();
    m_adapterAddress = adapter.GetAddress();
    m_broadcastAddress = m_adapterAddress == 0 ? 0 : (m_adapterAddress | ~adapter.GetNetmask());
}

bool Transceiver::Start()
{
    Os::Log::Context const& log = TransceiverLogContext();
    OS_LOG(log, Os::Log::Debug, "Starting transceiver");
    qor::checked_lock const sending(m_sendLock);
    Os::Key hold(m_lock);
    if (m_running) {
        OS_LOG(log, Os::Log::Debug, "Transceiver has already started");
        return true;
    }
    Os::NetworkAdapter const adapter = Adapter::Get();
    if (adapter.GetName().empty() || adapter.GetAddress() == 0) {
        OS_LOG(log, Os::Log::Information, "Adapter is not valid");
        return false;
    }
    OS_LOG(log, Os::Log::Information, "Registering adapter " << adapter.GetName().c_str());
    Os::NetworkAdapterMonitor::Get()->Register(adapter.GetName(), AdapterChanges, this);
    TakeAdapter(adapter);
    // A link loss before an earlier Stop may have left this set, and Transmit and Queue would then
    // refuse to reopen a socket closed by an error.
    m_linkDown = false;
    if (!OpenSocket())
        return false;
    m_running = true;
    // The listener's first pass needs m_lock, so it waits until this method returns and then finds
    // m_running true; had it found false, it would exit at once.
    m_thread = std::make_unique<Os::Thread>(&ListenerMain, this, "ArtNetThread", Os::Thread::PriorityDefault,
                                            Os::Thread::DefaultSlice, listener_stack);
    return true;
}

void Transceiver::Stop()
{
    Os::Log::Context const& log = TransceiverLogContext();
    OS_LOG(log, Os::Log::Debug, "Stopping transceiver");
    qor::string<wchar_t> name;
    std::unique_ptr<Os::Thread> thread;
    {
        qor::checked_lock const sending(m_sendLock);
        Os::Key hold(m_lock);
        if (!m_running) {
            OS_LOG(log, Os::Log::Debug, "Transceiver has already stopped");
            return;
        }
        m_running = false;
        OS_LOG(log, Os::Log::Information, "Unegistering adapter " << m_adapterName.c_str());
        name = m_adapterName;
        CloseSocket();
        // The listener needs m_lock to see that m_running is false and leave, so its thread object
        // is moved out here and let go only after both locks are released.
        thread = std::move(m_thread);
    }
    // Outside the lock: the monitor waits for a delivery to Changed, which takes it.
    Os::NetworkAdapterMonitor::Get()->Unregister(name, 0xFFFF, this);
    thread.reset();
}

// Neither starts the listener nor sets m_running, so Transmit still refuses until Start, which
// keeps a socket it finds open. With the socket already open, the adapter is not read again.
bool Transceiver::InitSocket()
{
    qor::checked_lock const sending(m_sendLock);
    Os::Key hold(m_lock);
    if (m_socket.IsValid())
        return true;
    Os::NetworkAdapter const adapter = Adapter::Get();
    if (adapter.GetName().empty() || adapter.GetAddress() == 0) {
        OS_LOG(TransceiverLogContext(), Os::Log::Error, "Adapter is not valid");
        CloseSocket();
        return false;
    }
    TakeAdapter(adapter);
    return OpenSocket();
}

bool Transceiver::OpenSocket()
{
    Os::Log::Context const& log = TransceiverLogContext();
    if (m_socket.IsValid())
        return true;
    m_socket.Open(Net::Socket::Udp);
    // Address reuse has to be set before Bind to have an effect on it, and a socket without the
    // broadcast option may not send to the broadcast address.
    m_socket.SetAddressReuse(true);
    m_socket.SetBroadcast(true);
    // Room for a frame of a thousand universes, sent in one batch.
    m_socket.SetSendBufferCapacity(frame_send_buffer);
    if (m_socket.Bind(m_port)) {
        OS_LOG(log, Os::Log::Information, "Bind to address " << m_socket.GetAddress());
        return true;
    }
    OS_LOG(log, Os::Log::Error,
           "Bind error to address " << m_socket.GetAddress() << ": " << m_socket.GetErrorString().c_str());
    CloseSocket();
    return false;
}

void Transceiver::CloseSocket()
{
    // Wakes the listener's wait, which holds a handle of the same socket.
    m_socket.Cancel();
    m_socket.Close();
}

// m_lock is released before Transmit takes m_sendLock; holding it across the call would reverse
// the lock order.
bool Transceiver::Broadcast(Message const& message)
{
    NodeAddress broadcast;
    {
        Os::Key hold(m_lock);
        broadcast = m_broadcastAddress;
    }
    return Transmit(message, broadcast);
}

bool Transceiver::Transmit(Message const& message, NodeAddress const& node)
{
    // The send lock alone: the listener's receive, under the other lock, goes
    // on while a datagram leaves. The log context is fetched only where a
    // line may be written.
    qor::checked_lock const sending(m_sendLock);
    if (!m_running) {
        OS_LOG(TransmitLogContext(), Os::Log::Debug, "ArtNet transceiver is not running");
        return false;
    }
    // Other makers' nodes read every byte: nothing malformed leaves.
    if (!message.IsValid())
        return false;
    // m_lock is added only for opening, since that changes m_socket, which the listener reads.
    // While the link is down no open is tried; Changed does it when the link is back.
    if (!m_socket.IsValid()) {
        Os::Key hold(m_lock);
        if (m_linkDown || !OpenSocket())
            return false;
    }
    NodeAddress const destination = node == m_adapterAddress ? m_broadcastAddress : node;
    std::uint32_t const size = message.GetSize();
    int const sent = m_socket.SendTo(message.GetBuffer(), size, Net::Address(destination, m_port), send_timeout_ms);
    if (sent == static_cast<int>(size))
        return true;
    Os::Log::Context const& log = TransmitLogContext();
    if (sent == 0) {
        // A full send buffer: this packet is skipped, the socket stays.
        OS_LOG(log, Os::Log::Debug, "Transmit timeout");
    } else if (sent < 0) {
        OS_LOG(log, Os::Log::Error, "Transmit error: " << m_socket.GetErrorString().c_str());
        Os::Key hold(m_lock);
        CloseSocket();
    } else {
        OS_LOG(log, Os::Log::Error, "Transmit partial send, " << sent << " of " << size << " bytes");
    }
    return false;
}

bool Transceiver::Queue(Message const& message, NodeAddress const& node, bool* sent)
{
    qor::checked_lock const sending(m_sendLock);
    if (!m_running || !message.IsValid())
        return false;
    if (!m_socket.IsValid()) {
        Os::Key hold(m_lock);
        if (m_linkDown || !OpenSocket())
            return false;
    }
    // The destination is settled now: an address change before the Flush does not redirect packets
    // already queued.
    NodeAddress const destination = node == m_adapterAddress ? m_broadcastAddress : node;
    return m_batch.Queue(message.GetBuffer(), message.GetSize(), Net::Address(destination, m_port), sent);
}

// Flush holds the same lock while it works through the batch, so this waits for a flush in
// progress and the flag is not dropped in the middle of one.
void Transceiver::Forget(bool const* sent)
{
    qor::checked_lock const sending(m_sendLock);
    m_batch.Forget(sent);
}

bool Transceiver::Flush()
{
    qor::checked_lock const sending(m_sendLock);
    if (m_batch.IsEmpty())
        return true;
    if (!m_running) {
        // A stopped transceiver drops the queue, but first marks each entry as failed so that the
        // holders of the flags learn of it. Clearing keeps old packets from leaving after a later
        // Start.
        for (Net::DatagramBatch::Entry const& e : m_batch.Entries())
            Net::DatagramBatch::Failed(e);
        m_batch.Clear();
        return false;
    }
    // The count sets the timeout below: 200 packets give 1 + 200 / 64 = 4 ms, and 640 give 11 ms,
    // cut to 10.
    std::size_t const count = m_batch.Count();
    // The send timeout of one packet for each 64 of them, within 10 ms: a
    // full send buffer drains at the link's pace, never holding the frame long.
    millisecs const timeout = std::min<millisecs>(10, send_timeout_ms + static_cast<millisecs>(count / 64));
    int const sent = m_socket.SendBatch(m_batch, timeout);
    if (sent == static_cast<int>(count))
        return true;
    Os::Log::Context const& log = TransmitLogContext();
    if (sent < 0) {
        OS_LOG(log, Os::Log::Error, "Transmit error: " << m_socket.GetErrorString().c_str());
        Os::Key hold(m_lock);
        CloseSocket();
    } else {
        OS_LOG(log, Os::Log::Debug, "Transmit timeout, " << sent << " of " << count << " packets sent");
    }
    return false;
}

void Transceiver::Changed(Os::NetworkAdapter const& adapter, Os::NetworkAdapter::State const& state, int changes)
{
    Os::Log::Context const& log = TransceiverLogContext();
    if (log.IsEnabled(Os::Log::Information)) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "Adapter change:  ";
        text.add_hex(static_cast<unsigned int>(changes) & 0xFFFF, 4);
        text << adapter.GetName().c_str() << ' ' << static_cast<int>(state);
        OS_LOG_TEXT(log, Os::Log::Information, text);
    }
    qor::checked_lock const sending(m_sendLock);
    Os::Key hold(m_lock);
    if (!m_running)
        return;
    // Done for every state, so a settings change on a link that stays Active updates where
    // broadcasts go, while OpenSocket below finds the socket open and leaves it.
    TakeAdapter(adapter);
    switch (state) {
    case Os::NetworkAdapter::State::Down:
    case Os::NetworkAdapter::State::Disconnected:
        m_linkDown = true;
        CloseSocket();
        break;
    case Os::NetworkAdapter::State::Active:
        m_linkDown = false;
        OpenSocket();
        break;
    default:
        break;
    }
}

unsigned int Transceiver::ListenerMain(void* transceiver)
{
    Trap(!transceiver);
    static_cast<Transceiver*>(transceiver)->Listen();
    return 0;
}

void Transceiver::Listen()
{
    Os::Log::Context const& log = TransceiverLogContext();
    for (;;) {
        // The try sits inside the loop, so a caught exception from Process costs one packet and
        // the listener goes on.
        try {
            Net::Socket socket;
            {
                Os::Key hold(m_lock);
                if (!m_running) {
                    OS_LOG(log, Os::Log::Debug, "Transceiver shutdown, exiting");
                    return;
                }
                socket = m_socket;
            }
            // The wait is made outside the lock, so senders never wait for it;
            // closing the socket cancels it.
            Os::Deadline const pass(IdleMs);
            bool const ready = socket.IsValid() && socket.Wait(Net::Socket::WaitForReceive, IdleMs);
            Message message;
            Net::Address from;
            int received = 0;
            NodeAddress self = 0;
            if (ready) {
                Os::Key hold(m_lock);
                // Stop or a link loss may have closed the socket since the wait ended, so both
                // conditions are checked again under the lock.
                if (m_running && m_socket.IsValid())
                    received = m_socket.ReceiveFrom(message.GetBuffer(), Message::BufferSize, from, 0);
                self = m_adapterAddress;
            }
            // Covers a wait that timed out, a failed receive and an empty datagram alike. If the
            // wait broke off after 5 ms, the sleep takes the remaining 20 of the 25 ms.
            if (received <= 0) {
                OS_LOG(log, Os::Log::Debug, "No receive, sleeping");
                // A wait that ended early without data (a closed or failing
                // socket) must not turn into a busy loop.
                Os::Thread::Sleep(pass.Remaining());
                continue;
            }
            message.SetSize(static_cast<std::uint32_t>(received));
            OS_LOG(log, Os::Log::Debug, "Message received from " << from << ": " << message);
            NodeAddress sender = from.GetHostIp();
            // Its own broadcasts come back to it; the engine's input must
            // never take its own output.
            if (sender == self)
                continue;
            Acceptance const accepted = Accept({message.GetBuffer(), message.GetSize()});
            if (!accepted.IsAccepted()) {
                OS_LOG(log, Os::Log::Debug, "Dropped a packet from " << from << ": " << Describe(accepted.refusal));
                continue;
            }
            // Neither lock is held here, so a handler can call Transmit or Broadcast without
            // breaking the lock order.
            Process(message, sender);
        } catch (qor::exception const& e) {
            OS_LOG(log, Os::Log::Error, "caught qor exception " << e.gwhat().c_str());
        } catch (std::exception const& e) {
            OS_LOG(log, Os::Log::Error, "caught std exception " << e.what());
        }
    }
}

} // namespace ArtNet
