#include "system/comm/database/comm_state_manager.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_log.h"
#include "system/os/oslock.h"
#include "system/os/ostime.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"

namespace Comm {

Os::Log::Context const& StateManagerLogContext()
{
    static Os::Log::Context const context("StateManager", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& StateManagerInitializeLogContext()
{
    static Os::Log::Context const context("Initialize", StateManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

StateManager::StateManager(std::uint32_t serviceId, Database& database)
    : Service(serviceId, L"Database State Manager", nullptr), m_database(database)
{
    StateManagerInitializeLogContext();
}

StateManager::~StateManager()
{
    Finalize(Task::NullProgress);
}

bool StateManager::Initialize(Task::Progress&)
{
    if (m_initialized.exchange(true))
        return true;
    Os::Log::Context const& context = StateManagerInitializeLogContext();
    Os::Key hold(m_lock);
    if (m_database.IsLocal()) {
        // Its one server is this node, of instance 0 like the database's own.
        OwnEntry().guid = ZubNet::GetGuid();
        return true;
    }
    if (m_database.IsClient()) {
        if (m_servers.empty()) {
            OS_LOG(context, Os::Log::Debug, "No server discovered");
            Finalize(Task::NullProgress);
            return false;
        }
        OS_LOG(context, Os::Log::Information,
               "Client state initialization complete - database name is '" << m_database.GetName().c_str()
                                                                           << "', instance ID is " << m_instanceId);
        return true;
    }
    if (m_servers.empty()) {
        // A new instance, stamped with the clock; 0 would name none.
        m_instanceId = static_cast<std::uint32_t>(Os::GetMillisecs());
        if (m_instanceId == InvalidInstanceId)
            m_instanceId = 1;
        m_clusterId = 0;
    } else {
        m_clusterId = m_servers.rbegin()->first + 1;
    }
    ServerState& own = OwnEntry();
    own.guid = ZubNet::GetGuid();
    own.instanceId = m_instanceId;
    OS_LOG(context, Os::Log::Information,
           "Server state initialization complete - database name is '"
               << m_database.GetName().c_str() << "', instance ID is " << m_instanceId << ", cluster ID is "
               << m_clusterId);
    return true;
}

bool StateManager::Finalize(Task::Progress&)
{
    if (!m_initialized.load())
        return true;
    Os::Key hold(m_lock);
    m_initialized.store(false);
    m_instanceId = InvalidInstanceId;
    m_clusterId = InvalidClusterId;
    m_servers.clear();
    return true;
}

Gut::Guid StateManager::GetServerId() const
{
    Os::Key hold(m_lock);
    for (auto const& [cluster, state] : m_servers)
        if (IsUsable(state))
            return state.guid;
    return Gut::Guid();
}

Gut::GuidList StateManager::GetServerIds() const
{
    Gut::GuidList servers;
    Os::Key hold(m_lock);
    for (auto const& [cluster, state] : m_servers)
        if (IsUsable(state))
            servers.push_back(state.guid);
    return servers;
}

std::uint32_t StateManager::GetInstanceId() const
{
    Os::Key hold(m_lock);
    return m_instanceId;
}

std::uint32_t StateManager::GetClusterId() const
{
    Os::Key hold(m_lock);
    return m_clusterId;
}

void StateManager::RecordServer(std::uint32_t clusterId, ServerState const& state)
{
    Os::Key hold(m_lock);
    if (m_instanceId == InvalidInstanceId)
        m_instanceId = state.instanceId;
    m_servers[clusterId] = state;
}

bool StateManager::IsUsable(ServerState const& state) const
{
    return state.up && state.eligible && state.instanceId == m_instanceId;
}

StateManager::ServerState& StateManager::OwnEntry()
{
    return m_servers.try_emplace(m_clusterId).first->second;
}

} // namespace Comm
