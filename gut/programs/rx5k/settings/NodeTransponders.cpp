/*
 * Turns database signals into node actions through two singletons. ShowDbTransponder watches for
 * server and instance changes and starts a timer whose expiry posts the lost-server message.
 * NodeAppPhysicalTransponder watches this node's record in the physical-node array and applies its
 * settings. The connections are direct, so the slots run in whichever thread emits the signal;
 * settings that arrive off the run thread are therefore parked in m_waiting and picked up through
 * a Peg message. Each connectToDB has a matching disconnectFromDB, and repeated calls of either do
 * nothing to the connections.
 */
#include "programs/rx5k/settings/NodeTransponders.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "pellin/peg/PegMessageQueue.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_database.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/globals.h"

ShowDbTransponder& ShowDbTransponder::Get()
{
    static ShowDbTransponder transponder;
    return transponder;
}

void ShowDbTransponder::connectToDB()
{
    // The lock covers the flag and the connection list together, so two threads connecting at once
    // cannot attach the slots twice.
    Os::Key const hold(m_lock);
    if (m_connected)
        return;
    m_connected = true;
    Comm::Database* const database = Lumadex::Database::Get();
    QMetaObject::Connection server =
        connect(database, &Comm::Database::serverChanged, this, &ShowDbTransponder::checkLogOff, Qt::DirectConnection);
    if (!server)
        _FatalError("Verify: 'connect( &Lumadex::Database::Get( ), SIGNAL( serverChanged( const Gut::Guid &, const "
                    "Gut::Guid &, const Gut::Guid &, bool ) ), this, SLOT( checkLogOff( const Gut::Guid &, const "
                    "Gut::Guid &, const Gut::Guid &, bool ) ), Qt::DirectConnection )' is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
    QMetaObject::Connection instance =
        connect(database, &Comm::Database::instanceChanged, this, &ShowDbTransponder::logOff, Qt::DirectConnection);
    if (!instance)
        _FatalError("Verify: 'connect( &Lumadex::Database::Get( ), SIGNAL( instanceChanged( const Gut::Guid & ) ), "
                    "this, SLOT( logOff( ) ), Qt::DirectConnection )' is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
    m_connections = {server, instance};
}

void ShowDbTransponder::disconnectFromDB()
{
    OS_LOG(NodeAppLogContext(), Os::Log::Information, "Stopping log-off timer");
    m_logOffTimer.Stop();
    Os::Key const hold(m_lock);
    if (!m_connected)
        return;
    m_connected = false;
    for (QMetaObject::Connection const& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
}

void ShowDbTransponder::logOff()
{
    OS_LOG(NodeAppLogContext(), Os::Log::Information, "Starting log-off timer");
    // The log-off is put behind a timer rather than started in the slot, which runs in the thread
    // that changed the database.
    m_logOffTimer.Start(1000);
}

// Four cases for this node: controlled with no new server, or not controlled with a new one,
// starts the log-off timer; controlled with a valid server does nothing; not controlled with no
// server is merely logged.
void ShowDbTransponder::checkLogOff(Gut::Guid const& nodeId, Gut::Guid const&, Gut::Guid const& newServerId,
                                    bool isControlled)
{
    GutApplication* const application = GutApplication::Get();
    // The signal also reports other nodes, whose server changes do not concern this one.
    if (!application || nodeId != application->GetGuid())
        return;
    if (isControlled) {
        if (!newServerId.IsValid())
            logOff();
        return;
    }
    if (newServerId.IsValid()) {
        Os::Info(L"Found server\n", nullptr);
        OS_LOG(NodeAppLogContext(), Os::Log::Warning, "Found server");
        logOff();
    } else {
        Os::Info(L"Lost server\n", nullptr);
        OS_LOG(NodeAppLogContext(), Os::Log::Warning, "Lost server");
    }
}

unsigned int ShowDbTransponder::LogOffTimer::Expiry(Os::TimeMs)
{
    OS_LOG(NodeAppLogContext(), Os::Log::Information, "Trying log-off sequence");
    // Expiry itself does no log-off work; it posts a message and leaves the sequence to whoever
    // handles it.
    Os::Post(Gut::MID_LOST_SERVER, 0, 0, Self);
    return 0;
}

NodeAppPhysicalTransponder::NodeAppPhysicalTransponder() = default;

NodeAppPhysicalTransponder::~NodeAppPhysicalTransponder()
{
    disconnect(m_connection);
}

NodeAppPhysicalTransponder& NodeAppPhysicalTransponder::Get()
{
    static NodeAppPhysicalTransponder transponder;
    return transponder;
}

void NodeAppPhysicalTransponder::connectToDB()
{
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    // With no array yet, m_connected stays false, so a later call can still make the connection.
    if (m_connected || !array)
        return;
    m_connection = connect(array.get(), &Comm::Array::txObjectChange, this, &NodeAppPhysicalTransponder::updateSettings,
                           Qt::DirectConnection);
    if (!m_connection)
        _FatalError("Verify: 'connect( Lumadex::PhysicalNodeArray::GetArray( ).get( ), SIGNAL( txObjectChange( const "
                    "Comm::ObjectMap & ) ), this, SLOT( updateSettings( const Comm::ObjectMap & ) ), "
                    "Qt::DirectConnection )' is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
    m_connected = true;
}

void NodeAppPhysicalTransponder::disconnectFromDB()
{
    if (!m_connected)
        return;
    // The handle kept from connect is used, so the array need not be looked up again, and it may
    // have been replaced since.
    if (!disconnect(m_connection))
        _FatalError("Verify: 'disconnect( Lumadex::PhysicalNodeArray::GetArray( ).get( ), SIGNAL( txObjectChange( "
                    "const Comm::ObjectMap & ) ), this, SLOT( updateSettings( const Comm::ObjectMap & ) ) )' is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
    m_connected = false;
}

void NodeAppPhysicalTransponder::updateSettings(Comm::ObjectMap const& map)
{
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    if (!array)
        return;
    unsigned int const id = array->GetMyNodeId();
    // The map holds the changed objects by id; a change that leaves out this node's id needs no
    // work.
    if (map.find(id) == map.end())
        return;
    Comm::ConstObjectRef<Lumadex::PhysicalNode> const node(array->GetObject(id, throw_off));
    if (!node)
        return;
    GutApplication* const application = GutApplication::Get();
    // The setters belong on the run thread, so the record is applied at once when the signal was
    // emitted there.
    if (application && application->IsRunThread()) {
        Apply(node->nodeData);
        return;
    }
    qor::checked_lock const hold(m_waitingLock);
    // One message is enough for several changes: if three arrive before the run thread gets to
    // them, the first posts the message, the others overwrite m_waiting, and the last record is
    // the one applied.
    bool const first = !m_waiting;
    m_waiting = node->nodeData;
    if (first && PegThing::mpMessageQueue) {
        PegMessage msg;
        msg.wType = SettingsWaiting;
        msg.pTarget = &m_receiver;
        PegThing::mpMessageQueue->Push(msg);
    }
}

void NodeAppPhysicalTransponder::ApplyWaiting()
{
    std::optional<Lumadex::PersistentNodeData> data;
    {
        qor::checked_lock const hold(m_waitingLock);
        // The swap empties m_waiting under the lock, so the next change posts a new message. Apply
        // runs after the lock is released, so an emitting thread does not wait for the setters.
        data.swap(m_waiting);
    }
    if (data)
        Apply(*data);
}

// Changes the running node alone: neither the persistent record nor the settings file is written
// here.
void NodeAppPhysicalTransponder::Apply(Lumadex::PersistentNodeData const& data)
{
    SetNodeLocked(data.isLocked);
    SetNodeBacklightTimeout(data.backlightTimeout);
    SetNodeWatchdogOn(data.watchdogOn);
    SetNodeUserNum(data.userNum);
}

NodeAppPhysicalTransponder::Receiver::~Receiver()
{
    // Queued messages hold a plain pointer to this receiver, so they must be gone before it is.
    if (mpMessageQueue)
        mpMessageQueue->RemoveMessagesFor(this);
}

SIGNED NodeAppPhysicalTransponder::Receiver::Message(PegMessage const& msg)
{
    if (msg.wType != SettingsWaiting)
        return PegThing::Message(msg);
    // Reached by way of the Peg message queue, which is how a record left by another thread gets
    // to the setters.
    m_owner.ApplyWaiting();
    return 0;
}
