#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

namespace Net {
class Stream;
}
namespace qor {
class ostream;
}
namespace Task {
class Progress;
}
namespace ZubNet {
class TcpStream;
}

namespace Comm {

class Service;
using ServiceRef = qor::counted_ref<Service>;

// A node of the service tree through which every part of the database is
// reached over the LAN. A request is one LAN message whose header spells the
// path of service ids from the database manager down to one service (a
// route word 0 and the id, for each level), then a 16-bit command id and the
// command's arguments; it is routed down one level per route word to the
// command's handler, which writes the reply on the same connection. A reply
// starts with a 16-bit return code, then, for 0, the command's payload.
//
// One recursive lock guards the child and command tables; handlers, and
// children's Initialize and Finalize, run without it.
class Service : public QObject, public qor::counter {
    Q_OBJECT

public:
    // Return codes of the tree and the transactions; a command's own failure
    // codes lie between 1 and 0xFFF9 and pass through unchanged.
    enum ReturnCode : unsigned short {
        Success = 0,
        // The sender is not one this command answers (a role check failed).
        Refused = 7,
        UnknownService = 0xFFFA,
        MalformedService = 0xFFFB,
        UnknownCommand = 0xFFFC,
        MalformedCommand = 0xFFFD,
        // Local only: the reply could not be received, or was too short to
        // hold its code.
        ReceiveFailed = 0xFFFE,
        // Local only: the request could not be sent.
        SendFailed = 0xFFFF,
    };

    // Command 0 of every service routes to a child.
    static constexpr unsigned short RouteCommand = 0;
    // The least time-out of a transaction.
    static constexpr std::uint32_t DefaultTimeout = 10000;

    // Who a command answers. The sender's guid is the one the LAN framework
    // validated for its address; whether it is a server of this database's
    // instance is IsInstanceServer's answer, whether it is the active one
    // IsActiveServer's.
    enum class Access {
        Anyone,
        InstanceServer,
        ActiveServer
    };

    // A command's handler: reads the arguments after the command id, writes
    // the reply and answers whether it was sent.
    class CommandFunc {
    public:
        virtual bool operator()(Net::Stream& stream, Gut::Guid const& sender) = 0;

    protected:
        ~CommandFunc() = default;
    };

    // A handler that is a member function of its service.
    template <class T>
    class CommandFunctor : public CommandFunc {
    public:
        using Member = bool (T::*)(Net::Stream&, Gut::Guid const&);

        CommandFunctor(T* object, Member member) : m_object(object), m_member(member) {}
        bool operator()(Net::Stream& stream, Gut::Guid const& sender) override
        {
            return (m_object->*m_member)(stream, sender);
        }

    private:
        T* m_object;
        Member m_member;
    };

    using ServiceMap = std::map<std::uint32_t, ServiceRef>;

    Service(std::uint32_t id, QObject* parent);
    Service(std::uint32_t id, qor::gstring const& name, QObject* parent);
    // Finalizes the children, highest id first, and lets go of them. A
    // service is destroyed through its last reference: one still registered
    // is a programming error, since its parent's table holds a reference.
    ~Service() override;

    std::uint32_t GetId() const { return m_id; }
    // Set by the owner before the service is used, as a server is named
    // after its directory.
    qor::gstring const& GetName() const { return m_name; }
    void SetName(qor::gstring const& name) { m_name = name; }
    std::uint32_t GetTimeout() const { return m_timeout; }

    // Adds the child under its id and becomes its parent. False, with an
    // Error, when the id is taken by another service or the child has another
    // parent; the same child again is true.
    bool RegisterService(ServiceRef child);
    // False, with a Debug line, when the service is not a child.
    bool UnregisterService(ServiceRef child);
    void UnregisterServices();
    ServiceRef GetService(std::uint32_t id) const;
    ServiceMap GetServices() const;
    std::size_t ServiceCount() const;
    // Moves on at every registration and removal of a child, so that a
    // reader can keep what it looked up until the children change.
    std::uint64_t GetServicesStamp() const { return m_servicesStamp.load(std::memory_order_acquire); }
    ServiceRef GetParent() const;

    // Initialize on every child in ascending id order, stopping at the first
    // that fails.
    bool InitializeServices(Task::Progress& progress);
    // Finalize on every child in descending id order, going on after a
    // failure; true when all succeeded.
    bool FinalizeServices(Task::Progress& progress);
    virtual bool Initialize(Task::Progress& progress) = 0;
    virtual bool Finalize(Task::Progress& progress) = 0;

    // False, keeping the first, when the id has a handler already. The
    // handler lives as long as the service.
    bool RegisterCommand(unsigned short id, CommandFunc& handler, Access access = Access::Anyone);
    // Reads the command id and runs its handler; an unreadable or unknown id,
    // or a sender the command does not answer, is answered with its code.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender);
    // Command 0: reads a service id and hands the rest to that child.
    bool ProcessRoute(Net::Stream& stream, Gut::Guid const& sender);
    // The request header that addresses this service: the parent's, then the
    // route word and this id.
    virtual qor::ostream& Header(qor::ostream& stream) const;

    // Whether the sender is a server of the instance of the database above
    // this service. Asked of the parent; nobody is one at the root, so that
    // commands kept for servers are refused until a database knows its servers.
    virtual bool IsInstanceServer(Gut::Guid const& sender) const;
    // Whether the sender is the active server of that database, asked the same way.
    virtual bool IsActiveServer(Gut::Guid const& sender) const;

    // Sends the message built in the stream to the node: Success or SendFailed.
    unsigned short Send(Gut::Guid const& node, ZubNet::TcpStream& stream, Task::Progress& progress) const;
    // Receives one reply and reads its code, leaving the stream at the
    // payload: Success, the peer's code, or ReceiveFailed.
    unsigned short Receive(ZubNet::TcpStream& stream, Task::Progress& progress) const;
    // Send, and after Success, Receive.
    unsigned short Transact(Gut::Guid const& node, ZubNet::TcpStream& stream, Task::Progress& progress) const;

    // The stream time-out of a transaction: the largest of the service's, the
    // stream's own and 1 ms for every 1,000 bytes waiting to be sent, so
    // that very large requests get time to go out.
    static std::uint32_t TransactionTimeout(std::uint32_t serviceTimeout, std::uint32_t streamTimeout,
                                            std::uint32_t outputSize);
    // A reply that is only a code: framed, sent on the connection the request
    // came from; whether it went out.
    static bool Reply(Net::Stream& stream, unsigned short code);

protected:
    // For owners whose transactions have another least time-out.
    void SetTimeout(std::uint32_t ms) { m_timeout = ms; }

private:
    struct Command {
        CommandFunc* handler = nullptr;
        Access access = Access::Anyone;
    };

    void Construct();

    std::uint32_t const m_id;
    qor::gstring m_name;
    std::uint32_t m_timeout = DefaultTimeout;
    // Changed under the parent's lock, read without one.
    std::atomic<Service*> m_parent{nullptr};
    CommandFunctor<Service> m_routeFunc;
    mutable Os::CriticalSection m_lock;
    ServiceMap m_services GUT_GUARDED_BY(m_lock);
    std::atomic<std::uint64_t> m_servicesStamp{0};
    std::map<unsigned short, Command> m_commands GUT_GUARDED_BY(m_lock);
};

// "Comm.Service".
Os::Log::Context const& ServiceLogContext();

} // namespace Comm
