#pragma once

#include "system/net/address.h"
#include "system/net/socket.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"

#include <atomic>
#include <memory>

namespace Os {
class Thread;
}

namespace ZubNet {

class Adapter;
class Server;

// "ZubNet.TcpListener".
Os::Log::Context const& TcpListenerLogContext();

// Accepts the connections other nodes open to this node, on the current
// adapter's address and a port the system chooses, and hands each to the
// message server, whose receiver owns it from then on. A restart binds anew
// to the adapter current then, usually on another port, which the node's
// next announcement carries.
class TcpListener {
public:
    TcpListener(Adapter& adapter, Server& server);
    virtual ~TcpListener();
    TcpListener(TcpListener const&) = delete;
    TcpListener& operator=(TcpListener const&) = delete;

    // Binds, listens and starts the accept thread "TcpListenerMain"; true
    // while running, also when it was already.
    bool Initialize();
    // Stops the accept thread and closes the listening socket; connections
    // accepted before stay with their receivers.
    void Shutdown();

    bool IsRunning() const { return m_running.load(); }
    // Where the listener is bound; invalid while stopped.
    Net::Address GetAddress() const;

    // The accept loop; the argument is the listener. Always 0.
    static unsigned int TcpListenerMain(void* listener);

private:
    void Run();

    Adapter& m_adapter;
    Server& m_server;
    mutable Os::CriticalSection m_lock;
    std::atomic<bool> m_running{false};
    Net::Address m_address;
    Net::Socket m_socket;
    std::unique_ptr<Os::Thread> m_thread;
};

} // namespace ZubNet
