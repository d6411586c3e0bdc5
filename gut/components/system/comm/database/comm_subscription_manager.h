#pragma once

#include "system/comm/database/comm_subscription.h"
#include "system/comm/service/comm_service.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <atomic>
#include <cstdint>
#include <map>

namespace Comm {

class Database;

// Which client subscribes to which arrays: the active server pushes each
// save to the clients whose sets hold one of its arrays. The active server
// mirrors every change of a set to the other servers (Update), and a backup
// copies the whole table when it starts (Sync), so that it knows the
// subscribers when it takes over. Entries follow a node whose guid changes;
// an entry of a node that is gone stays, left out of the subscribers while
// the LAN does not know the node at this software version.
//
// One recursive lock guards the table; no transaction runs under it, and it
// is taken before the LAN framework's attributes lock.
class SubscriptionManager : public Service, public ZubNet::Node::EventHandler {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 1;

    enum Command : unsigned short {
        SubscribeCommand = 1,
        UnsubscribeCommand = 2,
        SyncCommand = 3,
        UpdateCommand = 4
    };
    enum : unsigned short {
        // A client database keeps no table to ask.
        ClientDatabase = 1,
        // A Subscribe that names an array this database does not hold, as
        // InitObjects answers it; nothing is subscribed.
        UnknownArray = 2,
        UnreadableSubscribe = 4,
        UnreadableUnsubscribe = 5,
        UnreadableUpdate = 6,
    };

    SubscriptionManager(std::uint32_t id, Database& database);
    ~SubscriptionManager() override;

    // A backup server hears of guid changes and copies the active server's
    // table; the active server only hears; a client and a local database
    // keep no table.
    bool Initialize(Task::Progress& progress) override;
    // A client unsubscribes from every array of its database; a server
    // forgets the table.
    bool Finalize(Task::Progress& progress) override;

    // Empty when the client has no entry.
    Subscription GetSubscription(Gut::Guid const& client) const;
    // The clients, in guid order, that the LAN knows at this software version.
    Gut::GuidList GetSubscribers() const;
    // The same, and in `absent` the others, from one look at the table.
    Gut::GuidList GetSubscribers(Gut::GuidList& absent) const;
    // The same, of the clients subscribed to the array.
    Gut::GuidList GetSubscribers(unsigned int arrayId) const;
    // Adds the ids to the client's set and mirrors it to the backups.
    bool AddSubscription(Gut::Guid const& client, Subscription const& ids);

    // Forgets the client's set and mirrors that to the backups.
    bool RemoveSubscriber(Gut::Guid const& client);

    // This client's own set at the active server: whether it took the change.
    bool SendSubscribe(Subscription const& ids);
    bool SendUnsubscribe(Subscription const& ids);
    // Copies the active server's table into this one; the entries it does
    // not name stay.
    bool SendSync();
    // On the active server, the client's whole set to every other server of
    // the instance; failures are not looked at. True.
    bool SendUpdate(Gut::Guid const& client);

    // A guid change moves the old guid's set to the new one; a node that
    // comes up is told to the array manager, whose pushes it may have missed.
    void HandleEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                     ZubNet::Node::Attributes const& current) override;

private:
    using Table = std::map<Gut::Guid, Subscription>;

    bool ProcessSubscribe(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessUnsubscribe(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessSync(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessUpdate(Net::Stream& stream, Gut::Guid const& sender);
    // Subscribe or Unsubscribe of this node's ids, to the active server.
    bool SendChange(Command command, Subscription const& ids, char const* what);
    // Whether the LAN knows the node at this software version.
    static bool IsReachable(Gut::Guid const& client);

    Database& m_database;
    std::atomic<bool> m_initialized{false};
    mutable Os::CriticalSection m_lock;
    Table m_table GUT_GUARDED_BY(m_lock);
    CommandFunctor<SubscriptionManager> m_subFunc;
    CommandFunctor<SubscriptionManager> m_unsubFunc;
    CommandFunctor<SubscriptionManager> m_syncFunc;
    CommandFunctor<SubscriptionManager> m_updateFunc;
};

// "Comm.SubscriptionManager".
Os::Log::Context const& SubscriptionManagerLogContext();

} // namespace Comm
