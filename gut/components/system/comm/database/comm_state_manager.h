#pragma once

#include "system/comm/service/comm_service.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"

#include <atomic>
#include <cstdint>
#include <map>

namespace Comm {

class Database;

// The servers of one database's instance as this node knows them, and which
// of them is the active server: the usable one (up, eligible, of this
// database's instance) with the lowest cluster id. Every user of the
// database addresses the active server by the guid GetServerId answers.
//
// A local database's only server is this node. The servers of a client or
// server database on the LAN are learnt by discovery, which fills the table
// before Initialize reads it.
class StateManager : public Service {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 0;
    static constexpr std::uint32_t InvalidInstanceId = 0;
    static constexpr std::uint32_t InvalidClusterId = 0xFFFFFFFF;

    // One server of the table, under its cluster id.
    struct ServerState {
        Gut::Guid guid;
        // The instance the server last advertised.
        std::uint32_t instanceId = InvalidInstanceId;
        // It has advertised since it was recorded or last went down.
        bool up = true;
        // It may be the active server; cleared when it loses the role.
        bool eligible = true;
        // It came up again after it went down, and is being probed.
        bool rediscovering = false;
    };
    using ServerTable = std::map<std::uint32_t, ServerState>;

    StateManager(std::uint32_t serviceId, Database& database);
    ~StateManager() override;

    // Brings this node's knowledge of the servers up: a local database's
    // own entry; a server that knows no other server starts an instance of
    // its own as cluster 0, and one that does joins it after the highest
    // cluster id it knows; a client that knows no server fails and stays
    // uninitialized, so that the next query tries again.
    bool Initialize(Task::Progress& progress) override;
    // Forgets the servers and the ids; true.
    bool Finalize(Task::Progress& progress) override;
    bool IsInitialized() const { return m_initialized.load(); }

    // The first usable server in cluster-id order, or the null guid.
    Gut::Guid GetServerId() const;
    // Every usable server in cluster-id order.
    Gut::GuidList GetServerIds() const;
    std::uint32_t GetInstanceId() const;
    std::uint32_t GetClusterId() const;
    // A server as an advertisement tells of it, under its cluster id; a node
    // of no instance yet joins the server's.
    void RecordServer(std::uint32_t clusterId, ServerState const& state);

Q_SIGNALS:
    // `node` now uses `newServer` instead of `oldServer`; orderly is false
    // after a lost server.
    void serverChanged(Gut::Guid const& node, Gut::Guid const& oldServer, Gut::Guid const& newServer, bool orderly);
    // `node` advertised another instance than this database's.
    void instanceChanged(Gut::Guid const& node);

private:
    bool IsUsable(ServerState const& state) const;
    // This node's entry under the cluster id, made fresh where missing.
    ServerState& OwnEntry();

    Database& m_database;
    // Guards the table and every change of the ids.
    mutable Os::CriticalSection m_lock;
    // Set first by Initialize, so that a second caller meanwhile is answered at once.
    std::atomic<bool> m_initialized{false};
    std::uint32_t m_instanceId = InvalidInstanceId;
    std::uint32_t m_clusterId = InvalidClusterId;
    ServerTable m_servers;
};

// "Comm.StateManager" and its child "Comm.StateManager.Initialize".
Os::Log::Context const& StateManagerLogContext();
Os::Log::Context const& StateManagerInitializeLogContext();

} // namespace Comm
