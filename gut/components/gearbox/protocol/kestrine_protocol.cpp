/*
 * Carries events from the Kestrine client to the protocol manager and refresh requests back to the
 * client. The constructor starts the thread, process() connects the signals there, and each slot
 * then works on the server map, which ties a server's key to its object's id. A server coming up
 * fills the map, one going down empties its entry, and replies for a key not in it are dropped.
 * Listings are only asked for here; the answer comes back later as a signal. Finish() ends the
 * thread and deletes the adapter.
 */
#include "gearbox/protocol/kestrine_protocol.h"

#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_node_publisher.h"
#include "gearbox/protocol/kestrine_enumeration.h"
#include "gearbox/protocol/protocol_texts.h"
#include "gearbox/thumbnail/web_thumbnail_kestrine.h"
#include "kestrine/kestrine_log.h"
#include "system/qorlib/globals.h"

#include "cloud/cloud.h"

#include <QThread>

namespace GearBox {

namespace {

void RequestListing(QString const& key)
{
    KESTRINE::kestrine_stack::Get()->sendMsg(key, KESTRINE::Msg_Enumeration_Request());
}

} // namespace

Os::Log::Context const& KestrineProtocolLogContext()
{
    static Os::Log::Context const context("Protocol", KESTRINE::KESTRINELogContext(), Os::Log::AllButDebug);
    return context;
}

KestrineProtocol::KestrineProtocol(ProtocolManager& manager)
    : m_protocolManager(manager), m_thread("KestrineProtocol", Os::QtThread::BackgroundNice)
{
    // Direct, so that Finish() runs in the emitting thread and finished() returns only when it is
    // done. A queued call would land on the adapter's own thread, which would then have to stop
    // itself.
    Verify(connect(this, &KestrineProtocol::finished, this, &KestrineProtocol::Finish, Qt::DirectConnection));
    m_thread.Start(this, [this] { process(); });
}

KestrineProtocol::~KestrineProtocol() = default;

void KestrineProtocol::Finish()
{
    // Set before the stop, so that slots still waiting in the queue return at their first test.
    m_finishing = true;
    // The owner is captured here, in the emitting thread; inside the function the current thread
    // would be the adapter's. An object can only be moved away by the thread it belongs to, so the
    // move is part of the stop.
    m_thread.Stop([this, owner = QThread::currentThread()] {
        KESTRINE::kestrine_stack::Get()->disconnect(this);
        TreeNodePublisher::GetInstance()->disconnect(this);
        // Deleted by the owner, whose thread outlives this one.
        moveToThread(owner);
    });
    // The adapter must therefore be created with new and not be deleted by its owner as well.
    // Nothing may touch a member after this.
    delete this;
}

void KestrineProtocol::process()
{
    // finished() can be emitted before the thread gets to its first work; then nothing is
    // connected.
    if (m_finishing)
        return;
    KESTRINE::kestrine_stack* const client = KESTRINE::kestrine_stack::Get();
    Verify(connect(client, &KESTRINE::kestrine_stack::serverUp, this, &KestrineProtocol::processServerUp));
    Verify(connect(client, &KESTRINE::kestrine_stack::serverDown, this, &KestrineProtocol::processServerDn));
    Verify(
        connect(client, &KESTRINE::kestrine_stack::enumerationReceived, this, &KestrineProtocol::enumerationReceived));
    Verify(
        connect(client, &KESTRINE::kestrine_stack::thumbnailReceived, this, &KestrineProtocol::processThumbResponse));
    Verify(connect(TreeNodePublisher::GetInstance(), qOverload<QString, QString>(&TreeNodePublisher::nodeRefresh), this,
                   &KestrineProtocol::refreshNode));
    ThumbnailService::webRequest_KestrineThumbnail::Get();
    // Read after the connections are made, so a server that comes up in between is not missed. It
    // may then be seen twice, here and by its signal, and processServerUp() ignores the second.
    for (KESTRINE::kestrine_stack::SERV_ID const& key : client->getServers())
        processServerUp(key);
}

void KestrineProtocol::processServerUp(KESTRINE::kestrine_stack::SERV_ID const& key)
{
    if (m_finishing)
        return;
    if (m_servers.contains(key))
        return;
    FixtureEntity entity;
    entity.SetName("Kestrine");
    entity.SetType("Kestrine");
    entity.SetState("Running");
    entity.SetTcpIpAddress(Latin1Text(key));
    entity.SetProtocol(FixtureEntity::Kestrine);
    entity.SetAutoPatchInfo("{ }");
    cloud::Guid const id = m_protocolManager.AddFixture(entity);
    m_servers.insert(key, id);
    // Set only after the object was added, so the product name reaches the manager with the update
    // and not with the add.
    entity.SetProductName(L"Kestrine");
    m_protocolManager.UpdateFixture(id, entity);
    // Asked for once the key is in the map, because enumerationReceived() drops a listing whose
    // key it does not find.
    RequestListing(key);
}

void KestrineProtocol::processServerDn(KESTRINE::kestrine_stack::SERV_ID const& key)
{
    if (m_finishing)
        return;
    auto const found = m_servers.constFind(key);
    if (found == m_servers.constEnd())
        return;
    // The id is read through the iterator, so this comes before the removal, which makes the
    // iterator invalid.
    m_protocolManager.RemoveFixture(found.value());
    m_servers.remove(key);
}

void KestrineProtocol::enumerationReceived(KESTRINE::kestrine_stack::SERV_ID const& key,
                                           KESTRINE::Msg_Enumeration_Response const& listing)
{
    if (m_finishing)
        return;
    // A reply can arrive after its server went down; there is no object left to report it for.
    auto const found = m_servers.constFind(key);
    if (found == m_servers.constEnd())
        return;
    // Holding the key by reference is enough, since ReportEnumeration() calls the function only
    // while it runs and does not keep it.
    ReportEnumeration(m_protocolManager, found.value(), listing, [&key](std::uint8_t folder, std::uint8_t file) {
        return ThumbnailService::webRequest_KestrineThumbnail::buildUrl(key, folder, file);
    });
}

void KestrineProtocol::processThumbResponse(KESTRINE::kestrine_stack::SERV_ID const& key,
                                            KESTRINE::Msg_Thumbnail_Response const& reply)
{
    if (m_finishing)
        return;
    // An empty hash: the request failed.
    if (reply.m_hash.isEmpty())
        return;
    auto const found = m_servers.constFind(key);
    if (found == m_servers.constEnd())
        return;
    m_protocolManager.UpdateElement(found.value(), ThumbnailElement(reply));
}

// Finds the server behind the object, clears what was listed, marks both objects as refreshing and
// asks for a new listing. All the tests come before the first change, so a request that is turned
// down leaves both objects as they were.
void KestrineProtocol::refreshNode(QString const& path, QString const& objectId)
{
    if (m_finishing)
        return;
    cloud::Guid const plainId(Latin1Text(objectId));
    cloud::HObject<Fixture> const plain(Cloud()->Object(plainId));
    if (!plain.IsValid())
        return;
    qor::cstring const linkedText = NodeText(*plain, Schema::Product::Kestrine::Fixture::Id());
    cloud::Guid const linkedId = linkedText.empty() ? cloud::Guid() : cloud::Guid(linkedText);
    qor::cstring const status = NodeText(*plain, Schema::FunctionPreview::Status());

    QString key;
    // The map is keyed by server, so an object's id has to be searched for. Either the object
    // itself or the one it links may be the one stored for a server.
    for (auto server = m_servers.constBegin(); server != m_servers.constEnd(); ++server) {
        if (IsSameObject(server.value(), plainId) || IsSameObject(server.value(), linkedId)) {
            key = server.key();
            break;
        }
    }
    if (key.isEmpty())
        return;
    // A refresh already marked on the object is not started again, so a second request sends
    // nothing while the mark stands.
    if (status == Schema::Schema::Refreshing())
        return;
    OS_LOG(KestrineProtocolLogContext(), Os::Log::Information, "refesh media for " << Latin1Text(key).c_str());

    // An object without a link ends here, even when its own id was found in the map.
    cloud::HObject<Fixture> const linked(Cloud()->Object(linkedId));
    if (!linked.IsValid())
        return;
    // Only the requested path goes from the named object, but all libraries go from the linked
    // one, as the new listing covers the whole server. The request is sent last, after the old
    // nodes are gone and both marks are set.
    plain->RemoveNode(Latin1Text(path));
    linked->RemoveNode(Schema::Libraries::Path());
    plain->SetNodeValue(Schema::FunctionPreview::Status(), Schema::Schema::Refreshing());
    linked->SetNodeValue(Schema::Libraries::Status(), Schema::Schema::Refreshing());
    RequestListing(key);
}

} // namespace GearBox
