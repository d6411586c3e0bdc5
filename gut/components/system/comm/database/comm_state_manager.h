#pragma once

#include "system/comm/database/comm_discovery_message.h"
#include "system/comm/service/comm_service.h"
#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/zubnet_timer.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>

namespace Comm {

class Database;
class DiscoveryLan;

// The servers of one database's instance as this node knows them, and which
// of them is the active server: the usable one (up, eligible, of this
// database's instance) with the lowest cluster id. Every user of the
// database addresses the active server by the guid GetServerId answers.
//
// A local database's only server is this node. A client or server database
// learns the others from their Advertise datagrams on the database group,
// follows them through the LAN's node events and probes the nodes it lost
// until they advertise again. Every change of the active server reaches the
// database's users as serverChanged, emitted after the lock is released.
// A server that was cut off from the LAN keeps counting itself active: when
// it comes back, each side asks the other which server it uses, and a usable
// server that calls itself active takes the role from the one this node had.
//
// Two servers that start within one discovery window find no server and
// each begins an instance of its own under cluster 0: nothing merges them
// again, and each node follows the instance it adopted first.
class StateManager : public Service, public ZubNet::Node::EventHandler {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 0;
    static constexpr std::uint32_t InvalidInstanceId = 0;
    static constexpr std::uint32_t InvalidClusterId = 0xFFFFFFFF;
    // Discovers at start-up and their spacing.
    static constexpr unsigned int DiscoverRounds = 5;
    static constexpr unsigned int DiscoverSpacing = 100;
    static constexpr unsigned int ProbePeriod = 1000;
    // Node down, node up, guid change.
    static constexpr unsigned int EventMask = 7;
    // How often a joining server looks for the active server's answer.
    static constexpr unsigned int IntroductionStep = 10;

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

    // `node` now uses `newServer` instead of `oldServer`.
    struct ServerChange {
        ServerChange(Gut::Guid const& node, Gut::Guid const& oldServer, Gut::Guid const& newServer, bool orderly)
            : node(node), oldServer(oldServer), newServer(newServer), orderly(orderly)
        {}
        Gut::Guid node;
        Gut::Guid oldServer;
        Gut::Guid newServer;
        bool orderly;
    };
    // A node advertised another instance than this database's.
    struct InstanceChange {
        Gut::Guid node;
    };
    using ServerChanges = std::list<ServerChange>;
    using InstanceChanges = std::list<InstanceChange>;

    StateManager(std::uint32_t serviceId, Database& database);
    ~StateManager() override;

    // Where discovery sends and takes its time: the process's LAN unless a
    // test gives its own, which outlives the manager. Only while finalized.
    void SetLan(DiscoveryLan& lan);
    // This node's guid on the LAN the state manager speaks on.
    Gut::Guid GetOwnGuid() const;

    // Brings this node's knowledge of the servers up: a local database's
    // own entry; otherwise five Discovers 100 ms apart, then a server that
    // heard of no other starts an instance of its own as cluster 0 and one
    // that did joins it after the highest cluster id it knows; a client that
    // heard of no server fails and stays finalized, so that the next query
    // tries again.
    bool Initialize(Task::Progress& progress) override;
    // Forgets the servers, the ids and the probes; a server says it shuts down.
    bool Finalize(Task::Progress& progress) override;
    bool IsInitialized() const { return m_initialized.load(); }

    // A server whose database has opened tells the group that it takes clients.
    void EnableClientAdvertise();
    void DisableClientAdvertise();

    // The first usable server in cluster-id order, or the null guid.
    Gut::Guid GetServerId() const;
    // Every usable server in cluster-id order.
    Gut::GuidList GetServerIds() const;
    // The server the node last said it uses; for this node the active
    // server. A node not heard from yet is asked, and the null guid answered.
    Gut::Guid GetServerId(Gut::Guid const& node) const;
    // The address of the active server that was last lost to a node-down, or 0.
    Net::HostIp GetLastKnownServerIp() const { return m_lastKnownServerIp.load(); }
    std::uint32_t GetInstanceId() const { return m_instanceId.load(); }
    std::uint32_t GetClusterId() const { return m_clusterId.load(); }
    // A copy of the table, for diagnostics.
    ServerTable GetServerTable() const;

    // Node down, up and guid change from the LAN framework.
    void HandleEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                     ZubNet::Node::Attributes const& current) override;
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
    // Probes the nodes that went away and came back, once a second, until
    // they advertise again, go down or the manager finalizes.
    class DiscoverTimer : private ZubNet::Timer {
    public:
        DiscoverTimer(StateManager& manager, ZubNet::TimerManager& timers);
        ~DiscoverTimer() override;

        // False when the node is probed already.
        bool StartDiscover(Gut::Guid const& guid);
        // Whether the node was probed; the timer stops with the last probe.
        bool StopDiscover(Gut::Guid const& guid);
        void StopAll();

    private:
        // Sends each probe with no lock held; a node without an address is
        // passed over.
        unsigned int Expiry(Os::TimeMs now) override;

        StateManager& m_manager;
        Os::CriticalSection m_lock;
        std::set<Gut::Guid> m_probes GUT_GUARDED_BY(m_lock);
    };

    bool SendDiscover(Net::Address const& address) const;
    bool SendAdvertise(Net::Address const& address) const;
    bool SendServerId(Net::Address const& address, bool orderly) const;
    bool SendReqServerId(Net::Address const& address) const;
    bool SendShutdown() const;
    // The header and the command, then what `payload` writes.
    bool Transmit(Net::Address const& address, Discovery::Command command,
                  std::function<void(qor::ostream&)> const& payload = {}) const;
    // The node's address, with an Error naming it when it has none.
    Net::Address AddressOf(Gut::Guid const& node, Os::Log::Context const& context) const;
    void DiscoverServers(unsigned int count) const;

    bool ProcessDiscover(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessAdvertise(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessShutdown(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessReqServerId(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessServerId(Net::Stream& stream, Gut::Guid const& sender);

    void InitializeServer() GUT_REQUIRES(m_lock);
    // A server that joins an instance advertises itself to the active one
    // (not yet to clients) and waits until it is known there: the active
    // server answers the copies its services ask for only to the servers
    // of its instance that it knows.
    void Introduce(Gut::Guid const& active);
    bool Introduced() const;
    void ApplyAdvertise(Gut::Guid const& sender, Discovery::Advertise const& advertise);
    void ApplyShutdown(Gut::Guid const& sender);
    void ApplyServerId(Gut::Guid const& sender, Discovery::ServerId const& serverId);
    // A usable server says it is the active one while this node has another:
    // that one lost the role on the LAN and passes it on, as after a node-down.
    // The change is orderly as the claimant's was: a node that hears of a lost
    // server from the claim before its own node-down tells it alike. A claim
    // of a server that lost the role here is answered by the active server.
    void ApplyClaim(Gut::Guid const& claimant, bool orderly, ServerChanges& changes) GUT_REQUIRES(m_lock);
    // Under the lock, when server G goes down or shuts down: whether it was
    // the active server, which then passes to the next.
    bool CheckServerChanges(Gut::Guid const& guid, bool orderly, ServerChanges& changes) GUT_REQUIRES(m_lock);
    // Where no usable server is left, the up server of this instance with the
    // lowest cluster id becomes eligible again; every node picks the same one.
    ServerTable::iterator ReinstateServer(Gut::Guid const& lost) GUT_REQUIRES(m_lock);
    void HandleStateEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                          ZubNet::Node::Attributes const& current, ServerChanges& changes) GUT_REQUIRES(m_lock);
    void HandleIdEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                       ZubNet::Node::Attributes const& current) GUT_REQUIRES(m_lock);
    void EmitServerChanges(ServerChanges const& changes);
    void EmitInstanceChanges(InstanceChanges const& changes);

    bool IsUsable(ServerState const& state) const;
    // This node's entry under the cluster id, made fresh where missing.
    ServerState& OwnEntry() GUT_REQUIRES(m_lock);
    ServerTable::iterator FindGuid(Gut::Guid const& guid) GUT_REQUIRES(m_lock);

    Database& m_database;
    // Its kind, kept: the destructor finalizes while the database is being destroyed.
    bool const m_local;
    bool const m_server;
    DiscoveryLan* m_lan;
    // Guards the tables and every change of the ids; taken before the timer's.
    mutable Os::CriticalSection m_lock;
    // Set first by Initialize, so that a second caller meanwhile is answered at once.
    std::atomic<bool> m_initialized{false};
    std::atomic<std::uint32_t> m_instanceId{InvalidInstanceId};
    std::atomic<std::uint32_t> m_clusterId{InvalidClusterId};
    ServerTable m_servers GUT_GUARDED_BY(m_lock);
    std::map<Gut::Guid, Gut::Guid> m_serverIds GUT_GUARDED_BY(m_lock);
    std::atomic<Net::HostIp> m_lastKnownServerIp{0};
    std::atomic<bool> m_clientAdvertise{false};
    // The active server a joining server waits for, and whether it answered.
    Gut::Guid m_introducing GUT_GUARDED_BY(m_lock);
    bool m_introduced GUT_GUARDED_BY(m_lock) = false;
    CommandFunctor<StateManager> m_discoverFunc;
    CommandFunctor<StateManager> m_advertiseFunc;
    CommandFunctor<StateManager> m_shutdownFunc;
    CommandFunctor<StateManager> m_reqServerIdFunc;
    CommandFunctor<StateManager> m_serverIdFunc;
    std::unique_ptr<DiscoverTimer> m_timer;
};

// "Comm.StateManager" and its children, one per message family.
Os::Log::Context const& StateManagerLogContext();
Os::Log::Context const& StateManagerInitializeLogContext();
Os::Log::Context const& StateManagerAdvertiseLogContext();
Os::Log::Context const& StateManagerDiscoverLogContext();
Os::Log::Context const& StateManagerServerIdLogContext();
Os::Log::Context const& StateManagerReqServerIdLogContext();
Os::Log::Context const& StateManagerShutdownLogContext();
Os::Log::Context const& StateManagerServerStateLogContext();

} // namespace Comm
