#include "zubnet/tcpstream/zubnet_tcplistener.h"

#include "system/os/oslock.h"
#include "system/os/osthread.h"
#include "system/qorlib/exception.h"
#include "zubnet/server/zubnet_server.h"
#include "zubnet/zubnet_adapter.h"
#include "zubnet/zubnet_log.h"

#include <exception>

namespace ZubNet {

namespace {
constexpr unsigned int ListenerStack = 16384;
// The largest backlog; the socket layer cuts it to what it allows.
constexpr unsigned int Backlog = 0xFFFFFFFF;
// A failed accept (no descriptors left, say) is tried again after this
// pause rather than at once, which would spin and flood the log.
constexpr unsigned int AcceptRetryMs = 100;
} // namespace

Os::Log::Context const& TcpListenerLogContext()
{
    static Os::Log::Context const context("TcpListener", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

TcpListener::TcpListener(Adapter& adapter, Server& server) : m_adapter(adapter), m_server(server)
{
    // Built before the listener, so that it outlives a listener of static duration.
    TcpListenerLogContext();
}

TcpListener::~TcpListener()
{
    Shutdown();
}

bool TcpListener::Initialize()
{
    OS_LOG(TcpListenerLogContext(), Os::Log::Debug, "Initializing ZubNet TCP listener");
    Os::Key hold(m_lock);
    if (m_running.load())
        return true;
    Os::NetworkAdapter const adapter = m_adapter.GetCurrentAdapter();
    Net::Socket socket(Net::Socket::Tcp);
    socket.SetAddressReuse(true);
    // A socket not bound to the adapter would listen on every interface:
    // a failed bind fails the start as a failed listen does. The socket
    // layer logs either.
    if (!socket.Bind(Net::Address(adapter.GetAddress(), 0)) || !socket.Listen(Backlog))
        return false;
    m_socket = socket;
    m_address = m_socket.GetAddress();
    m_running.store(true);
    m_thread = std::make_unique<Os::Thread>(&TcpListenerMain, this, "TcpListenerMain", Os::Thread::PriorityDefault,
                                            Os::Thread::DefaultSlice, ListenerStack);
    return true;
}

void TcpListener::Shutdown()
{
    OS_LOG(TcpListenerLogContext(), Os::Log::Debug, "Finalizing ZubNet TCP listener");
    Os::Key hold(m_lock);
    if (!m_running.exchange(false))
        return;
    m_address.SetInvalid();
    m_socket.Cancel();
    m_thread.reset();
    m_socket.Close();
    m_socket = Net::Socket();
}

Net::Address TcpListener::GetAddress() const
{
    Os::Key hold(m_lock);
    return m_address;
}

unsigned int TcpListener::TcpListenerMain(void* listener)
{
    static_cast<TcpListener*>(listener)->Run();
    return 0;
}

void TcpListener::Run()
{
    Os::Log::Context const& context = TcpListenerLogContext();
    // The socket is replaced only after this thread ended.
    Net::Socket& listening = m_socket;
    while (m_running.load()) {
        try {
            Net::Address peer;
            Net::Socket accepted = listening.Accept(peer, Os::Infinite);
            if (accepted.IsValid()) {
                OS_LOG(context, Os::Log::Debug, "Accepted connection from " << peer);
                m_server.CreateReceiver(accepted);
            } else if (m_running.load()) {
                Os::Thread::Sleep(AcceptRetryMs);
            }
        } catch (qor::exception const& e) {
            OS_LOG(context, Os::Log::Error, e.gwhat().c_str());
        } catch (std::exception const& e) {
            OS_LOG(context, Os::Log::Error, e.what());
        }
    }
}

} // namespace ZubNet
