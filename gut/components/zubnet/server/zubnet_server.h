#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/net/socket.h"
#include "system/os/osclock.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "zubnet/zubnet_calls.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Net {
class Stream;
}

namespace Os {
class Thread;
}

namespace ZubNet {

class Framework;
class TcpStream;

// "ZubNet.Server", "ZubNet.Server.Receiver" and "ZubNet.Server.Receiver.Route".
Os::Log::Context const& ServerLogContext();
Os::Log::Context const& ReceiverLogContext();
Os::Log::Context const& RouteLogContext();

// The message server: maps each LAN message type to the one handler that
// takes it, and reads every socket handed to it on a receiver thread of its
// own, routing each message to its handler.
//
// Handlers of one type run concurrently for different sockets. A handler
// never runs after its Unregister returned: Unregister waits for calls in
// progress on other threads (one from inside the handler itself does not
// wait for itself).
//
// A guid-checked handler that needs a validated sender hears only from
// senders that an authenticating handler validated, and only from the IP
// address they were validated from; the binding holds until the sender is
// revoked from that address or the server shuts down, so that another host
// claiming a validated guid cannot speak for it.
class Server {
public:
    // A handler given the sender's guid. Never deleted through this base.
    class MessageHandler {
    public:
        // Only from validated senders.
        virtual bool IsAuthNeeded() const = 0;
        // HandleMessage's result validates (true) or revokes (false) the
        // sender; true only where the message itself names that sender.
        virtual bool IsAuthProvider() const = 0;
        // The stream stands right after the sender guid.
        virtual bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) = 0;

    protected:
        ~MessageHandler() = default;
    };

    // A handler of a family whose messages carry no sender guid.
    class RawMessageHandler {
    public:
        // The stream stands right after the type.
        virtual bool HandleRawMessage(Net::Stream& stream) = 0;

    protected:
        ~RawMessageHandler() = default;
    };

    // Reads one socket on a thread named after the protocol and descriptor
    // ("ZubNetUdp12", "ZubNetTcp23") through a LAN stream of the server's
    // framework, sharing the socket with its other holders.
    class Receiver {
    public:
        Receiver(Server& server, Net::Socket const& socket);
        virtual ~Receiver();
        Receiver(Receiver const&) = delete;
        Receiver& operator=(Receiver const&) = delete;

        virtual bool RouteMessage(Net::Stream& stream);

        void Start();
        // Wakes the thread's receive, waits for the thread and drops the stream.
        void Stop();
        // False once the loop ended, on its own or by Stop.
        bool IsRunning() const { return m_running.load(); }
        qor::string<char> const& GetName() const { return m_name; }

        static unsigned int ReceiverMain(void* receiver);

    private:
        void Run();

        Server& m_server;
        // The stream when it reads a TCP connection, whose receive limit
        // follows its sender's validation.
        TcpStream* m_tcp = nullptr;
        std::atomic<bool> m_running{false};
        qor::string<char> m_name;
        std::unique_ptr<Os::Thread> m_thread;
        std::unique_ptr<Net::Stream> m_stream;
    };

    // Handlers that take longer than this are logged.
    static constexpr std::uint64_t SlowRouteMs = 50;

    explicit Server(Framework const& framework);
    virtual ~Server();
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;

    bool Initialize();
    // Stops and deletes every receiver and forgets every validation; the
    // registrations stay.
    void Shutdown();

    // False, keeping the handler there, when the type has one already.
    bool Register(unsigned short type, MessageHandler& handler);
    bool RegisterRaw(unsigned short type, RawMessageHandler& handler);
    // True when there was a handler.
    bool Unregister(unsigned short type);
    // As Unregister, but calls in progress may still be running when it
    // returns: for a handler whose calls may wait for the thread that
    // unregisters (one holding a lock they need). The calls still under way,
    // null when the type had no handler: the handler's owner waits for them
    // (AwaitOthers) before the handler goes, once it holds no such lock.
    std::shared_ptr<CallCount const> Withdraw(unsigned short type);
    bool UnregisterRaw(unsigned short type);

    // Starts a receiver on a UDP or TCP socket.
    void CreateReceiver(Net::Socket const& socket);
    // Takes ownership and starts it, deleting the receivers that ended.
    void RegisterReceiver(Receiver* receiver);

    // Reads one message's frame and calls its handler: the handler's result,
    // or false when the message was dropped.
    bool RouteMessage(Net::Stream& stream);
    // Whether the sender's software version was validated, so that its
    // messages are routed; the node table may list it a moment before.
    bool IsValidated(Gut::Guid const& sender) const;

    Framework const& GetFramework() const { return m_framework; }
    // The routing times handlers on a clock that never goes back: the
    // monotonic clock until a test gives its own.
    void SetClock(Os::MillisecondSource const& clock) { m_clock.store(&clock); }

private:
    // One registration. A call in progress holds it, so that Unregister can
    // wait for the calls to end.
    struct Registration {
        MessageHandler* handler = nullptr;
        RawMessageHandler* raw = nullptr;
        CallCount calls;
    };
    using Registrations = std::map<std::uint16_t, std::shared_ptr<Registration>>;

    bool Add(Registrations& map, unsigned short type, std::shared_ptr<Registration> registration,
             Os::Log::Severity duplicate);
    // The removed registration's calls, null when there was none.
    std::shared_ptr<CallCount const> Remove(Registrations& map, unsigned short type);
    // Whether a sender was validated from the host of the address.
    bool IsValidatedHost(Net::Address const& source) const;
    // Whether the sender may be heard by a handler that needs validation.
    bool IsValidatedFrom(Gut::Guid const& sender, Net::Address const& source, unsigned short type) const;
    void Validate(Gut::Guid const& sender, Net::Address const& source, bool valid);

    Framework const& m_framework;
    std::atomic<bool> m_initialized{false};
    std::atomic<Os::MillisecondSource const*> m_clock{&Os::MonotonicClock()};
    Os::CriticalSection m_receiversLock;
    std::vector<std::unique_ptr<Receiver>> m_receivers;
    mutable Os::CriticalSection m_handlersLock;
    Registrations m_handlers;
    Registrations m_rawHandlers;
    // Each validated sender with the address it validated from.
    std::map<Gut::Guid, Net::Address> m_validated;
};

} // namespace ZubNet
