#include "zubswr/zubswr_controller.h"

#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/os/ostime.h"
#include "system/qorlib/text.h"
#include "zubnet/udpstream/zubnet_udplistener.h"
#include "zubnet/udpstream/zubnet_udpstream.h"
#include "zubswr/zubswr.h"
#include "zubswr/zubswr_log.h"

#include <QMetaType>

namespace ZubSwr {

namespace {

constexpr std::size_t MulticastTtl = 64;

// A message type in log lines: four lower-case hexadecimal digits.
struct TypeText {
    std::uint16_t type;
};

qor::text_base<char>& operator<<(qor::text_base<char>& text, TypeText type)
{
    return text.add_hex(type.type, 4);
}

// The bytes of the datagram a stream holds, from its start.
std::size_t Take(Net::Stream& stream, std::uint8_t (&bytes)[Net::UdpStream::Capacity])
{
    std::int32_t const size = stream.isize();
    if (size <= 0)
        return 0;
    std::size_t const n = std::min<std::size_t>(static_cast<std::size_t>(size), sizeof bytes);
    stream.read(bytes, static_cast<unsigned int>(n));
    return n;
}

} // namespace

Controller::Controller(Framework& owner) : m_owner(owner)
{
    static int const registered = qRegisterMetaType<Device>("ZubSwr::Device");
    (void)registered;
    // Built before the controller, so that they outlive one of static duration.
    ControllerLogContext();
}

Controller::~Controller()
{
    Shutdown();
}

HardwareAddress Controller::GetHardwareAddress() const
{
    Os::Key hold(m_lock);
    return m_hardwareAddress;
}

bool Controller::Initialize()
{
    qor::checked_lock const lifecycle(m_lifecycle);
    if (m_initialized.load())
        return true;
    ZubNet::Framework& lan = m_owner.GetLan();
    Os::NetworkAdapter const adapter = lan.GetAdapter().GetCurrentAdapter();
    Net::Socket socket;
    {
        Os::Key hold(m_lock);
        m_hardwareAddress = adapter.GetHardwareAddress();
        if (!m_socket.Open(Net::Socket::Udp) || !m_socket.SetMulticastTtl(MulticastTtl) ||
            !m_socket.Bind(Net::Address(adapter.GetAddress(), 0)) || !m_socket.JoinMulticastGroup(ReloadGroup)) {
            m_socket.Close();
            return false;
        }
    }
    if (!lan.GetServer().RegisterRaw(AnnounceType, *this)) {
        Release(false, false);
        return false;
    }
    // Announcements reach the group at the session port, which the
    // framework's multicast listener hears.
    if (!lan.GetUdpListener().JoinGroup(ReloadGroup)) {
        Release(true, false);
        return false;
    }
    m_initialized.store(true);
    return true;
}

void Controller::Release(bool registered, bool joined)
{
    ZubNet::Framework& lan = m_owner.GetLan();
    if (joined)
        lan.GetUdpListener().LeaveGroup(ReloadGroup);
    if (registered)
        lan.GetServer().UnregisterRaw(AnnounceType);
    Os::Key hold(m_lock);
    if (m_socket.IsValid())
        m_socket.LeaveMulticastGroup(ReloadGroup);
    m_socket.Close();
}

void Controller::Shutdown()
{
    qor::checked_lock const lifecycle(m_lifecycle);
    if (!m_initialized.exchange(false))
        return;
    Release(true, true);
    Os::Key hold(m_lock);
    m_devices.clear();
    m_server.store(0);
    m_reloadSource.store(0);
}

std::uint16_t Controller::CheckState(qor::string<char> const& text)
{
    ZubNet::Framework& lan = m_owner.GetLan();
    if (!m_initialized.load() || !lan.IsInitialized())
        return StateNoAnswer;
    Os::Log::Context const& context = ControllerLogContext();
    OS_LOG(context, Os::Log::Debug, "Checking software version");

    HardwareAddress const own = GetHardwareAddress();
    ZubNet::UdpStream stream(lan);
    {
        Os::Key hold(m_lock);
        stream.SetSocket(m_socket);
    }
    stream.SetAddress(Net::Address(ReloadGroup, lan.GetPort()));
    stream.SetTimeout(CheckTimeout);
    stream.oflush();
    stream << AnnounceType << DeviceMessage(own, ZubNet::GetVersion(), text);
    stream.ocommit();

    // Whatever else reaches the socket is passed over: only an answer about
    // this device counts, and only its server may order a reload.
    Os::Deadline const deadline(CheckTimeout);
    for (;;) {
        stream.SetTimeout(deadline.Remaining());
        if (!stream.Receive(0u)) {
            if (stream.itimeout() || deadline.Remaining() == 0) {
                OS_LOG(context, Os::Log::Information, "Server reply timeout");
            } else {
                OS_LOG(context, Os::Log::Warning, "Receive failure: " << stream.GetSocket().GetErrorString().c_str());
            }
            return StateNoAnswer;
        }
        Net::Address const from = stream.GetAddress();
        std::uint8_t bytes[Net::UdpStream::Capacity];
        std::size_t const size = Take(stream, bytes);
        std::optional<DeviceDatagram> const reply = DecodeDeviceDatagram(bytes, size);
        if (!reply) {
            OS_LOG(context, Os::Log::Warning, "Malformed reply from server " << from);
            continue;
        }
        DeviceMessage const& message = reply->message;
        if (reply->type != AnswerType) {
            OS_LOG(context, Os::Log::Warning, "Ignored message type " << TypeText{reply->type} << " from " << from);
            continue;
        }
        if (message.hardwareAddress != own) {
            OS_LOG(context, Os::Log::Warning,
                   "Ignored answer for device " << HardwareAddressText{message.hardwareAddress} << " from " << from);
            continue;
        }
        if (message.state == StateReload) {
            Net::HostIp const server = m_server.load();
            if (server == 0 || server != from.GetHostIp()) {
                OS_LOG(context, Os::Log::Warning, "Ignored reload command from " << from);
                continue;
            }
            m_reloadSource.store(server);
        } else if (message.state == StateSameVersion || message.state == StateOtherVersion) {
            m_server.store(from.GetHostIp());
        } else {
            OS_LOG(context, Os::Log::Warning, "Ignored device state " << message.state << " from " << from);
            continue;
        }
        OS_LOG(context, Os::Log::Debug, "Device state: " << message.state);
        return message.state;
    }
}

bool Controller::HandleRawMessage(Net::Stream& stream)
{
    Os::Log::Context const& context = ControllerLogContext();
    Net::Address const from = stream.GetAddress();
    DeviceMessage message;
    stream >> message;
    if (!stream.igood()) {
        OS_LOG(context, Os::Log::Warning, "Malformed validate message from " << from);
        return true;
    }
    OS_LOG(context, Os::Log::Debug, "Received validate message from " << from << ": " << message);
    AddDevice(message, from);
    if (m_owner.IsServing()) {
        message.state = message.version == ZubNet::GetVersion() ? StateSameVersion : StateOtherVersion;
        stream.oflush();
        stream << AnswerType << message;
        stream.ocommit();
    }
    return true;
}

void Controller::AddDevice(DeviceMessage const& message, Net::Address const& address)
{
    Device copy;
    {
        Os::Key hold(m_lock);
        auto found = m_devices.find(message.hardwareAddress);
        if (found != m_devices.end() && found->second.version == message.version) {
            found->second.address = address;
            return;
        }
        Device& device = found != m_devices.end() ? found->second : m_devices[message.hardwareAddress];
        device.hardwareAddress = message.hardwareAddress;
        device.version = message.version;
        device.text = message.GetText();
        device.address = address;
        copy = device;
    }
    OS_LOG(ControllerLogContext(), Os::Log::Debug,
           "Device " << HardwareAddressText{copy.hardwareAddress} << " with version " << copy.version << " added");
    emit txDeviceDiscovered(copy);
}

bool Controller::SendReload(HardwareAddress const& address) const
{
    Net::Address target;
    Net::Socket socket;
    {
        Os::Key hold(m_lock);
        auto found = m_devices.find(address);
        if (found == m_devices.end()) {
            OS_LOG(ControllerLogContext(), Os::Log::Debug,
                   "Device ID " << HardwareAddressText{address} << " not found");
            return false;
        }
        target = found->second.address;
        socket = m_socket;
    }
    DeviceMessage command;
    command.hardwareAddress = address;
    command.state = StateReload;
    ZubNet::UdpStream stream(m_owner.GetLan());
    stream.SetSocket(socket);
    stream.SetAddress(target);
    stream.SetTimeout(CheckTimeout);
    stream.oflush();
    stream << AnswerType << command;
    return stream.ocommit();
}

std::vector<Device> Controller::GetDevices() const
{
    Os::Key hold(m_lock);
    std::vector<Device> devices;
    devices.reserve(m_devices.size());
    for (auto const& [address, device] : m_devices)
        devices.push_back(device);
    return devices;
}

} // namespace ZubSwr
