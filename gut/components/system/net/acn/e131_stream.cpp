#include "system/net/acn/e131_stream.h"

#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/text.h"

#include <cstring>

namespace Acn {

Os::Log::Context const& E131LogContext()
{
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

constexpr std::uint8_t packet_identifier[12] = {0x41, 0x53, 0x43, 0x2D, 0x45, 0x31, 0x2E, 0x31, 0x37, 0x00, 0x00, 0x00};
constexpr std::uint8_t cid_prefix[10] = {0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
constexpr std::uint16_t flags = 0x7000;
constexpr millisecs retry_ms = 1000;

void Put16(std::uint8_t* at, std::uint16_t v)
{
    at[0] = std::uint8_t(v >> 8);
    at[1] = std::uint8_t(v);
}

void Put32(std::uint8_t* at, std::uint32_t v)
{
    at[0] = std::uint8_t(v >> 24);
    at[1] = std::uint8_t(v >> 16);
    at[2] = std::uint8_t(v >> 8);
    at[3] = std::uint8_t(v);
}

} // namespace

Stream::Stream()
{
    SetTimeout(0);
}

void Stream::BeginMessage()
{
    oflush();
    std::uint8_t header[HeaderSize] = {};
    Put16(header + 0, 0x0010);
    std::memcpy(header + 4, packet_identifier, sizeof packet_identifier);
    Put32(header + 18, 4);
    std::memcpy(header + 22, cid_prefix, sizeof cid_prefix);
    Os::NetworkAdapter::HardwareAddress const hw = Adapter::Get().GetHardwareAddress();
    std::memcpy(header + 32, hw.data(), hw.size());
    Put32(header + 40, 2);
    header[108] = DefaultPriority;
    header[117] = 0x02;
    header[118] = 0xA1;
    Put16(header + 121, 1);
    header[125] = m_startCode;
    write(header, sizeof header);
    EndMessage();
}

void Stream::EndMessage()
{
    std::uint32_t const size = PacketSize();
    if (size < HeaderSize)
        return;
    SetBe16(16, std::uint16_t(flags | (size - 16)));
    SetBe16(38, std::uint16_t(flags | (size - 38)));
    SetBe16(115, std::uint16_t(flags | (size - 115)));
    SetBe16(123, std::uint16_t(size - 125));
}

void Stream::SetSourceName(qor::string<wchar_t> const& name)
{
    std::uint32_t i = 0;
    for (; i < name.size() && i < SourceNameSize - 1; ++i)
        At(44 + i) = static_cast<std::uint8_t>(name[i]);
    for (; i < SourceNameSize; ++i)
        At(44 + i) = 0;
}

qor::string<wchar_t> Stream::GetSourceName() const
{
    qor::string<wchar_t> name;
    for (std::uint32_t i = 0; i < SourceNameSize && At(44 + i) != 0; ++i)
        name.push_back(static_cast<wchar_t>(At(44 + i)));
    return name;
}

void Stream::SetUniverse(std::uint16_t u)
{
    SetBe16(113, u == 0 ? 1 : u > MaxUniverse ? MaxUniverse : u);
}

void Stream::SetStartCode(std::uint8_t code)
{
    m_startCode = code;
    At(125) = code;
}

void Stream::SetDmxDataLength(std::uint32_t n)
{
    std::uint32_t const size = PacketSize();
    if (size < HeaderSize)
        return;
    if (n > MaxSlots)
        n = MaxSlots;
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
    if (i >= GetDmxDataLength())
        SetDmxDataLength(i + 1);
    At(HeaderSize + i) = value;
}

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
        SetAddress(m_address);
        if (!m_socket.IsValid())
            return false;
    }
    if (!ogood() || PacketSize() < HeaderSize || !m_address.IsValid())
        return false;
    At(111) = (*m_sequence)++;
    // The lengths always describe what leaves, even after slots were added.
    EndMessage();
    int const sent = m_socket.SendTo(&At(0), PacketSize(), m_address, m_timeout);
    if (sent == static_cast<int>(PacketSize()))
        return true;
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
    SetAddress(Net::Address(destination.GetNodeAddress(), Port));
    if (m_address.IsValid())
        return Send();
    std::uint16_t const universe = destination.GetUniverseAddress().GetUniverseId();
    bool const usable = destination.GetNodeAddress() != 0 && universe >= 1 && universe <= MaxUniverse;
    OS_LOG(StreamLogContext(), Os::Log::Error, "Invalid address " << usable);
    return false;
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
    Os::Key hold(m_lock);
    if (!m_open || !m_socket.IsValid())
        Open();
    return m_socket;
}

bool AcnStreamManager::IsOpen()
{
    Os::Key hold(m_lock);
    return m_open && m_socket.IsValid();
}

void AcnStreamManager::Retry()
{
    Os::Key hold(m_lock);
    m_nextAttempt = Os::Deadline(0);
}

void AcnStreamManager::Open()
{
    if (m_nextAttempt.Remaining() != 0)
        return;
    m_open = false;
    m_socket.Close();
    Os::NetworkAdapter const adapter = Adapter::Get();
    if (!adapter.GetName().empty() && adapter.GetName() != m_registeredName) {
        // An earlier name stays registered: unregistering here, under the
        // lock that Changed takes, could wait for a delivery to this object.
        m_registeredName = adapter.GetName();
        Os::NetworkAdapterMonitor::Get()->Register(m_registeredName, AdapterChanges, this);
    }
    if (!adapter.GetName().empty() && adapter.GetAddress() != 0) {
        m_socket.Open(Net::Socket::Udp);
        m_socket.SetMulticastTtl(MulticastTtl);
        m_open = m_socket.Bind(Net::Address(Net::HostIp(adapter.GetAddress()), Net::HostPort(0)));
    }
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
    Os::Key hold(m_lock);
    Close();
    m_nextAttempt = Os::Deadline(0);
    Open();
}

} // namespace Acn
