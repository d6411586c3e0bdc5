/*
 * Runs the life of the one OSC controller: its creation, its sockets, its thread and the settings
 * it follows. Initialize records the starting LEDs, applies the console's options, starts the
 * thread and connects the signals; Shutdown takes this down again, and the destructor calls it
 * too. Changes to the options or the network adapter close the sockets concerned and open them
 * anew. Signals, adapter events and queries can come from other threads, so m_lock guards the
 * shared state.
 */
#include "playback/vantor/osc/osccontroller.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_playback_emitter.h"
#include "playback/playback/pb_system.h"
#include "system/comm/database/comm_object_monitor.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "zubnet/framework/zubnet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace pb {

namespace {

#define CONTROLLER_LOG(severity, message) OS_LOG(OscControllerLogContext(), severity, message)

std::atomic<OscController*> controllerInstance{nullptr};

constexpr unsigned int MasterCount = 90;
// A datagram holds at most this much.
constexpr std::size_t DatagramCapacity = 65536;

Net::HostIp AdapterAddress()
{
    // The sockets bind to this one address, which is why an adapter change has to reopen them.
    return ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress();
}

} // namespace

Os::Log::Context const& OscControllerLogContext()
{
    // Both objects are made on the first call, so the context can be used however early something
    // logs.
    static Os::Log::Severity const mask = Os::Log::AllButDebug;
    static Os::Log::Context const context("OscController", PBLogContext(), mask);
    return context;
}

// InitInputSocket opens nothing until the console's options have turned this on.
std::atomic<bool> OscController::input_enabled{false};

OscController::OscController()
{
    // A second controller throws before it has touched the address table or the instance pointer,
    // so the first one carries on undisturbed.
    if (controllerInstance.load() != nullptr) {
        CONTROLLER_LOG(Os::Log::Error, "OscController object already exists");
        throw qor::exception(L"OscController object already exists");
    }
    for (OscAddressEntry& entry : oscAddressTable)
        entry.length = static_cast<std::uint32_t>(std::strlen(entry.address));
    m_receiveBuffer.resize(DatagramCapacity);
    // Sleep and time go through m_clock, so that SetCycleClock can replace both. These defaults
    // use the real ones.
    m_clock.sleep = [](unsigned int milliseconds) { Os::Thread::Sleep(milliseconds); };
    m_clock.now = [] { return std::time(nullptr); };
    // Stored last, so that Is and Get do not hand out a controller whose buffer and clock are not
    // set yet.
    controllerInstance.store(this);
}

OscController::~OscController()
{
    // Cleared before Shutdown, so that callers who ask Is first are turned away while the thread
    // and the sockets are being taken down.
    controllerInstance.store(nullptr);
    Shutdown();
}

bool OscController::Is()
{
    return controllerInstance.load() != nullptr;
}

OscController& OscController::Get()
{
    OscController* const instance = controllerInstance.load();
    if (!instance) {
        CONTROLLER_LOG(Os::Log::Error, "OscController object has not been instantiated");
        throw qor::exception(L"OscController object has not been instantiated");
    }
    return *instance;
}

void OscController::SetCycleClock(CycleClock clock)
{
    Os::Key const hold(m_lock);
    m_clock = std::move(clock);
}

bool OscController::Initialize()
{
    // Gives the LEDs a known state before any event arrives, so that a refresh can also report
    // those that have never changed. Key 37 is the one that starts lit.
    for (unsigned short key : {77, 62, 64, 63, 81, 82, 48, 49, 51, 50})
        SendLED(key, 0xFFFF, 0);
    SendLED(37, 0xFFFF, 1);
    for (unsigned short key : {38, 39, 40, 41, 42})
        SendLED(key, 0xFFFF, 0);
    for (unsigned short key = 143; key <= 154; ++key)
        SendLED(key, 0xFFFF, 0);
    // Five keys for each of 90 masters make 450 pairs, each with its own entry in the LED map.
    for (unsigned int n = 1; n <= MasterCount; ++n)
        for (unsigned short key : {70, 71, 73, 72, 74})
            SendLED(key, static_cast<unsigned short>(MasterId(static_cast<int>(n))), 0);

    // Has to be set before anything below is opened or connected, because Shutdown returns at once
    // while it is false.
    m_running.store(true);
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    // The signal connected further down reports only later changes, so the current options are
    // applied once by hand. The empty first argument is fine, since the handler does not use it.
    if (array)
        LogicalNodeChangeHandler({}, array->GetMyNode());
    InitInputSocket();
    m_thread = std::make_unique<Os::Thread>(&OscController::ControllerMain, this, "OSC", Os::Thread::PriorityDefault,
                                            Os::Thread::DefaultSlice, 0x4000);
    m_registered = ZubNet::Get()->GetAdapter().Register(*this);
    // A direct connection runs the handler in the thread that emits the signal, which is why the
    // handlers take m_lock themselves.
    if (array)
        Verify(connect(array.get(), &Comm::Array::txChangeAsTemplate, this, &OscController::rxLogicalNodeChange,
                       Qt::DirectConnection));
    Verify(connect(&PlaybackQtEmitter::Get(), &PlaybackQtEmitter::txPlaybackChanged, this,
                   &OscController::rxPlaybackChanged, Qt::DirectConnection));
    m_playbackConnected = true;
    // Without the playback state there is no console to wait for.
    if (!pb::IsInitialized())
        return true;
    // The signal tells of moves and not of where the faders stand, so their positions are read
    // once here. Reading after the connect means that a move made in between is not lost.
    if (HConsole const console = Console::Local(throw_off); console.IsValid())
        for (unsigned int n = 1; n <= MasterCount; ++n)
            if (HPlayback const playback = console->PlaybackForMasterId(MasterId(static_cast<int>(n)));
                playback.IsValid())
                HandleFaderXponderValue(n, playback->FaderPos());
    return true;
}

void OscController::Shutdown()
{
    {
        Os::Key const hold(m_lock);
        // Makes a second call harmless, as when the destructor runs after an explicit Shutdown.
        if (!m_running.load())
            return;
        CONTROLLER_LOG(Os::Log::Debug, "begin shutdown");
        m_running.store(false);
        // With both flags off, an adapter change that comes in before the unregistering below
        // closes sockets but opens none.
        input_enabled.store(false);
        m_outputEnabled.store(false);
        if (qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray())
            QObject::disconnect(array.get(), nullptr, this, nullptr);
        if (m_playbackConnected)
            QObject::disconnect(&PlaybackQtEmitter::Get(), nullptr, this, nullptr);
        m_playbackConnected = false;
        CloseInputSocket();
        CloseOutputSocket();
    }
    // Unregistering waits for a change under way, which takes the lock.
    if (m_registered)
        ZubNet::Get()->GetAdapter().Unregister(*this);
    m_registered = false;
    // Joined with the lock released, since a thread waiting for m_lock could otherwise never end.
    if (m_thread)
        m_thread->Join();
    CONTROLLER_LOG(Os::Log::Debug, "end Shutdown");
}

// Opens UDP and TCP on the same port. Disabled input counts as success. If only the TCP half fails
// the result is false, but the UDP socket is already in place and stays open.
bool OscController::InitInputSocket()
{
    if (!input_enabled.load())
        return true;
    Net::HostIp const ip = AdapterAddress();
    Os::Key const hold(m_lock);
    Net::Address const address(ip, static_cast<Net::HostPort>(m_inputPort));
    char const* failure = nullptr;
    Net::Socket udp;
    if (!udp.Open(Net::Socket::Udp) || !udp.SetAddressReuse(true) || !udp.Bind(address)) {
        failure = "UDP Bind failed";
    } else {
        m_udpIn = udp;
        CONTROLLER_LOG(Os::Log::Debug, "listening on UDP port " << m_inputPort);
        Net::Socket tcp;
        if (!tcp.Open(Net::Socket::Tcp) || !tcp.SetAddressReuse(true) || !tcp.Bind(address))
            failure = "TCP Bind failed";
        else if (!tcp.Listen(~0u))
            failure = "TCP Listen failed";
        else {
            // Accepting must not wait for a client that has not come.
            tcp.SetBlocking(false);
            m_tcpListen = tcp;
            CONTROLLER_LOG(Os::Log::Debug, "accepting TCP connections on port " << m_inputPort);
        }
    }
    if (failure) {
        CONTROLLER_LOG(Os::Log::Error, failure << "; port number=" << m_inputPort);
        return false;
    }
    return true;
}

void OscController::CloseInputSocket()
{
    Os::Key const hold(m_lock);
    for (Net::Socket* socket : {&m_udpIn, &m_tcpListen})
        if (socket->IsValid()) {
            socket->Cancel();
            socket->Close();
        }
    // Fresh socket objects make IsValid false, which is what UdpInputOpen and TcpListening report.
    m_udpIn = Net::Socket();
    m_tcpListen = Net::Socket();
}

void OscController::InitOutputSocket()
{
    Net::HostIp const ip = AdapterAddress();
    Os::Key const hold(m_lock);
    if (!m_outputEnabled.load())
        return;
    // Opened for the TCP protocols as well. Port 0 lets the system choose the local port.
    if (!m_udpOut.IsValid() && m_udpOut.Open(Net::Socket::Udp))
        m_udpOut.Bind(Net::Address(ip, 0));
    // UDP needs no connection, so naming the destination is all there is to do.
    if (m_outputProtocol == Lumadex::OscOptions::UDP) {
        m_destinations.insert(m_outputAddress);
        return;
    }
    // There is one outgoing connection at a time. The flag falls when its OscTcpUser is destroyed
    // or the output is closed.
    if (m_tcpOutActive)
        return;
    Net::Socket tcp;
    // The socket must be non-blocking before the connect, or StartConnect would wait for the peer.
    // Each step runs only if the one before it worked.
    bool started = tcp.Open(Net::Socket::Tcp) && tcp.SetBlocking(false) && tcp.Bind(Net::Address(ip, 0));
    started = started && StartConnect(tcp, m_outputAddress);
    if (!started) {
        CONTROLLER_LOG(Os::Log::Error, "Can't connect to " << m_outputAddress << " toggle OSC output and try again");
        if (tcp.IsValid()) {
            tcp.Cancel();
            tcp.Close();
        }
        return;
    }
    CONTROLLER_LOG(Os::Log::Information, "Start TCP/IP connect to " << m_outputAddress);
    m_tcpOutActive = true;
    auto user = std::make_unique<OscTcpUser>(*this, m_outputAddress, tcp);
    // Marked as not connected, so that checkErrors watches for the outcome, and as outgoing, so
    // that its destructor releases m_tcpOutActive.
    user->m_connected = false;
    user->m_outgoing = true;
    m_tcpUsers.push_back(std::move(user));
}

bool OscController::StartConnect(Net::Socket& socket, Net::Address const& to)
{
    // The socket layer's Connect waits for the outcome; the cycle cannot, so
    // the attempt is only started here and checkErrors completes it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Address and port are held in host order and have to go out in network order: port 8000,
    // 0x1F40, becomes the bytes 1F 40.
    address.sin_addr.s_addr = htonl(to.GetHostIp());
    address.sin_port = htons(to.GetHostPort());
    // Connected at once and still in progress both count as started. errno has to be read straight
    // after the call, before something else overwrites it.
    return ::connect(socket.GetDescriptor(), reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0 ||
           errno == EINPROGRESS;
}

void OscController::CloseOutputSocket()
{
    Os::Key const hold(m_lock);
    if (m_udpOut.IsValid()) {
        m_udpOut.Cancel();
        m_udpOut.Close();
    }
    m_udpOut = Net::Socket();
    // Drops every connection in the list and not just the outgoing one; each closes its socket as
    // it is destroyed.
    m_tcpUsers.clear();
    m_tcpOutActive = false;
}

void OscController::HandleEvent(Os::NetworkAdapter const&)
{
    CONTROLLER_LOG(Os::Log::Debug, "adapter change detected");
    // The old sockets are bound to the previous address, so both directions are closed and opened
    // again. The settings, the queue and the remembered states stay.
    CloseInputSocket();
    InitInputSocket();
    CloseOutputSocket();
    InitOutputSocket();
}

void OscController::rxLogicalNodeChange(Gut::Signal const& signal)
{
    using Change = Comm::ObjectMonitor<Lumadex::LogicalNode>::ChangeSignal;
    auto const* change = dynamic_cast<Change const*>(&signal);
    // A signal of another type is trapped and then ignored.
    Trap(!change);
    if (change)
        LogicalNodeChangeHandler(change->before, change->after);
}

void OscController::LogicalNodeChangeHandler(Comm::ConstObjectRef<Lumadex::LogicalNode> const&,
                                             Comm::ConstObjectRef<Lumadex::LogicalNode> const& after)
{
    auto const* console = after.bool_isvalid() ? dynamic_cast<Lumadex::ConsoleClient const*>(after.get()) : nullptr;
    // A node that is gone or is not a console has no OSC options, and the present settings stay in
    // force.
    if (!console)
        return;
    Lumadex::OscOptions const& options = console->oscOptions;
    Os::Key const hold(m_lock);
    // The sockets are reopened only if one of these options differs, so that other changes to the
    // node do not interrupt running connections.
    if (options.oscInEnabled != input_enabled.load() || options.oscInPort != m_inputPort) {
        input_enabled.store(options.oscInEnabled);
        m_inputPort = options.oscInPort;
        CONTROLLER_LOG(Os::Log::Information,
                       "OSC input options changed; now enabled= " << (options.oscInEnabled ? "true" : "false")
                                                                  << " port=" << m_inputPort);
        CloseInputSocket();
        InitInputSocket();
    }
    auto const protocol = static_cast<Lumadex::OscOptions::OSC_OUT_PROTOCOL>(options.oscOutProtocolType);
    Net::Address const address(options.oscOutAddress, static_cast<Net::HostPort>(options.oscOutPort));
    if (options.oscOutEnabled != m_outputEnabled.load() || protocol != m_outputProtocol ||
        address.GetHostIp() != m_outputAddress.GetHostIp() || address.GetHostPort() != m_outputAddress.GetHostPort()) {
        // The new values must be in place before InitOutputSocket runs, because it reads the flag,
        // the protocol and the address from these members.
        m_outputEnabled.store(options.oscOutEnabled);
        m_outputProtocol = protocol;
        m_outputAddress = address;
        CloseOutputSocket();
        // Status goes to the one address the settings now name.
        m_destinations.clear();
        InitOutputSocket();
        CONTROLLER_LOG(Os::Log::Information, "OSC output options changed; now "
                                                 << (options.oscOutEnabled ? "enabled" : "disabled")
                                                 << " address=" << address
                                                 << " protocol=" << Lumadex::OscOptions::getProtocolString(protocol));
    }
}

std::map<std::uint32_t, std::uint32_t> OscController::FaderMoves() const
{
    Os::Key const hold(m_lock);
    return m_faderMoves;
}

// The queue owns its messages through pointers, so the caller gets copies of the messages
// themselves and the queue stays as it is.
std::vector<oscpkt::Message> OscController::Queued() const
{
    Os::Key const hold(m_lock);
    std::vector<oscpkt::Message> copies;
    for (std::unique_ptr<oscpkt::Message> const& message : m_outQueue)
        copies.push_back(*message);
    return copies;
}

bool OscController::TcpOutActive() const
{
    Os::Key const hold(m_lock);
    return m_tcpOutActive;
}

std::size_t OscController::TcpClientCount() const
{
    Os::Key const hold(m_lock);
    return m_tcpUsers.size();
}

std::set<Net::Address> OscController::Destinations() const
{
    Os::Key const hold(m_lock);
    return m_destinations;
}

bool OscController::UdpInputOpen() const
{
    Os::Key const hold(m_lock);
    return m_udpIn.IsValid();
}

bool OscController::TcpListening() const
{
    Os::Key const hold(m_lock);
    return m_tcpListen.IsValid();
}

Net::Address OscController::InputAddress() const
{
    Os::Key const hold(m_lock);
    // Asks the socket for the address it is bound to, and gives an empty address while UDP input
    // is closed.
    return m_udpIn.IsValid() ? m_udpIn.GetAddress() : Net::Address();
}

std::map<std::pair<std::uint16_t, std::uint16_t>, std::pair<std::int32_t, OscController::OSC_ADDRESS>>
OscController::Leds() const
{
    Os::Key const hold(m_lock);
    return m_ledMap;
}

namespace {

// The playbacks' OSC announcements; callers ask Is() before each send.
[[maybe_unused]] bool const oscSinksFilled = [] {
    // Runs while the program's static objects are initialised, which is the variable's only
    // purpose. The playbacks then reach the controller through these function pointers, and each
    // send looks it up with Get, which throws when there is none.
    ShowControlSinks& sinks = ShowControl();
    sinks.oscIs = &OscController::Is;
    sinks.oscSendCue = [](std::uint32_t row, int list, float cue) {
        OscController::Get().SendCue(static_cast<OscController::OSC_ADDRESS>(row), list, cue);
    };
    sinks.oscSendScene = [](std::uint32_t row, int scene) {
        OscController::Get().SendScene(static_cast<OscController::OSC_ADDRESS>(row), scene);
    };
    return true;
}();

} // namespace

} // namespace pb
