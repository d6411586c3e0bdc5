#pragma once

#include "system/comm/database/comm_database.h"
#include "system/comm/service/comm_service.h"
#include "system/net/address.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "zubnet/server/zubnet_server.h"

#include <cstdint>

namespace ZubNet {
class Framework;
}

namespace Comm {

// The root of the service tree and the object database's handler of its LAN
// message type: every database of the process registers here under its
// local id, every object-database message from the LAN is routed from here,
// and every request the library sends starts with this header.
//
// The process takes part in object-database traffic exactly while a
// database with a non-zero id is registered: the first one registers the
// message type with the LAN framework's server and joins the database
// multicast group, the removal of the last one undoes both.
class DatabaseManager : public ZubNet::Server::MessageHandler, public Service {
public:
    static constexpr unsigned short MessageType = 0x9701;
    // The database group lies this far above the session's multicast base.
    static constexpr Net::HostIp GroupOffset = 1;

    // The process's manager on the process's LAN framework, made on first use.
    // At exit it shuts down before that framework goes, which was made first.
    static DatabaseManager* Get();

    // Registers nothing with the framework until a database registers.
    explicit DatabaseManager(ZubNet::Framework& framework);
    ~DatabaseManager() override;

    // Local id 0 is true and changes nothing. A database under an id that an
    // old one holds replaces it when nothing else references the old one, and
    // is refused (false) when something does.
    bool RegisterDatabase(DatabaseRef const& database);
    bool UnregisterDatabase(DatabaseRef const& database);
    // Null when the id is free or held by a service that is no database.
    DatabaseRef GetDatabase(std::uint32_t id) const;
    // Finalizes and unregisters every database, highest id first, so that
    // none sends through a LAN framework that has gone; routing ends with
    // the last. A program calls it before it stops the framework.
    void Shutdown();

    // 239.(port high byte).(port low byte).1, host order.
    Net::HostIp GetMulticastIp() const;
    // That group at the session port.
    Net::Address GetMulticastGroup() const;
    bool IsRouting() const;

    // Only from senders whose software version the framework validated.
    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }
    // Every message of the type, by TCP or UDP, after its type and sender.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

    bool Initialize(Task::Progress&) override { return true; }
    bool Finalize(Task::Progress&) override { return true; }
    // Begins the message: the type and this node's guid, no route word.
    qor::ostream& Header(qor::ostream& stream) const override;

private:
    void StartRouting() GUT_REQUIRES(m_registration);
    void StopRouting() GUT_REQUIRES(m_registration);

    ZubNet::Framework& m_framework;
    // Held across a table change and the routing switch that follows it, so
    // that databases coming and going at once switch routing exactly once.
    mutable Os::CriticalSection m_registration;
    bool m_routing GUT_GUARDED_BY(m_registration) = false;
    bool m_registered GUT_GUARDED_BY(m_registration) = false;
    bool m_joined GUT_GUARDED_BY(m_registration) = false;
    // The group joined, left even if the session port changed meanwhile.
    Net::HostIp m_group GUT_GUARDED_BY(m_registration) = 0;
};

// "Comm.DatabaseManager".
Os::Log::Context const& DatabaseManagerLogContext();

} // namespace Comm
