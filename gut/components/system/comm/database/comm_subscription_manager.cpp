/*
 * Keeps a table of client guids and their array ids, and carries its changes between nodes. A
 * client's SendSubscribe or SendUnsubscribe reaches the matching Process method on the server,
 * which changes the table under the lock, replies, and then calls SendUpdate. On the active server
 * that sends the client's whole set to the other servers, where ProcessUpdate stores it. A server
 * that starts as a backup first fills its table through SendSync, answered by ProcessSync.
 */
#include "system/comm/database/comm_subscription_manager.h"

#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_log.h"
#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <string>
#include <utility>

namespace Comm {

Os::Log::Context const& SubscriptionManagerLogContext()
{
    static Os::Log::Context const context("SubscriptionManager", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

SubscriptionManager::SubscriptionManager(std::uint32_t id, Database& database)
    : Service(id, L"Array Subscription Manager", nullptr), m_database(database),
      m_subFunc(this, &SubscriptionManager::ProcessSubscribe),
      m_unsubFunc(this, &SubscriptionManager::ProcessUnsubscribe), m_syncFunc(this, &SubscriptionManager::ProcessSync),
      m_updateFunc(this, &SubscriptionManager::ProcessUpdate)
{
    // Called to build the function's static context now. A manager with static storage is then
    // destroyed before the context, which Finalize may still need for logging.
    SubscriptionManagerLogContext();
    Trap(!RegisterCommand(SubscribeCommand, m_subFunc));
    Trap(!RegisterCommand(UnsubscribeCommand, m_unsubFunc));
    // The table tells who receives what: only the servers of the instance
    // copy it, and only the active server changes a backup's.
    Trap(!RegisterCommand(SyncCommand, m_syncFunc, Access::InstanceServer));
    Trap(!RegisterCommand(UpdateCommand, m_updateFunc, Access::ActiveServer));
}

SubscriptionManager::~SubscriptionManager()
{
    // In a destructor the call resolves to this class's own Finalize. It does nothing if Finalize
    // has already run, because the flag is then false.
    Finalize(Task::NullProgress);
}

bool SubscriptionManager::Initialize(Task::Progress&)
{
    // The exchange tests and sets the flag in one step, so of two concurrent calls only one goes
    // on.
    if (m_initialized.exchange(true))
        return true;
    // A client is never the active server: it has no use for the table, and
    // the servers do not give it one.
    if (m_database.IsLocal() || m_database.IsClient())
        return true;
    // Registering comes before SendSync, so that a guid change during the copy is already listened
    // for.
    ZubNet::Get()->GetAttributesManager().Register(*this, ZubNet::Node::GuidChanged | ZubNet::Node::NodeUp);
    if (m_database.IsActiveServerHere())
        return true;
    return SendSync();
}

bool SubscriptionManager::Finalize(Task::Progress&)
{
    if (!m_initialized.exchange(false))
        return true;
    // Initialize returns before registering for a local or client database, so there may be
    // nothing to unregister.
    if (IsRegistered())
        ZubNet::Get()->GetAttributesManager().Unregister(*this);
    if (m_database.IsLocal())
        return true;
    if (m_database.IsClient()) {
        // The whole schema is sent, not just what was subscribed: the server ignores ids the
        // client does not have. Once the set is empty, ProcessUnsubscribe drops the client's
        // entry.
        Subscription ids;
        for (SchemaRef const& schema : m_database.GetSchema())
            ids.insert(schema->GetId());
        if (!ids.empty())
            SendUnsubscribe(ids);
        return true;
    }
    Os::Key hold(m_lock);
    m_table.clear();
    return true;
}

Subscription SubscriptionManager::GetSubscription(Gut::Guid const& client) const
{
    Os::Key hold(m_lock);
    auto const found = m_table.find(client);
    // Returns a copy, so the caller can use the set after the lock is released.
    return found == m_table.end() ? Subscription() : found->second;
}

bool SubscriptionManager::IsReachable(Gut::Guid const& client)
{
    return ZubNet::Get()->GetAttributesManager().GetAttributes(client, true).GetGuid().IsValid();
}

Gut::GuidList SubscriptionManager::GetSubscribers() const
{
    Gut::GuidList clients;
    Os::Key hold(m_lock);
    for (auto const& [client, ids] : m_table)
        if (IsReachable(client))
            clients.push_back(client);
    return clients;
}

Gut::GuidList SubscriptionManager::GetSubscribers(Gut::GuidList& absent) const
{
    Gut::GuidList clients;
    Os::Key hold(m_lock);
    // Both lists are filled in one pass under the lock, so each client of the table lands in
    // exactly one of them.
    for (auto const& [client, ids] : m_table)
        (IsReachable(client) ? clients : absent).push_back(client);
    return clients;
}

Gut::GuidList SubscriptionManager::GetSubscribers(unsigned int arrayId) const
{
    Gut::GuidList clients;
    Os::Key hold(m_lock);
    for (auto const& [client, ids] : m_table)
        if (ids.count(arrayId) && IsReachable(client))
            clients.push_back(client);
    return clients;
}

bool SubscriptionManager::AddSubscription(Gut::Guid const& client, Subscription const& ids)
{
    {
        Os::Key hold(m_lock);
        // Merges with what is there: a set of 3 and 5 given 5 and 9 becomes 3, 5, 9. The block
        // ends before SendUpdate so that the lock is not held during its transactions.
        m_table[client].insert(ids.begin(), ids.end());
    }
    return SendUpdate(client);
}

bool SubscriptionManager::RemoveSubscriber(Gut::Guid const& client)
{
    {
        Os::Key hold(m_lock);
        // With the entry gone, SendUpdate finds an empty set and sends that, and ProcessUpdate on
        // the other servers takes it as the order to erase theirs.
        m_table.erase(client);
    }
    return SendUpdate(client);
}

bool SubscriptionManager::SendSubscribe(Subscription const& ids)
{
    return SendChange(SubscribeCommand, ids, "Subscribing to arrays:  ");
}

bool SubscriptionManager::SendUnsubscribe(Subscription const& ids)
{
    return SendChange(UnsubscribeCommand, ids, "Unsubscribing from arrays:  ");
}

bool SubscriptionManager::SendChange(Command command, Subscription const& ids, char const* what)
{
    Os::Log::Context const& context = SubscriptionManagerLogContext();
    Gut::Guid const server = m_database.GetServerId();
    if (!server.IsValid()) {
        OS_LOG(context, Os::Log::Warning, "No server online");
        return false;
    }
    OS_LOG(context, Os::Log::Debug, what << ids);
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    stream << static_cast<unsigned short>(command);
    stream << ids;
    stream.EndMessage();
    // Any status but Success gives false, so the caller cannot tell a refusal such as UnknownArray
    // from a failed transaction.
    return Transact(server, stream, Task::NullProgress) == Success;
}

bool SubscriptionManager::SendSync()
{
    Os::Log::Context const& context = SubscriptionManagerLogContext();
    if (m_database.IsActiveServerHere()) {
        OS_LOG(context, Os::Log::Debug, "Database is active server");
        return true;
    }
    Gut::Guid const server = m_database.GetServerId();
    std::string const name = server.GetTextName(true).c_str();
    OS_LOG(context, Os::Log::Debug,
           "Syncing database subscribers "
               << " from " << name.c_str());
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    stream << static_cast<unsigned short>(SyncCommand);
    stream.EndMessage();
    if (Transact(server, stream, Task::NullProgress) != Success)
        return false;
    // The reply holds pairs of guid and id set after its status, closed by an invalid guid. The
    // stream state is tested along with the guid, so that a failed read is not taken for that end.
    for (;;) {
        Gut::Guid client;
        stream >> client;
        if (stream.igood() && !client.IsValid())
            return true;
        if (stream.igood()) {
            Os::Key hold(m_lock);
            Subscription& ids = m_table[client];
            // Extraction only adds to a set, so the old ids must go first: with 3 and 5 here and 5
            // and 9 at the active server, the result would otherwise be 3, 5, 9.
            ids.clear();
            stream >> ids;
        }
        // A reply cut short keeps what came whole before it.
        if (!stream.igood()) {
            OS_LOG(context, Os::Log::Error, "Malformed subscription sync from " << name.c_str());
            return false;
        }
    }
}

bool SubscriptionManager::SendUpdate(Gut::Guid const& client)
{
    Os::Log::Context const& context = SubscriptionManagerLogContext();
    if (!m_database.IsActiveServerHere()) {
        OS_LOG(context, Os::Log::Debug, "Database is not active server");
        return true;
    }
    Gut::GuidList servers = m_database.GetServerIds();
    // The list includes this server, which must not send the update to itself.
    servers.remove(m_database.GetOwnGuid());
    if (servers.empty()) {
        OS_LOG(context, Os::Log::Debug, "No backup servers online");
        return true;
    }
    OS_LOG(context, Os::Log::Debug, "Sending subscription update to " << servers.GetTextNames(true).c_str());
    // Copied once, so every server gets the same set and no lock is held while sending.
    Subscription const ids = GetSubscription(client);
    for (Gut::Guid const& server : servers) {
        ZubNet::TcpStream stream(*ZubNet::Get());
        Header(stream);
        stream << static_cast<unsigned short>(UpdateCommand);
        stream << client;
        stream << ids;
        stream.EndMessage();
        // The result is dropped, so one unreachable server does not keep the others from being
        // told. As the whole set is sent and not the difference, the client's next update also
        // makes up for a missed one.
        Transact(server, stream, Task::NullProgress);
    }
    return true;
}

bool SubscriptionManager::ProcessSubscribe(Net::Stream& stream, Gut::Guid const& sender)
{
    if (m_database.IsClient())
        return Reply(stream, ClientDatabase);
    // Only arrays this database holds, so that a client's set is never larger
    // than the schema and a flood of ids costs the server nothing.
    Subscription ids;
    // A set cut short subscribes the ids that came whole before the cut.
    IdsRead const read = ReadIds(stream, [&](std::uint32_t id) {
        // A repeated id is passed over before the array lookup.
        if (ids.count(id))
            return true;
        if (!m_database.GetArray(id)) {
            OS_LOG(SubscriptionManagerLogContext(), Os::Log::Warning,
                   "Refused subscription of " << sender.GetTextName(true).c_str() << " to array ID " << id
                                              << ", which does not exist");
            return false;
        }
        ids.insert(id);
        return true;
    });
    if (read == IdsRead::Stopped)
        return Reply(stream, UnknownArray);
    bool const good = read == IdsRead::Whole;
    {
        Os::Key hold(m_lock);
        m_table[sender].insert(ids.begin(), ids.end());
    }
    bool const replied = Reply(stream, good ? std::uint16_t{Success} : std::uint16_t{UnreadableSubscribe});
    // Mirroring comes after the reply, so the client does not wait for the other servers, and its
    // result does not alter the answer.
    SendUpdate(sender);
    return replied;
}

bool SubscriptionManager::ProcessUnsubscribe(Net::Stream& stream, Gut::Guid const& sender)
{
    if (m_database.IsClient())
        return Reply(stream, ClientDatabase);
    bool good = true;
    {
        Os::Key hold(m_lock);
        // An unknown sender gets an empty entry, so the taker below has a set to erase from. It is
        // removed again when the ids read whole and nothing is left.
        auto const entry = m_table.try_emplace(sender).first;
        good = ReadIds(stream, [&](std::uint32_t id) {
                   // Erasing an id that is not in the set does nothing: 3 and 5 less 5 and 9
                   // leaves 3.
                   entry->second.erase(id);
                   return true;
               }) == IdsRead::Whole;
        if (good && entry->second.empty())
            m_table.erase(entry);
    }
    if (!good)
        return Reply(stream, UnreadableUnsubscribe);
    bool const replied = Reply(stream, Success);
    SendUpdate(sender);
    return replied;
}

bool SubscriptionManager::ProcessSync(Net::Stream& stream, Gut::Guid const&)
{
    if (m_database.IsClient())
        return Reply(stream, ClientDatabase);
    stream.BeginMessage();
    stream << static_cast<unsigned short>(Success);
    {
        // Held over the whole loop, so the copy shows the table at one moment. An empty set still
        // writes its end word, which keeps the next guid in step.
        Os::Key hold(m_lock);
        for (auto const& [client, ids] : m_table) {
            stream << client;
            stream << ids;
        }
    }
    // The default guid marks the end of the table, where the loop in SendSync stops.
    stream << Gut::Guid();
    stream.EndMessage();
    return stream.ocommit();
}

bool SubscriptionManager::ProcessUpdate(Net::Stream& stream, Gut::Guid const&)
{
    if (m_database.IsClient())
        return Reply(stream, ClientDatabase);
    Gut::Guid client;
    stream >> client;
    // Without its client the set belongs to nobody: the table stays as it was.
    if (!stream.igood())
        return Reply(stream, UnreadableUpdate);
    // The mirror holds no more than a client could subscribe here: ids of
    // arrays this database does not hold are passed over.
    Subscription ids;
    bool const good = ReadIds(stream, [&](std::uint32_t id) {
                          // Unlike in ProcessSubscribe, an unknown id does not stop the reading:
                          // 3, 5 and 99, with no array 99 here, gives 3 and 5.
                          if (!ids.count(id) && m_database.GetArray(id))
                              ids.insert(id);
                          return true;
                      }) == IdsRead::Whole;
    {
        Os::Key hold(m_lock);
        // An empty set means the client has no subscriptions left, so its entry goes. Otherwise
        // the received set replaces the old one, because an update carries the full state.
        if (good && ids.empty())
            m_table.erase(client);
        else
            m_table[client] = std::move(ids);
    }
    return Reply(stream, good ? std::uint16_t{Success} : std::uint16_t{UnreadableUpdate});
}

void SubscriptionManager::HandleEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                                      ZubNet::Node::Attributes const& current)
{
    if (events & ZubNet::Node::NodeUp) {
        // Outside the table's lock, which comes after the push queues'.
        if (m_database.IsActiveServerHere())
            m_database.GetArrayManager().SubscriberReturned(current.GetGuid());
        return;
    }
    // Nothing is mirrored from here, as backups register for guid changes themselves.
    Os::Key hold(m_lock);
    auto const found = m_table.find(previous.GetGuid());
    if (found == m_table.end())
        return;
    // The set is moved out before the erase, which destroys the entry that found refers to. A set
    // already stored under the new guid is replaced.
    Subscription ids = std::move(found->second);
    m_table.erase(found);
    m_table[current.GetGuid()] = std::move(ids);
}

} // namespace Comm
