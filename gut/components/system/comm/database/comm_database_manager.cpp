/*
 * Keeps the process's databases in the service table inherited from Service and switches the LAN
 * side on and off with them. Registering the first database in an empty table runs StartRouting,
 * and unregistering the last runs StopRouting; both happen under m_registration together with the
 * table change they answer. Databases with local id 0 are accepted but never enter the table, so
 * they do not count towards routing. Shutdown takes the databases down one by one and can be
 * called again, as the destructors do, because an empty table with routing off leaves it nothing
 * to do.
 */
#include "system/comm/database/comm_database_manager.h"

#include "system/comm/object/comm_log.h"
#include "system/os/oslock.h"
#include "system/qorlib/stream.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/zubnet_timer.h"

#include <utility>

namespace Comm {

namespace {

// The manager of the process and its one reference, taken after the LAN
// framework of the process and its timer manager, which runs the databases'
// probes, were made: both outlive it.
struct ProcessManager {
    // The comma operator evaluates its left side first and drops the value, so the timer manager
    // exists before the DatabaseManager is constructed.
    ProcessManager() : manager((ZubNet::TimerManager::Get(), new DatabaseManager(*ZubNet::Get()))) {}
    // Shut down explicitly: a reference held elsewhere would keep the manager alive beyond this
    // point, and its own destructor would then run too late or not at all.
    ~ProcessManager() { manager->Shutdown(); }

    qor::counted_ref<DatabaseManager> manager;
};

} // namespace

Os::Log::Context const& DatabaseManagerLogContext()
{
    static Os::Log::Context const context("DatabaseManager", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

DatabaseManager* DatabaseManager::Get()
{
    static ProcessManager process;
    return process.manager.get();
}

DatabaseManager::DatabaseManager(ZubNet::Framework& framework)
    : Service(0, L"Comm Database Manager", nullptr), m_framework(framework)
{
    // Builds the function-local static before this constructor ends. For the manager in Get this
    // means the context is destroyed later than the manager, so StopRouting can still log during
    // exit.
    DatabaseManagerLogContext();
}

DatabaseManager::~DatabaseManager()
{
    Shutdown();
}

bool DatabaseManager::RegisterDatabase(DatabaseRef const& database)
{
    Os::Log::Context const& context = DatabaseManagerLogContext();
    if (!database) {
        OS_LOG(context, Os::Log::Error, "Null database register");
        return false;
    }
    Os::Key hold(m_registration);
    // Counted before the table changes: 0 here means this database is the first and routing has to
    // start.
    std::size_t const before = ServiceCount();
    OS_LOG(context, Os::Log::Debug,
           "Registering " << database->GetName().c_str() << " database"
                          << ", service count = " << before);
    if (database->IsLocal())
        return true;
    if (!RegisterService(database)) {
        // Null when the id belongs to a service that is no Database; the registration is then
        // refused.
        DatabaseRef old = GetDatabase(database->GetId());
        // The table's reference and this one: nobody else still uses it. A
        // database refused for a parent of its own replaces nothing.
        if (!old || old->_refcount() > 2 || database->GetParent()) {
            OS_LOG(context, Os::Log::Debug, "Registration of " << database->GetName().c_str() << " database failed");
            return false;
        }
        OS_LOG(context, Os::Log::Debug,
               "Replacing old " << old->GetName().c_str() << " database"
                                << " with new " << database->GetName().c_str() << " database");
        // Goes through the table directly and not through UnregisterDatabase, which would stop
        // routing if the old database was the only one.
        return UnregisterService(old) && RegisterService(database);
    }
    if (before == 0 && !m_routing)
        StartRouting();
    return true;
}

bool DatabaseManager::UnregisterDatabase(DatabaseRef const& database)
{
    Os::Log::Context const& context = DatabaseManagerLogContext();
    if (!database) {
        OS_LOG(context, Os::Log::Error, "Null database unregister");
        return false;
    }
    Os::Key hold(m_registration);
    OS_LOG(context, Os::Log::Debug,
           "Unregistering " << database->GetName().c_str() << " database"
                            << ", service count = " << ServiceCount());
    if (database->IsLocal())
        return true;
    if (!UnregisterService(database))
        return false;
    if (ServiceCount() == 0 && m_routing)
        StopRouting();
    return true;
}

DatabaseRef DatabaseManager::GetDatabase(std::uint32_t id) const
{
    ServiceRef const service = GetService(id);
    // The cast of a null service gives null. `service` keeps the object alive until the returned
    // reference has its own hold.
    return DatabaseRef(dynamic_cast<Database*>(service.get()));
}

void DatabaseManager::Shutdown()
{
    // A copy, since unregistering changes the table during the walk; its references also keep the
    // databases alive until the end of Shutdown.
    ServiceMap const databases = GetServices();
    for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
        // Finalized while m_registration is free, so other threads can still register, unregister
        // or ask IsRouting during a slow close. The lock is taken only for the table change.
        it->second->Finalize(Task::NullProgress);
        Os::Key hold(m_registration);
        UnregisterService(it->second);
    }
    Os::Key hold(m_registration);
    if (ServiceCount() == 0 && m_routing)
        StopRouting();
}

Net::HostIp DatabaseManager::GetMulticastIp() const
{
    // For session port 7000, which is 0x1B58, the bytes are 27 and 88 and the group is
    // 239.27.88.1.
    return m_framework.GetMulticastBase() + GroupOffset;
}

Net::Address DatabaseManager::GetMulticastGroup() const
{
    return Net::Address(GetMulticastIp(), m_framework.GetPort());
}

bool DatabaseManager::IsRouting() const
{
    Os::Key hold(m_registration);
    return m_routing;
}

bool DatabaseManager::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    // The qualified name picks the tree routing in Service; an unqualified call would come
    // straight back here.
    return Service::HandleMessage(stream, sender);
}

qor::ostream& DatabaseManager::Header(qor::ostream& stream) const
{
    ZubNet::Message::Header const header(MessageType);
    stream.BeginMessage();
    ZubNet::Message::operator<<(stream, header);
    return stream;
}

// Sets m_routing even when a step fails, so a later database does not try again; m_registered and
// m_joined remember separately what succeeded. The handler is registered before the group is
// joined, so it is in place when the group's datagrams begin to arrive.
void DatabaseManager::StartRouting()
{
    Os::Log::Context const& context = DatabaseManagerLogContext();
    OS_LOG(context, Os::Log::Debug, "Initializing ZubNet message routing");
    m_routing = true;
    m_registered = m_framework.GetServer().Register(MessageType, *this);
    if (!m_registered)
        OS_LOG(context, Os::Log::Error,
               "Message type 0x9701 could not be registered: no object-database request will reach this node");
    m_group = GetMulticastIp();
    m_joined = m_framework.GetUdpListener().JoinGroup(m_group);
    if (!m_joined) {
        qor::ctext address(16, 0);
        address.add_hostip(m_group);
        OS_LOG(context, Os::Log::Error,
               "The database multicast group " << address.c_str()
                                               << " could not be joined: no discovery will reach this node");
    }
}

void DatabaseManager::StopRouting()
{
    OS_LOG(DatabaseManagerLogContext(), Os::Log::Debug, "Terminating Comm message routing");
    m_routing = false;
    // Only what was taken is given back: the type may be another handler's,
    // the group's count other members'.
    if (std::exchange(m_registered, false))
        m_framework.GetServer().Unregister(MessageType);
    if (std::exchange(m_joined, false))
        m_framework.GetUdpListener().LeaveGroup(m_group);
}

} // namespace Comm
