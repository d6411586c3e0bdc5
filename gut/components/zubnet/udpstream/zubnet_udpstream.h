#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/net/socket.h"
#include "system/net/udpstream.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"

namespace ZubNet {

class Framework;

// "ZubNet.UdpStream".
Os::Log::Context const& UdpStreamLogContext();

// A LAN message stream over UDP: one datagram is one message, at most 1,472
// bytes with its header. It sends to the session's multicast base group on
// the session port unless pointed elsewhere, through the send socket that
// every stream of the process shares. One thread uses a stream at a time.
class UdpStream : public Net::UdpStream {
public:
    // The process's one send socket, opened on first use on the current
    // adapter's address.
    class Manager {
    public:
        static constexpr std::size_t MulticastTtl = 64;

        explicit Manager(Framework& framework);
        virtual ~Manager();
        Manager(Manager const&) = delete;
        Manager& operator=(Manager const&) = delete;

        // Both drop the cached socket; streams holding it keep it.
        bool Initialize();
        void Shutdown();

        // A handle of the shared socket; an unopened one when it could not be
        // bound, so that the send fails and the next one tries again. The
        // address is not consulted.
        Net::Socket GetSocket(Net::Address const& address) const;
        // Drops the cached socket when it is `broken`, so that the next
        // GetSocket opens another; every other holder keeps its handle, and
        // the socket closes with the last of them.
        void Replace(Net::Socket const& broken) const;

    private:
        Framework& m_framework;
        mutable Os::CriticalSection m_lock;
        mutable Net::Socket m_socket;
    };

    // On the framework of the process.
    UdpStream();
    explicit UdpStream(Framework const& framework);

    // A socket of the caller's, such as a receiver's: never replaced here.
    void SetSocket(Net::Socket const& socket) override;
    // Empties the output for the next message.
    void BeginMessage() override;
    using Net::UdpStream::SetAddress;
    // The node's UDP address as its announcements made it known, for a node
    // of this software version; otherwise the destination stays as it was,
    // the base group unless set, and the line says so.
    void SetAddress(Gut::Guid const& guid);
    // One datagram to the destination. A message that did not fit, an empty
    // one or an invalid destination is refused before any socket is touched;
    // a socket that failed to send is given back to the manager to replace,
    // never closed under the other streams that share it.
    bool Send() override;
    bool Send(Gut::Guid const& guid);

    Framework const& GetFramework() const { return m_framework; }

private:
    Framework const& m_framework;
    // The socket came from the manager, not from a receiver that reads it.
    bool m_shared = false;
};

} // namespace ZubNet
