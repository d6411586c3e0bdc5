/*
 * Keeps one node's table of a database's servers in step with the LAN and works out from it which
 * server is active. Incoming datagrams reach the Process functions, which decode and filter them
 * and hand them to the Apply functions; these change the tables under m_lock and collect the
 * changes in local lists, which are emitted as signals once the lock is released. Node events take
 * the same path through HandleEvent, and CheckServerChanges is where the active role passes on.
 * Initialize must run before the node can advertise, and Finalize returns the object to the state
 * from which Initialize can start again. DiscoverTimer sends repeated Discovers to nodes that are
 * expected to advertise, under a lock of its own.
 */
#include "system/comm/database/comm_state_manager.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_discovery_lan.h"
#include "system/comm/object/comm_log.h"
#include "system/messaging/message_types.h"
#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "task/progress/NullProgress.h"

#include <QMetaType>

#include <functional>
#include <iterator>

namespace Comm {

namespace {

qor::string<char> Name(Gut::Guid const& guid)
{
    return guid.GetTextName(true);
}

} // namespace

// Each accessor holds a function-local static, built on first use and only once even with several
// threads. A child context calls its parent's accessor in its initialiser, so the parent exists
// first whichever is asked for first.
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

Os::Log::Context const& StateManagerAdvertiseLogContext()
{
    static Os::Log::Context const context("Advertise", StateManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& StateManagerDiscoverLogContext()
{
    static Os::Log::Context const context("Discover", StateManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& StateManagerServerIdLogContext()
{
    static Os::Log::Context const context("ServerId", StateManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& StateManagerReqServerIdLogContext()
{
    static Os::Log::Context const context("ReqServerId", StateManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& StateManagerShutdownLogContext()
{
    static Os::Log::Context const context("Shutdown", StateManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& StateManagerServerStateLogContext()
{
    static Os::Log::Context const context("ServerState", StateManagerLogContext(), Os::Log::AllButDebug);
    return context;
}

// m_timer is built from m_lan, so m_lan must stay declared before it in the class. The functors
// bind to this object here and are registered only in the body, when the members they reach are
// constructed.
StateManager::StateManager(std::uint32_t serviceId, Database& database)
    : Service(serviceId, L"Database State Manager", nullptr), m_database(database), m_local(database.IsLocal()),
      m_server(database.IsServer()), m_lan(&DiscoveryLan::Process()),
      m_discoverFunc(this, &StateManager::ProcessDiscover), m_advertiseFunc(this, &StateManager::ProcessAdvertise),
      m_shutdownFunc(this, &StateManager::ProcessShutdown), m_reqServerIdFunc(this, &StateManager::ProcessReqServerId),
      m_serverIdFunc(this, &StateManager::ProcessServerId),
      m_timer(std::make_unique<DiscoverTimer>(*this, m_lan->Timers()))
{
    // The results are dropped on purpose: calling the accessors builds their contexts now instead
    // of at the first message of each kind.
    StateManagerInitializeLogContext();
    StateManagerAdvertiseLogContext();
    StateManagerDiscoverLogContext();
    StateManagerServerIdLogContext();
    StateManagerReqServerIdLogContext();
    StateManagerShutdownLogContext();
    StateManagerServerStateLogContext();
    // Guids travel through queued connections of the show model.
    qRegisterMetaType<Gut::Guid>("Gut::Guid");
    // The registration itself happens inside Trap's argument, so these lines are more than checks
    // and cannot be dropped as such.
    Trap(!RegisterCommand(Discovery::DiscoverCommand, m_discoverFunc));
    Trap(!RegisterCommand(Discovery::AdvertiseCommand, m_advertiseFunc));
    Trap(!RegisterCommand(Discovery::ShutdownCommand, m_shutdownFunc));
    Trap(!RegisterCommand(Discovery::ReqServerIdCommand, m_reqServerIdFunc));
    Trap(!RegisterCommand(Discovery::ServerIdCommand, m_serverIdFunc));
}

StateManager::~StateManager()
{
    // Within a destructor this resolves to this class's own Finalize. It returns at once when the
    // manager was not initialized.
    Finalize(Task::NullProgress);
    // Before the members its probes use.
    m_timer.reset();
}

void StateManager::SetLan(DiscoveryLan& lan)
{
    Os::Key hold(m_lock);
    // A running manager is registered with the old LAN and would later unregister from the new
    // one, hence the check.
    Trap(m_initialized.load());
    // The new timer is made first, then the old one is destroyed, whose destructor stops it.
    m_timer = std::make_unique<DiscoverTimer>(*this, lan.Timers());
    m_lan = &lan;
}

// Blocks the caller for the discovery rounds, and for a joining server for the introduction as
// well. Only a client that found no server gets false; a server starts an instance of its own
// instead.
bool StateManager::Initialize(Task::Progress&)
{
    // The exchange lets one caller through. True for a later caller means that start-up has begun,
    // not that a server is known yet.
    if (m_initialized.exchange(true))
        return true;
    Os::Log::Context const& context = StateManagerInitializeLogContext();
    if (m_local) {
        // Its one server is this node, of instance 0 like the database's own.
        Os::Key hold(m_lock);
        // m_clusterId is not set for a local database, so the entry lies under InvalidClusterId.
        // Its defaults, up and eligible, make it usable, and GetServerId then answers this node.
        OwnEntry().guid = m_lan->Self();
        return true;
    }
    // Registered before the first Discover goes out, so that a node event within the discovery
    // window is not missed.
    m_lan->Register(*this, EventMask);
    // Without the lock, so that the Advertises that answer are taken meanwhile.
    DiscoverServers(DiscoverRounds);
    // Stays null unless this server joins an instance whose active server is another node; only
    // then is there someone to introduce it to.
    Gut::Guid active;
    bool found = true;
    {
        Os::Key hold(m_lock);
        if (m_server) {
            // Must be read before InitializeServer, which adds this node's own entry and so leaves
            // the table non-empty in either case.
            bool const joining = !m_servers.empty();
            InitializeServer();
            // A joining server takes a cluster id above the known ones, so GetServerId names this
            // node only when no other server is usable.
            if (joining && GetServerId() != m_lan->Self())
                active = GetServerId();
        } else if (!m_servers.empty()) {
            OS_LOG(context, Os::Log::Information,
                   "Client state initialization complete - database name is '"
                       << m_database.GetName().c_str() << "', instance ID is " << m_instanceId.load());
        } else {
            OS_LOG(context, Os::Log::Debug, "No server discovered");
            found = false;
        }
    }
    if (!found) {
        // Outside the lock: unregistering waits for an event being delivered,
        // which may be waiting for the lock.
        Finalize(Task::NullProgress);
        return false;
    }
    if (active.IsValid())
        Introduce(active);
    // Tells the group which server this node uses and asks the others for theirs; their answers
    // fill m_serverIds through ApplyServerId.
    Os::Key hold(m_lock);
    SendServerId(m_lan->Group(), true);
    SendReqServerId(m_lan->Group());
    return true;
}

// Call it without m_lock: it sleeps between its looks at m_introduced, and ApplyServerId needs the
// lock to set that flag. It waits at most 5 rounds of 100 ms, about half a second. A missing
// answer is only logged, and Initialize still succeeds.
void StateManager::Introduce(Gut::Guid const& active)
{
    {
        Os::Key hold(m_lock);
        // Name and flag are set under one lock, so that an answer from an earlier start-up cannot
        // end this wait.
        m_introducing = active;
        m_introduced = false;
    }
    // Datagrams to one address are handled in order, so the active server's
    // answer to the request shows that it took the Advertise before it.
    for (unsigned int round = 0; round < DiscoverRounds && !Introduced(); ++round) {
        // Looked up anew in each round, since the active server may leave the LAN meanwhile;
        // without an address the wait ends early.
        Net::Address const address = AddressOf(active, StateManagerAdvertiseLogContext());
        if (!address.IsValid())
            break;
        SendAdvertise(address);
        SendReqServerId(address);
        // 100 / 10 gives ten short pauses per round, so an answer ends the wait within about 10 ms
        // instead of at the end of the round.
        for (unsigned int step = 0; step < DiscoverSpacing / IntroductionStep && !Introduced(); ++step)
            m_lan->Pause(IntroductionStep);
    }
    Os::Key hold(m_lock);
    // From here on a ServerId from that server no longer counts as an answer to the introduction.
    m_introducing = Gut::Guid();
    if (!m_introduced)
        OS_LOG(StateManagerInitializeLogContext(), Os::Log::Warning,
               "The active server " << Name(active).c_str() << " did not answer this server's advertise");
}

bool StateManager::Introduced() const
{
    Os::Key hold(m_lock);
    return m_introduced;
}

// Sets the ids before touching the table, because OwnEntry files this node under the current
// m_clusterId.
void StateManager::InitializeServer()
{
    if (m_servers.empty()) {
        // A new instance, stamped with the clock; 0 would name none.
        std::uint32_t const stamp = m_lan->Clock().Stamp();
        // 0 is InvalidInstanceId, with which SendAdvertise would refuse to send and receivers
        // would drop the message; a stamp of 0 therefore becomes 1.
        m_instanceId.store(stamp == InvalidInstanceId ? 1 : stamp);
        m_clusterId.store(0);
    } else {
        // The map is ordered, so its last key is the highest: with clusters 0 and 3 known this
        // server becomes 4, and the gap is not filled. The instance id needs no setting here, as
        // it was adopted with the first recorded server.
        m_clusterId.store(m_servers.rbegin()->first + 1);
    }
    ServerState& own = OwnEntry();
    own.guid = m_lan->Self();
    own.instanceId = m_instanceId.load();
    OS_LOG(StateManagerInitializeLogContext(), Os::Log::Information,
           "Server state initialization complete - database name is '"
               << m_database.GetName().c_str() << "', instance ID is " << m_instanceId.load() << ", cluster ID is "
               << m_clusterId.load());
}

// Does nothing on a manager that is not initialized, so it can be called repeatedly. The last
// known server address is kept on purpose of its readers: it is not reset with the rest.
bool StateManager::Finalize(Task::Progress&)
{
    if (!m_initialized.load())
        return true;
    {
        // Probes, ids and tables go under one hold of the lock, so that no reader sees servers
        // without their instance or the reverse.
        Os::Key hold(m_lock);
        m_timer->StopAll();
        m_initialized.store(false);
        m_instanceId.store(InvalidInstanceId);
        m_clusterId.store(InvalidClusterId);
        m_servers.clear();
        m_serverIds.clear();
        m_clientAdvertise.store(false);
    }
    // A local database did not register with the LAN in Initialize, so there is nothing to undo or
    // announce.
    if (m_local)
        return true;
    // Needs m_lock released, as unregistering waits for an event in delivery and HandleEvent takes
    // that lock.
    m_lan->Unregister(*this);
    // Possible after the ids are cleared, because the message carries neither of them: receivers
    // find the server by the sender's guid.
    if (m_server)
        SendShutdown();
    return true;
}

// The flag is set first because SendAdvertise reads it. If the ids are not valid yet the send is
// refused, but the flag stays set and later Advertises carry it until Finalize clears it.
void StateManager::EnableClientAdvertise()
{
    if (m_local || !m_server)
        return;
    m_clientAdvertise.store(true);
    SendAdvertise(m_lan->Group());
}

// Sends nothing. Later Advertises carry false, and clients discard those in ProcessAdvertise.
void StateManager::DisableClientAdvertise()
{
    m_clientAdvertise.store(false);
}

// The map runs in ascending cluster id, so the first usable entry is the lowest: with 0 down and 2
// and 5 usable, the answer is the guid of 2. Several callers, ApplyAdvertise among them, already
// hold m_lock here, so the lock has to stay re-entrant.
Gut::Guid StateManager::GetServerId() const
{
    Os::Key hold(m_lock);
    for (auto const& [cluster, state] : m_servers)
        if (IsUsable(state))
            return state.guid;
    return Gut::Guid();
}

// The front of the list is the server GetServerId would answer at that moment; the list is empty
// when no server is usable.
Gut::GuidList StateManager::GetServerIds() const
{
    Gut::GuidList servers;
    Os::Key hold(m_lock);
    for (auto const& [cluster, state] : m_servers)
        if (IsUsable(state))
            servers.push_back(state.guid);
    return servers;
}

Gut::Guid StateManager::GetServerId(Gut::Guid const& node) const
{
    // For this node the table decides, not m_serverIds, which may hold an entry for it as well.
    if (node == m_lan->Self())
        return GetServerId();
    {
        Os::Key hold(m_lock);
        auto const found = m_serverIds.find(node);
        // The recorded guid can itself be null, when the node said that it has no server; no new
        // request is sent then.
        if (found != m_serverIds.end())
            return found->second;
    }
    // The lock is released before the request goes out. The answer arrives later through
    // ApplyServerId, so a caller has to ask again or follow serverChanged, which does not report a
    // node's first answer.
    Net::Address const address = AddressOf(node, StateManagerReqServerIdLogContext());
    if (address.IsValid())
        SendReqServerId(address);
    return Gut::Guid();
}

Gut::Guid StateManager::GetOwnGuid() const
{
    return m_lan->Self();
}

StateManager::ServerTable StateManager::GetServerTable() const
{
    Os::Key hold(m_lock);
    return m_servers;
}

// Replaces whatever the cluster id held, flags included, and emits no signal. An instance already
// adopted is kept, so a server of another instance is stored but is not usable.
void StateManager::RecordServer(std::uint32_t clusterId, ServerState const& state)
{
    Os::Key hold(m_lock);
    if (m_instanceId == InvalidInstanceId)
        m_instanceId = state.instanceId;
    m_servers[clusterId] = state;
}

// The instance is compared afresh at each call, so a server of another instance can stay in the
// table without ever being chosen.
bool StateManager::IsUsable(ServerState const& state) const
{
    return state.up && state.eligible && state.instanceId == m_instanceId.load();
}

StateManager::ServerState& StateManager::OwnEntry()
{
    return m_servers.try_emplace(m_clusterId.load()).first->second;
}

// A linear search, since the table is keyed by cluster id and not by guid. Where a guid appears
// twice, the lowest cluster id is found.
StateManager::ServerTable::iterator StateManager::FindGuid(Gut::Guid const& guid)
{
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it)
        if (it->second.guid == guid)
            return it;
    return m_servers.end();
}

// ---------------------------------------------------------------------------
// Sending

bool StateManager::Transmit(Net::Address const& address, Discovery::Command command,
                            std::function<void(qor::ostream&)> const& payload) const
{
    // An empty address would reach nobody, or somebody by chance.
    if (!address.IsValid())
        return false;
    return m_lan->Send(address, [&](qor::ostream& stream) {
        Header(stream);
        // With a payload, `command` is not written here: the payload function has to write
        // everything that follows the header.
        if (payload)
            payload(stream);
        else
            Discovery::WriteCommand(stream, command);
    });
}

// Returns the invalid address as it is. Callers either check it or pass it straight on, as
// Transmit refuses to send to it.
Net::Address StateManager::AddressOf(Gut::Guid const& node, Os::Log::Context const& context) const
{
    Net::Address const address = m_lan->NodeAddress(node);
    if (!address.IsValid())
        OS_LOG(context, Os::Log::Error, "No valid UDP address for " << Name(node).c_str());
    return address;
}

bool StateManager::SendDiscover(Net::Address const& address) const
{
    OS_LOG(StateManagerDiscoverLogContext(), Os::Log::Debug, "Sending server discover");
    return Transmit(address, Discovery::DiscoverCommand);
}

// Both ids are read once into the message, so what is checked is also what is sent.
bool StateManager::SendAdvertise(Net::Address const& address) const
{
    Os::Log::Context const& context = StateManagerAdvertiseLogContext();
    Discovery::Advertise advertise;
    advertise.instanceId = m_instanceId.load();
    advertise.clusterId = m_clusterId.load();
    if (advertise.instanceId == InvalidInstanceId) {
        OS_LOG(context, Os::Log::Error, "Instance ID is not valid, aborting advertise");
        return false;
    }
    // This refusal covers a client, which adopts an instance but takes no cluster id, and a server
    // still in its discovery window, which may know its instance before it has picked its cluster
    // id.
    if (advertise.clusterId == InvalidClusterId) {
        OS_LOG(context, Os::Log::Error, "Cluster ID is not valid, aborting advertise");
        return false;
    }
    advertise.clientAdvertise = m_clientAdvertise.load();
    advertise.name = m_database.GetName();
    OS_LOG(context, Os::Log::Debug, "Advertising to " << address);
    bool const sent = Transmit(address, Discovery::AdvertiseCommand,
                               [&](qor::ostream& stream) { Discovery::WriteAdvertise(stream, advertise); });
    if (!sent)
        OS_LOG(context, Os::Log::Error, "Error sending Advertise to " << address);
    return sent;
}

// The server named is the active one at the moment of sending, so a caller that changes the table
// must do so before this call. Without a usable server the null guid is sent, which tells
// receivers just that.
bool StateManager::SendServerId(Net::Address const& address, bool orderly) const
{
    Discovery::ServerId const serverId{GetServerId(), orderly};
    OS_LOG(StateManagerServerIdLogContext(), Os::Log::Debug,
           "Sending server ID " << Name(serverId.server).c_str() << " to " << address);
    return Transmit(address, Discovery::ServerIdCommand,
                    [&](qor::ostream& stream) { Discovery::WriteServerId(stream, serverId); });
}

bool StateManager::SendReqServerId(Net::Address const& address) const
{
    OS_LOG(StateManagerReqServerIdLogContext(), Os::Log::Debug, "Requesting server ID from " << address);
    return Transmit(address, Discovery::ReqServerIdCommand);
}

bool StateManager::SendShutdown() const
{
    OS_LOG(StateManagerShutdownLogContext(), Os::Log::Debug, "Sending shutdown");
    return Transmit(m_lan->Group(), Discovery::ShutdownCommand);
}

// Runs all rounds even when a server answers early, so that further servers can be heard and a
// joining server sees the highest cluster id. The pause after the last Discover leaves time for
// its answers: 5 rounds take about 500 ms.
void StateManager::DiscoverServers(unsigned int count) const
{
    Net::Address const group = m_lan->Group();
    for (unsigned int i = 0; i < count; ++i) {
        SendDiscover(group);
        m_lan->Pause(DiscoverSpacing);
    }
}

// ---------------------------------------------------------------------------
// Receiving

bool StateManager::ProcessDiscover(Net::Stream&, Gut::Guid const& sender)
{
    Os::Log::Context const& context = StateManagerDiscoverLogContext();
    // Clients hear the Discovers on the group too, but have nothing to advertise.
    if (!m_server)
        return true;
    // A server is not offered before its database can be used; the sender has to discover again
    // later.
    if (!m_database.IsOpen()) {
        OS_LOG(context, Os::Log::Error, "Discover request ignored, Database not opened yet");
        return false;
    }
    OS_LOG(context, Os::Log::Debug, "Received server discover from " << Name(sender).c_str());
    Net::Address const address = AddressOf(sender, context);
    if (address.IsValid())
        SendAdvertise(address);
    return true;
}

bool StateManager::ProcessAdvertise(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::Log::Context const& context = StateManagerAdvertiseLogContext();
    Discovery::Advertise advertise;
    if (!Discovery::ReadAdvertise(stream, advertise)) {
        OS_LOG(context, Os::Log::Error, "Malformed advertise from " << Name(sender).c_str());
        return true;
    }
    // No sender of ours stamps 0; adopting it would leave a client with servers but no instance.
    if (advertise.instanceId == InvalidInstanceId) {
        OS_LOG(context, Os::Log::Error, "Advertise without an instance ID from " << Name(sender).c_str());
        return true;
    }
    // Servers go on with such an Advertise, which is how a joining server becomes known before it
    // takes clients. A client leaves before StopDiscover is reached, so it keeps probing the
    // server until the flag is set.
    if (!m_server && !advertise.clientAdvertise) {
        OS_LOG(context, Os::Log::Information, "Discarding advertise from " << Name(sender).c_str());
        return true;
    }
    OS_LOG(context, Os::Log::Debug,
           "Received advertise from " << Name(sender).c_str() << ": " << (advertise.clientAdvertise ? "true" : "false")
                                      << ", " << advertise.instanceId << ", " << advertise.clusterId << ", "
                                      << qor::string<char>(advertise.name.begin(), advertise.name.end()).c_str());
    ApplyAdvertise(sender, advertise);
    return true;
}

bool StateManager::ProcessShutdown(Net::Stream&, Gut::Guid const& sender)
{
    OS_LOG(StateManagerShutdownLogContext(), Os::Log::Information, "Received shutdown from " << Name(sender).c_str());
    ApplyShutdown(sender);
    return true;
}

bool StateManager::ProcessReqServerId(Net::Stream&, Gut::Guid const& sender)
{
    Os::Log::Context const& context = StateManagerReqServerIdLogContext();
    // A request sent to the group may come back to its own sender.
    if (sender == m_lan->Self())
        return true;
    OS_LOG(context, Os::Log::Debug, "Received server ID request from " << Name(sender).c_str());
    Net::Address const address = AddressOf(sender, context);
    // Also answered when this node has no server, with the null guid. To a server in Introduce
    // this answer is the proof that its Advertise was taken.
    return address.IsValid() && SendServerId(address, true);
}

bool StateManager::ProcessServerId(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::Log::Context const& context = StateManagerServerIdLogContext();
    Discovery::ServerId serverId;
    if (!Discovery::ReadServerId(stream, serverId)) {
        OS_LOG(context, Os::Log::Error, "Malformed server ID from " << Name(sender).c_str());
        return true;
    }
    OS_LOG(context, Os::Log::Debug,
           "Received server ID " << Name(serverId.server).c_str() << " from " << Name(sender).c_str());
    ApplyServerId(sender, serverId);
    return true;
}

// ---------------------------------------------------------------------------
// The table

void StateManager::ApplyAdvertise(Gut::Guid const& sender, Discovery::Advertise const& advertise)
{
    // Changes are gathered in the two lists while the lock is held and emitted at the end, after
    // its release.
    Os::Log::Context const& state = StateManagerServerStateLogContext();
    ServerChanges changes;
    InstanceChanges instances;
    {
        Os::Key hold(m_lock);
        // The node has answered, so its probing ends, even if its cluster id is refused below.
        m_timer->StopDiscover(sender);
        // The first Advertise taken decides the instance and the database's name; later ones from
        // another instance do not replace them.
        if (m_instanceId.load() == InvalidInstanceId) {
            m_instanceId.store(advertise.instanceId);
            m_database.SetName(advertise.name);
        }
        // Both values describe the table before this Advertise changes it; read later, the new
        // server would count itself. A change is not orderly only when servers are known but none
        // is usable: with cluster 0 down and cluster 1 advertising for the first time, active and
        // orderly are both false.
        bool const active = GetServerId().IsValid();
        bool const orderly = m_servers.empty() || active;
        auto entry = m_servers.find(advertise.clusterId);
        if (entry == m_servers.end()) {
            entry = m_servers.try_emplace(advertise.clusterId).first;
            entry->second.guid = sender;
            // So that it comes up below.
            entry->second.up = false;
        } else if (entry->second.guid != sender) {
            OS_LOG(StateManagerAdvertiseLogContext(), Os::Log::Error,
                   "Cluster ID " << advertise.clusterId << " sent by " << Name(sender).c_str()
                                 << " is already claimed by " << Name(entry->second.guid).c_str());
            if (!active)
                changes.emplace_back(m_lan->Self(), Gut::Guid(), sender, false);
            // The end iterator marks the claim as refused: the holder keeps its cluster id, and
            // the sender's other entries are left alone too.
            entry = m_servers.end();
        }
        if (entry != m_servers.end()) {
            ServerState& server = entry->second;
            // Stored even if it differs from this database's instance, which takes the server out
            // of use. With m_instanceId 7 and an Advertise of 9 the entry holds 9, is up but not
            // usable, and counts again once it advertises 7.
            server.instanceId = advertise.instanceId;
            if (advertise.instanceId != m_instanceId.load()) {
                OS_LOG(state, Os::Log::Information,
                       Name(server.guid).c_str()
                           << " changed instance IDs from " << m_instanceId.load() << " to " << advertise.instanceId);
                instances.push_back(InstanceChange{sender});
            }
            // A repeated Advertise from a server that is already up in the same instance ends here
            // without a signal.
            if (!server.up) {
                server.up = true;
                // Back after a cut, it or this node may still count itself
                // active: its answer settles which (ApplyClaim).
                if (server.rediscovering)
                    SendReqServerId(AddressOf(sender, StateManagerReqServerIdLogContext()));
                // Eligible here means a new server or one that went down while another was active;
                // it counts again at once. A server that lost the role gets it back only when no
                // server is active. Otherwise it stays up but passed over until ReinstateServer
                // picks it.
                if (server.eligible) {
                    OS_LOG(state, Os::Log::Information, Name(server.guid).c_str() << " is up");
                } else if (server.rediscovering) {
                    server.rediscovering = false;
                    if (!active) {
                        server.eligible = true;
                        // Sent after eligible is set, so that the message can name the returned
                        // server.
                        SendServerId(m_lan->Group(), orderly);
                    }
                }
                // The null old server says that a server came up, not that it replaced another. It
                // is reported whether or not it is the active one; GetServerId tells that.
                changes.emplace_back(m_lan->Self(), Gut::Guid(), sender, orderly);
            }
            // A server that restarted under a new cluster id leaves no stale entry.
            for (auto it = m_servers.begin(); it != m_servers.end();)
                it = it != entry && it->second.guid == sender ? m_servers.erase(it) : std::next(it);
        }
    }
    EmitServerChanges(changes);
    EmitInstanceChanges(instances);
}

void StateManager::ApplyShutdown(Gut::Guid const& sender)
{
    ServerChanges changes;
    {
        Os::Key hold(m_lock);
        auto const entry = FindGuid(sender);
        if (entry != m_servers.end()) {
            // Must come before the erase, because it looks the server up by guid and searches for
            // a successor from its position. It erases nothing from m_servers, so `entry` stays
            // valid.
            CheckServerChanges(sender, true, changes);
            m_servers.erase(entry);
        }
    }
    EmitServerChanges(changes);
}

void StateManager::ApplyServerId(Gut::Guid const& sender, Discovery::ServerId const& serverId)
{
    Gut::Guid old;
    ServerChanges changes;
    {
        Os::Key hold(m_lock);
        // Whatever server the message names, its arrival is what Introduce waits for.
        if (sender == m_introducing)
            m_introduced = true;
        // A first message from a node creates a null entry here, which leaves `old` null, so no
        // signal follows. With A recorded and B received, serverChanged reports the sender going
        // from A to B.
        Gut::Guid& recorded = m_serverIds[sender];
        if (recorded.IsValid() && recorded != serverId.server)
            old = recorded;
        recorded = serverId.server;
        // Only a server that names itself makes a claim; word of a third server changes what is
        // recorded for the sender, not the table.
        if (sender == serverId.server)
            ApplyClaim(sender, serverId.orderly, changes);
    }
    if (old.IsValid())
        Q_EMIT serverChanged(sender, old, serverId.server, serverId.orderly);
    EmitServerChanges(changes);
}

void StateManager::ApplyClaim(Gut::Guid const& claimant, bool orderly, ServerChanges& changes)
{
    Gut::Guid const active = GetServerId();
    auto const entry = FindGuid(claimant);
    // Nothing is contested when no server is active here, when the claimant already is the active
    // one, or when it is unknown and has no cluster id to rank it by.
    if (!active.IsValid() || active == claimant || entry == m_servers.end())
        return;
    if (!IsUsable(entry->second)) {
        // It lost the role here while it was cut off, and may not have
        // heard the others go: the server that took the role tells it, and
        // it yields to that claim in turn.
        if (active == m_lan->Self()) {
            // The other nodes stay silent, so the claimant gets its answer from the active server
            // alone.
            Net::Address const address = AddressOf(claimant, StateManagerServerIdLogContext());
            if (address.IsValid())
                SendServerId(address, true);
        }
        return;
    }
    // A server names itself while a lower one is usable here only when it
    // lost that one on the LAN: this node missed the loss, behind a cut or
    // before its own node-down, and the lost server must not stay active.
    OS_LOG(StateManagerServerStateLogContext(), Os::Log::Information,
           Name(claimant).c_str() << " is active in place of " << Name(active).c_str());
    // The role passes to the next usable server after the lost one, which need not be the
    // claimant: with 0, 1 and 2 usable and a claim by 2, server 1 follows 0.
    CheckServerChanges(active, orderly, changes);
}

// Returns true only when the role was taken from `guid`, even if no successor was found. Example:
// 0 is down, 1 goes down, 2 is usable. Nothing usable precedes 1, so 1 loses its eligibility and 2
// becomes active.
bool StateManager::CheckServerChanges(Gut::Guid const& guid, bool orderly, ServerChanges& changes)
{
    // A usable server with a lower cluster id holds the role, so losing this one changes nothing,
    // and it stays eligible for its return.
    auto lost = m_servers.begin();
    for (; lost != m_servers.end() && lost->second.guid != guid; ++lost)
        if (IsUsable(lost->second))
            return false;
    // A server that is no longer eligible has lost the role already; a second report of its loss
    // must not yield a second change.
    if (lost == m_servers.end() || !lost->second.eligible)
        return false;
    // Keeps the server from taking the role back just by returning with its low cluster id. It
    // also makes GetServerId pass it over in the SendServerId below, where on a shutdown or a
    // claim the entry is still up.
    lost->second.eligible = false;
    Gut::Guid next;
    // Starting after the lost server is enough, since the loop above found nothing usable before
    // it.
    for (auto it = std::next(lost); it != m_servers.end() && !next.IsValid(); ++it)
        if (IsUsable(it->second))
            next = it->second.guid;
    if (!next.IsValid()) {
        auto const reinstated = ReinstateServer(guid);
        if (reinstated != m_servers.end())
            next = reinstated->second.guid;
    }
    OS_LOG(StateManagerServerStateLogContext(), Os::Log::Information,
           "Changing active server from " << Name(guid).c_str() << " to " << Name(next).c_str());
    // Recorded before the ServerId goes out: if the group message comes back to this node,
    // ApplyServerId finds nothing changed and does not emit the same change twice.
    Gut::Guid const self = m_lan->Self();
    if (next.IsValid())
        m_serverIds[self] = next;
    else
        m_serverIds.erase(self);
    changes.emplace_back(self, guid, next, orderly);
    SendServerId(m_lan->Group(), orderly);
    return true;
}

// Used only when no usable server is left, so a server that once lost the role is better than
// none. Example: 0 lost the role to 1 and came back up; when 1 goes down, 0 is reinstated.
StateManager::ServerTable::iterator StateManager::ReinstateServer(Gut::Guid const& lost)
{
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        ServerState& server = it->second;
        // The lost server is named explicitly because after a shutdown or a claim its entry is
        // still up and would otherwise be picked again.
        if (server.guid == lost || !server.up || server.instanceId != m_instanceId.load())
            continue;
        OS_LOG(StateManagerServerStateLogContext(), Os::Log::Information,
               Name(server.guid).c_str() << " is eligible again");
        server.eligible = true;
        server.rediscovering = false;
        return it;
    }
    return m_servers.end();
}

// Both handlers look nodes up by their previous guid and run under one hold of the lock, so the
// two tables move together. Changes to m_serverIds made here raise no signal.
void StateManager::HandleEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                               ZubNet::Node::Attributes const& current)
{
    ServerChanges changes;
    {
        Os::Key hold(m_lock);
        HandleStateEvent(events, previous, current, changes);
        HandleIdEvent(events, previous, current);
    }
    EmitServerChanges(changes);
}

void StateManager::HandleStateEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                                    ZubNet::Node::Attributes const& current, ServerChanges& changes)
{
    Os::Log::Context const& context = StateManagerServerStateLogContext();
    // The previous guid is the one the table still holds when the event is a guid change.
    auto const entry = FindGuid(previous.GetGuid());
    if (entry == m_servers.end()) {
        // An unknown server node is probed only while this node has no active server; otherwise it
        // is left to advertise by itself.
        if ((events & ZubNet::Node::NodeUp) && current.GetGuid().GetNodeType() == SystemObjectID::Server &&
            !GetServerId().IsValid()) {
            OS_LOG(context, Os::Log::Information, "Found a potential server, sending discover");
            m_timer->StartDiscover(current.GetGuid());
        }
        return;
    }
    ServerState& server = entry->second;
    // One call may carry several event bits, so they are tested one after the other and not as
    // alternatives.
    if (events & ZubNet::Node::NodeDown) {
        OS_LOG(context, Os::Log::Information, Name(server.guid).c_str() << " is down");
        m_timer->StopDiscover(previous.GetGuid());
        // Cleared even when the server was not active, so that it is not chosen as a successor
        // later.
        server.up = false;
        if (CheckServerChanges(server.guid, false, changes))
            m_lastKnownServerIp.store(previous.m_ip);
    }
    if (events & ZubNet::Node::NodeUp) {
        OS_LOG(context, Os::Log::Information, "Rediscovering " << Name(server.guid).c_str());
        // `up` is not set here: a node on the LAN need not have its database open yet, so the
        // server counts only once its Advertise answers the probe.
        server.rediscovering = true;
        m_timer->StartDiscover(current.GetGuid());
    }
    if (events & ZubNet::Node::GuidChanged) {
        server.guid = current.GetGuid();
        // The probe moves to the new guid only if the old one was being probed; a server that is
        // up does not start being probed by a mere guid change.
        if (m_timer->StopDiscover(previous.GetGuid()))
            m_timer->StartDiscover(current.GetGuid());
    }
}

void StateManager::HandleIdEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                                 ZubNet::Node::Attributes const& current)
{
    auto const found = m_serverIds.find(previous.GetGuid());
    if (found == m_serverIds.end())
        return;
    if (events & ZubNet::Node::NodeDown)
        m_serverIds.erase(found);
    if (events & ZubNet::Node::NodeUp)
        SendReqServerId(current.GetUdpAddress());
    if (events & ZubNet::Node::GuidChanged) {
        // Copied out first, because erasing the entry destroys the value; a map key cannot be
        // changed in place.
        Gut::Guid const server = found->second;
        m_serverIds.erase(found);
        m_serverIds[current.GetGuid()] = server;
    }
}

// To be called without m_lock, since directly connected slots run inside the emit and may call
// back into the manager or take locks of their own.
void StateManager::EmitServerChanges(ServerChanges const& changes)
{
    for (ServerChange const& change : changes)
        Q_EMIT serverChanged(change.node, change.oldServer, change.newServer, change.orderly);
}

void StateManager::EmitInstanceChanges(InstanceChanges const& changes)
{
    for (InstanceChange const& change : changes)
        Q_EMIT instanceChanged(change.node);
}

// ---------------------------------------------------------------------------
// Probes

StateManager::DiscoverTimer::DiscoverTimer(StateManager& manager, ZubNet::TimerManager& timers)
    : Timer(timers), m_manager(manager)
{}

// Stopped here, while m_probes and this class's Expiry still exist; in the base destructor it
// would be too late.
StateManager::DiscoverTimer::~DiscoverTimer()
{
    Stop();
}

bool StateManager::DiscoverTimer::StartDiscover(Gut::Guid const& guid)
{
    {
        Os::Key hold(m_lock);
        // A node probed already returns here without another Start, so repeated events do not
        // disturb the timer.
        if (!m_probes.insert(guid).second)
            return false;
    }
    // Called after the lock is released, as Expiry takes the same lock.
    Start(ProbePeriod);
    OS_LOG(StateManagerDiscoverLogContext(), Os::Log::Information,
           "Started asynchronous Discover timer on " << Name(guid).c_str());
    return true;
}

bool StateManager::DiscoverTimer::StopDiscover(Gut::Guid const& guid)
{
    bool removed = false;
    bool empty = false;
    {
        Os::Key hold(m_lock);
        removed = m_probes.erase(guid) > 0;
        // Read under the same lock as the erase, so it describes the set this call left behind.
        empty = m_probes.empty();
    }
    if (removed)
        OS_LOG(StateManagerDiscoverLogContext(), Os::Log::Information,
               "Stopped asynchronous Discover timer on " << Name(guid).c_str());
    // Also reached when the node was not probed and the set was empty already, as with an ordinary
    // Advertise, so Stop has to bear a timer that is not running.
    if (empty)
        Stop();
    return removed;
}

// Unlike StopDiscover, it stops the timer only if there were probes to drop.
void StateManager::DiscoverTimer::StopAll()
{
    bool stop = false;
    {
        Os::Key hold(m_lock);
        stop = !m_probes.empty();
        m_probes.clear();
    }
    if (stop)
        Stop();
}

// Takes no m_lock of the manager. Keep it so: StopAll is called with that lock held, and a probe
// waiting for it could block the stop.
unsigned int StateManager::DiscoverTimer::Expiry(Os::TimeMs)
{
    Os::Log::Context const& context = StateManagerDiscoverLogContext();
    std::set<Gut::Guid> probes;
    {
        Os::Key hold(m_lock);
        // Works on a copy so that sending does not hold up StartDiscover and StopDiscover. A node
        // removed meanwhile may get one more Discover, and its extra Advertise changes nothing
        // when it is already up.
        probes = m_probes;
    }
    for (Gut::Guid const& guid : probes) {
        Net::Address const address = m_manager.AddressOf(guid, context);
        // One node without an address does not keep the others from their probes.
        if (!address.IsValid())
            continue;
        if (!m_manager.SendDiscover(address))
            OS_LOG(context, Os::Log::Error, "Error sending discover to " << address);
        OS_LOG(context, Os::Log::Debug, "Probing to Discover " << Name(guid).c_str());
    }
    return 0;
}

} // namespace Comm
