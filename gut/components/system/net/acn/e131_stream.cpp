/*
 * Builds E1.31 packets in a stream's buffer and sends them over a UDP socket that streams share
 * through AcnStreamManager. BeginMessage lays down the header first; the setters then change
 * m_header and write it into the packet again, and sequence and lengths are stamped as the packet
 * is handed over. Send() passes it to the socket at once, while Queue() adds it to the manager's
 * batch for Flush(). After a send error or an adapter change the manager closes the socket and
 * opens it anew on the adapter's current address.
 */
#include "system/net/acn/e131_stream.h"

#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <iterator>

namespace Acn {

Os::Log::Context const& E131LogContext()
{
    // The parent is fetched while this context is being built, so it is complete first and
    // destroyed later.
    static Os::Log::Context context("E131", AcnLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace E131 {

namespace {

Os::Log::Context const& StreamLogContext()
{
    static Os::Log::Context context("Stream", E131LogContext(), Os::Log::AllButDebug);
    return context;
}

// The component id: a fixed prefix and the adapter's hardware address, so
// that each console is a source of its own.
constexpr std::uint8_t cid_prefix[10] = {0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
constexpr millisecs retry_ms = 1000;

} // namespace

Stream::Stream()
{
    SetTimeout(0);
}

std::span<std::uint8_t> Stream::Packet()
{
    // Throws, as header fields written before the header always have.
    At(HeaderSize - 1);
    // The span has the packet's size at this moment, so take a new one after slots are added or
    // removed.
    return {&At(0), PacketSize()};
}

void Stream::UpdateHeader()
{
    Frame::WriteHeader(m_header, Packet());
}

// Only the start code survives from the previous message. Name, priority, options and universe
// return to their defaults, so the setters come after this call; the default universe 0 is one
// that Frame::Read refuses.
void Stream::BeginMessage()
{
    oflush();
    FrameHeader fresh;
    std::copy(std::begin(cid_prefix), std::end(cid_prefix), fresh.cid.begin());
    Os::NetworkAdapter::HardwareAddress const hw = Adapter::Get().GetHardwareAddress();
    // The prefix fills bytes 0 to 9, which leaves six of the 16 for the hardware address.
    std::copy(hw.begin(), hw.end(), fresh.cid.begin() + sizeof cid_prefix);
    fresh.startCode = m_header.startCode;
    m_header = fresh;
    // Built in a local array because UpdateHeader() needs a packet that already holds HeaderSize
    // bytes.
    std::uint8_t header[HeaderSize] = {};
    Frame::WriteHeader(m_header, header);
    write(header, sizeof header);
    EndMessage();
}

void Stream::EndMessage()
{
    // The lengths fit the present size only; slots added later are counted when Send() or Queue()
    // writes them again.
    if (PacketSize() >= HeaderSize)
        Frame::WriteLengths(Packet());
}

void Stream::SetSourceName(qor::string<wchar_t> const& name)
{
    // Cleared first, so that a shorter name leaves no tail of the old one. At most 63 characters
    // are kept, and the last byte stays zero as the terminator.
    m_header.sourceName = {};
    for (std::size_t i = 0; i < name.size() && i < m_header.sourceName.size() - 1; ++i)
        m_header.sourceName[i] = static_cast<std::uint8_t>(name[i]);
    UpdateHeader();
}

qor::string<wchar_t> Stream::GetSourceName() const
{
    qor::string<wchar_t> name;
    for (std::size_t i = 0; i < m_header.sourceName.size() && m_header.sourceName[i] != 0; ++i)
        name.push_back(static_cast<wchar_t>(m_header.sourceName[i]));
    return name;
}

void Stream::SetPriority(std::uint8_t p)
{
    m_header.priority = p < MaxPriority ? p : MaxPriority;
    UpdateHeader();
}

void Stream::SetOption(std::uint8_t bit, bool on)
{
    m_header.options = on ? std::uint8_t(m_header.options | bit) : std::uint8_t(m_header.options & ~bit);
    UpdateHeader();
}

void Stream::SetUniverse(std::uint16_t u)
{
    // Clamped to the range that Frame::Read accepts: 0 becomes 1 and 64000 becomes 63999.
    m_header.universe = u == 0 ? 1 : u > MaxUniverse ? MaxUniverse : u;
    UpdateHeader();
}

void Stream::SetStartCode(std::uint8_t code)
{
    m_header.startCode = code;
    UpdateHeader();
}

void Stream::SetDmxDataLength(std::uint32_t n)
{
    std::uint32_t const size = PacketSize();
    if (size < HeaderSize)
        return;
    if (n > MaxSlots)
        n = MaxSlots;
    // The change is signed: going from 24 slots to 10 passes 10 - 24 = -14, which unsigned
    // arithmetic would wrap.
    std::uint32_t const m = size - HeaderSize;
    if (n != m)
        oresize(size, static_cast<int>(n) - static_cast<int>(m));
}

void Stream::ClearDmxData()
{
    if (PacketSize() > HeaderSize)
        oresize(PacketSize(), -static_cast<int>(PacketSize() - HeaderSize));
}

std::uint8_t Stream::GetDmxData(std::uint32_t i) const
{
    if (i >= GetDmxDataLength())
        throw qor::boundary(L"channel index out of bounds");
    return At(HeaderSize + i);
}

void Stream::SetDmxData(std::uint8_t value, std::uint32_t i)
{
    if (i >= MaxSlots || PacketSize() < HeaderSize)
        throw qor::boundary(L"channel index out of bounds");
    // Writing past the end grows the packet: with 10 slots, index 20 makes it 21. Index 512 has
    // already thrown above.
    if (i >= GetDmxDataLength())
        SetDmxDataLength(i + 1);
    At(HeaderSize + i) = value;
}

std::span<std::uint8_t> Stream::DmxData()
{
    std::uint32_t const n = GetDmxDataLength();
    return n ? Packet().subspan(HeaderSize, n) : std::span<std::uint8_t>();
}

// Moves the stream to another destination, leaving the old multicast group before joining the new
// one. A newly fetched socket has no old group to leave. If none can be had, the address is still
// stored, so that Send() can try again with it.
void Stream::SetAddress(Net::Address const& address)
{
    if (m_socket.IsValid()) {
        if (address == m_address)
            return;
        if (m_address.IsMulticast())
            m_socket.LeaveMulticastGroup(m_address.GetHostIp());
    } else {
        m_socket = AcnStreamManager::Get().GetSocket();
        if (!m_socket.IsValid()) {
            Net::Stream::SetAddress(address);
            return;
        }
    }
    if (address.IsMulticast())
        m_socket.JoinMulticastGroup(address.GetHostIp());
    Net::Stream::SetAddress(address);
}

bool Stream::Send()
{
    if (!m_socket.IsValid()) {
        // Passing the current address again fetches a socket and rejoins the group; the shortcut
        // for an equal address applies only while the socket is valid.
        SetAddress(m_address);
        if (!m_socket.IsValid())
            return false;
    }
    if (!ogood() || PacketSize() < HeaderSize || !m_address.IsValid())
        return false;
    std::span<std::uint8_t> const packet = Packet();
    // The number is used up even if sending fails. The field has eight bits, so 0 follows 255.
    m_header.sequence = (*m_sequence)++;
    Frame::WriteSequence(packet, m_header.sequence);
    // The lengths always describe what leaves, even after slots were added.
    Frame::WriteLengths(packet);
    int const sent = m_socket.SendTo(packet.data(), packet.size(), m_address, m_timeout);
    if (sent == static_cast<int>(packet.size()))
        return true;
    // Zero means no room: this packet is dropped and the socket stays open. Any other count short
    // of the packet's size is treated as an error.
    if (sent == 0) {
        OS_LOG(StreamLogContext(), Os::Log::Debug, "Send buffer full, packet skipped for " << m_address);
        return false;
    }
    OS_LOG(StreamLogContext(), Os::Log::Error,
           "Error sending to " << m_address << ": " << m_socket.GetErrorString().c_str());
    // Closes the shared descriptor: every stream fetches the reopened socket
    // at its next send.
    m_socket.Close();
    AcnStreamManager::Get().Retry();
    return false;
}

bool Stream::Send(Address const& destination)
{
    // Only the node address decides where the packet goes. The header keeps the universe set by
    // SetUniverse(), whatever the destination says.
    SetAddress(Net::Address(destination.GetNodeAddress(), Port));
    if (m_address.IsValid())
        return Send();
    std::uint16_t const universe = destination.GetUniverseAddress().GetUniverseId();
    bool const usable = destination.GetNodeAddress() != 0 && universe >= 1 && universe <= MaxUniverse;
    OS_LOG(StreamLogContext(), Os::Log::Error, "Invalid address " << usable);
    return false;
}

// True means that the manager took the packet, not that it left. The sequence number is taken
// here, so numbers follow the order of queueing.
bool Stream::Queue(Address const& destination, bool* sent)
{
    SetAddress(Net::Address(destination.GetNodeAddress(), Port));
    if (!m_address.IsValid()) {
        std::uint16_t const universe = destination.GetUniverseAddress().GetUniverseId();
        bool const usable = destination.GetNodeAddress() != 0 && universe >= 1 && universe <= MaxUniverse;
        OS_LOG(StreamLogContext(), Os::Log::Error, "Invalid address " << usable);
        return false;
    }
    if (!ogood() || PacketSize() < HeaderSize)
        return false;
    std::span<std::uint8_t> const packet = Packet();
    m_header.sequence = (*m_sequence)++;
    Frame::WriteSequence(packet, m_header.sequence);
    Frame::WriteLengths(packet);
    return AcnStreamManager::Get().Queue(packet.data(), packet.size(), m_address, sent);
}

} // namespace E131

AcnStreamManager& AcnStreamManager::Get()
{
    static AcnStreamManager manager;
    return manager;
}

AcnStreamManager::AcnStreamManager()
{
    // Made first, so that the monitor outlives this object at exit.
    Os::NetworkAdapterMonitor::Get();
    E131LogContext();
    Os::Key hold(m_lock);
    Open();
}

AcnStreamManager::~AcnStreamManager()
{
    qor::string<wchar_t> name;
    {
        Os::Key hold(m_lock);
        Close();
        name = m_registeredName;
        m_registeredName.clear();
    }
    if (!name.empty())
        Os::NetworkAdapterMonitor::Get()->Unregister(this);
}

Net::Socket AcnStreamManager::GetSocket()
{
    Ready();
    return m_socket;
}

bool AcnStreamManager::IsOpen()
{
    Os::Key hold(m_lock);
    return m_open && m_socket.IsValid();
}

void AcnStreamManager::Retry()
{
    // Ends the wait set by a failed Open(), so the next attempt needn't sit out the 1000 ms.
    // Nothing is opened here.
    Os::Key hold(m_lock);
    m_nextAttempt = Os::Deadline(0);
}

bool AcnStreamManager::Queue(void const* data, std::size_t length, Net::Address const& to, bool* sent)
{
    return Ready() && m_batch.Queue(data, length, to, sent);
}

void AcnStreamManager::Forget(bool const* sent)
{
    m_batch.Forget(sent);
}

bool AcnStreamManager::Flush()
{
    if (m_batch.IsEmpty())
        return true;
    // 200 packets get 1 + 3 = 4 ms; 1000 would get 1 + 15 = 16 and are held to 10.
    std::size_t const count = m_batch.Count();
    // As for Art-Net: a packet's time for each 64, within 10 ms.
    millisecs const timeout = std::min<millisecs>(10, 1 + static_cast<millisecs>(count / 64));
    int const sent = m_socket.SendBatch(m_batch, timeout);
    if (sent == static_cast<int>(count))
        return true;
    // Only a negative result closes the socket; a short count leaves it open.
    if (sent < 0) {
        OS_LOG(E131LogContext(), Os::Log::Error, "Error sending a frame: " << m_socket.GetErrorString().c_str());
        Os::Key hold(m_lock);
        Close();
        m_nextAttempt = Os::Deadline(0);
    } else {
        OS_LOG(E131LogContext(), Os::Log::Debug, "Send buffer full, " << sent << " of " << count << " packets sent");
    }
    return false;
}

void AcnStreamManager::Reopen()
{
    Os::Key hold(m_lock);
    // Reads and clears the flag in one step, so a change reported during the reopening sets it
    // again for the next call.
    if (m_adapterChanged.exchange(false, std::memory_order_acq_rel)) {
        Close();
        m_nextAttempt = Os::Deadline(0);
    }
    if (!m_open || !m_socket.IsValid())
        Open();
}

// Doesn't lock: the caller holds m_lock, as for Close(). While the wait after a failure lasts, it
// returns without touching anything.
void AcnStreamManager::Open()
{
    if (m_nextAttempt.Remaining() != 0)
        return;
    m_open = false;
    m_socket.Close();
    Os::NetworkAdapter const adapter = Adapter::Get();
    // Registered before the address is tested, so an adapter with a name but no address yet can
    // still report its change.
    if (!adapter.GetName().empty() && adapter.GetName() != m_registeredName) {
        // An earlier name stays registered: its reports only ask for a
        // reopening, which reads the current adapter.
        m_registeredName = adapter.GetName();
        Os::NetworkAdapterMonitor::Get()->Register(m_registeredName, AdapterChanges, this);
    }
    if (!adapter.GetName().empty() && adapter.GetAddress() != 0) {
        m_socket.Open(Net::Socket::Udp);
        m_socket.SetMulticastTtl(MulticastTtl);
        // Room for a frame of a thousand universes, sent in one batch.
        m_socket.SetSendBufferCapacity(FrameSendBuffer);
        // Port 0 lets the system choose the source port.
        m_open = m_socket.Bind(Net::Address(Net::HostIp(adapter.GetAddress()), Net::HostPort(0)));
    }
    // Covers a missing name or address as well as a failed Bind(), whose socket is closed again
    // here.
    if (!m_open) {
        m_socket.Close();
        m_nextAttempt = Os::Deadline(E131::retry_ms);
    }
}

void AcnStreamManager::Close()
{
    m_open = false;
    m_socket.Close();
}

void AcnStreamManager::Changed(Os::NetworkAdapter const&, Os::NetworkAdapter::State const&, int)
{
    // Only raises the flag, so the monitor's call never waits for m_lock; Reopen() does the work.
    m_adapterChanged.store(true, std::memory_order_release);
}

} // namespace Acn
