/*
 * Takes the CITP stack's signals about media servers on the adapter's thread and turns them into
 * protocol manager calls. process() connects the signals and then takes up the servers already
 * known; processServerUp makes a server's record in m_servers, and the slots for its replies look
 * it up through Find and drop what belongs to an unknown key. Library listings and updates go
 * through the record's enumeration, which sends further requests back to the server, while element
 * lists and hashes go straight to the manager. Finish ends it all from the owner's thread, with
 * m_finishing as the one flag both threads touch.
 */
#include "gearbox/protocol/citp_protocol.h"

#include "gearbox/entity/auto_patch_info.h"
#include "gearbox/entity/fixture_entity.h"
#include "gearbox/entity/layer_entity.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_node_publisher.h"
#include "gearbox/protocol/protocol_texts.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/qtjson.h"
#include "zubnet/framework/zubnet.h"

#include "cloud/cloud.h"

#include <QHostAddress>
#include <QThread>
#include <QVariant>

namespace GearBox {

namespace {

// Far enough above any starter that the thread runs at the kernel's lowest
// priority, nice 19, whatever the starter's.
constexpr int LowestNice = 19;

// Each byte widened to the wide character of its code.
qor::gstring Widened(QString const& text)
{
    QByteArray const bytes = text.toLatin1();
    qor::gstring wide;
    // The step through unsigned char keeps codes above 0x7F positive: byte 0xE9 becomes wide
    // character 0xE9, where a signed char would be extended to a negative value first.
    for (char const byte : bytes)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    return wide;
}

cloud::Guid GuidAt(Fixture& fixture, qor::cstring const& path)
{
    // An absent id reads as empty text and gives a default Guid, so callers test IsValid() before
    // they look an object up.
    qor::cstring const text = NodeText(fixture, path);
    return text.empty() ? cloud::Guid() : cloud::Guid(text);
}

void SendTo(QString const& key, CITP::Msg_MSEX const& request)
{
    CITP::citp_stack::Get().sendMsg(key, request);
}

} // namespace

// Sends only. It leaves the enumeration's record of awaited answers alone, which is why Enumerate
// calls Restart with the same SInf beside it.
void RequestRootLibraries(QString const& key, CITP::Msg_MSEX_SINF const& sinf)
{
    for (CITP::Msg_MSEX_GELI const& request : RootLibraryRequests(sinf))
        SendTo(key, request);
}

cloud::HObject<Fixture> GetCitpFixtureFromFixture(Fixture& fixture)
{
    cloud::Guid const id = GuidAt(fixture, Schema::Product::Citp::Fixture::Id());
    if (!id.IsValid())
        return cloud::HObject<Fixture>();
    return cloud::HObject<Fixture>(Cloud()->Object(id));
}

CitpProtocol::CitpProtocol(ProtocolManager& manager) : m_protocolManager(manager), m_thread("CitpProtocol", LowestNice)
{
    // Direct, so that Finish runs on the thread that emits finished(). Queued, it would run on the
    // adapter's own thread, which Finish has to stop and outlive. The connection is made before
    // the thread starts.
    Verify(connect(this, &CitpProtocol::finished, this, &CitpProtocol::Finish, Qt::DirectConnection));
    m_thread.Start(this, [this] { process(); });
}

CitpProtocol::~CitpProtocol() = default;

std::string CitpProtocol::getHostIp()
{
    // Read anew for each Context, so the thumbnail URLs made for a reply carry the address of the
    // adapter current at that moment.
    return QHostAddress(ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress()).toString().toStdString();
}

std::vector<qor::string<char>> CitpProtocol::QstringVtoCstringV(std::vector<QString> const& texts)
{
    std::vector<qor::string<char>> narrow;
    narrow.reserve(texts.size());
    for (QString const& text : texts) {
        // indexOf gives -1 when there is no zero character, and the text is then taken whole;
        // "ab", a zero and "cd" give "ab".
        qsizetype const end = text.indexOf(QChar(0));
        narrow.push_back(Latin1Text(end < 0 ? text : text.left(end)));
    }
    return narrow;
}

void CitpProtocol::Finish()
{
    // Set before the stop, so that slots still queued on the adapter's thread return at their
    // first check instead of holding the stop up or writing more records.
    m_finishing = true;
    // The owner is captured here, on the emitting thread; currentThread() inside the function
    // would name the adapter's thread. The function has to run on the adapter's thread, because Qt
    // lets an object be pushed to another thread only from the one it lives in. Cutting the three
    // senders off first keeps new calls from being posted to an object about to go.
    m_thread.Stop([this, owner = QThread::currentThread()] {
        CITP::citp_stack::Get().disconnect(this);
        ThumbnailService::WebThumbnailRequest::Get().disconnect(this);
        TreeNodePublisher::GetInstance()->disconnect(this);
        // Deleted by the owner, whose thread outlives this one.
        moveToThread(owner);
    });
    // Must stay last, as no member may be touched after it. Calls still posted to the object are
    // discarded by Qt with it.
    delete this;
}

void CitpProtocol::process()
{
    // The owner may have emitted finished() before the thread got this far; nothing is connected
    // then.
    if (m_finishing)
        return;
    CITP::citp_stack* const stack = &CITP::citp_stack::Get();
    Verify(connect(stack, &CITP::citp_stack::serverUp, this, &CitpProtocol::processServerUp));
    Verify(connect(stack, &CITP::citp_stack::serverDown, this, &CitpProtocol::processServerDown));
    Verify(connect(stack, &CITP::citp_stack::libraryInfo, this, &CitpProtocol::processLibraryInfo));
    Verify(connect(stack, &CITP::citp_stack::mediaInfo, this, &CitpProtocol::processMediaInfo));
    Verify(connect(stack, &CITP::citp_stack::effectInfo, this, &CitpProtocol::processEffectInfo));
    Verify(connect(stack, &CITP::citp_stack::genericInfo, this, &CitpProtocol::processGenericInfo));
    Verify(connect(stack, &CITP::citp_stack::layerStatus, this, &CitpProtocol::processLayerStatus));
    Verify(connect(stack, &CITP::citp_stack::patchMessage, this, &CitpProtocol::processPatchMessage));
    Verify(connect(stack, &CITP::citp_stack::libraryUpdated, this, &CitpProtocol::processLibraryUpdated));
    // The handler is made here if it is not yet; it lives on the engine's
    // reply thread, so the hashes come queued.
    Verify(connect(&ThumbnailService::WebThumbnailRequest::Get(),
                   &ThumbnailService::WebThumbnailRequest::hashComputed, this, &CitpProtocol::processHash));
    // Queued: a refresh changes the server's objects and reads the server
    // map, which this thread owns.
    TreeNodePublisher* const publisher = TreeNodePublisher::GetInstance();
    Verify(connect(publisher, qOverload<QString, QString>(&TreeNodePublisher::nodeRefresh), this,
                   qOverload<QString const&, QString const&>(&CitpProtocol::refreshNode), Qt::QueuedConnection));
    Verify(connect(publisher, qOverload<QStringList, QString>(&TreeNodePublisher::nodeRefresh), this,
                   qOverload<QStringList const&, QString const&>(&CitpProtocol::refreshNode), Qt::QueuedConnection));
    // Read after the connections are made, so a server that comes up in between is not missed. It
    // may then arrive twice, once from this list and once by signal, and processServerUp ignores
    // the second.
    for (CITP::citp_stack::SERV_ID const& key : stack->getServers())
        processServerUp(key);
}

// The pointer goes into m_servers and serves only while that record stays in the map. None is
// returned once finishing has begun, so the slots that start with Find need no check of their own.
CitpProtocol::Server* CitpProtocol::Find(QString const& key)
{
    if (m_finishing)
        return nullptr;
    auto const found = m_servers.find(key);
    return found == m_servers.end() ? nullptr : &found.value();
}

CitpServer CitpProtocol::Context(QString const& key, Server const& server) const
{
    return CitpServer{key, server.id, getHostIp()};
}

void CitpProtocol::Enumerate(QString const& key, Server& server, CITP::Msg_MSEX_SINF const& sinf)
{
    // Both steps derive the library types from the same SInf, so the answers the enumeration
    // awaits match the requests sent. Restarting alone or sending alone would break that match.
    server.enumeration.Restart(sinf);
    RequestRootLibraries(key, sinf);
}

void CitpProtocol::processServerUp(CITP::citp_stack::SERV_ID const& key)
{
    // A key already taken up keeps its record and its running enumeration.
    if (m_finishing || m_servers.contains(key))
        return;
    CITP::Msg_MSEX_SINF sinf;
    CITP::Msg_PEER_PLOC ploc(QString(), QString(), QString(), 0);
    CITP::citp_stack& stack = CITP::citp_stack::Get();
    // Only a valid SInf announces a server; one read otherwise tells nothing.
    if (!stack.getServerInfo(key, &sinf, &ploc) || !sinf.IsValid())
        return;
    QString const address = CITP::citp_stack::getHostAddressFromSERV_ID(key).toString();
    OS_LOG(CitpProtocolLogContext(), Os::Log::Debug,
           "CitpProtocol::processServerUp name " << Latin1Text(ploc.GetName()).c_str() << ", ip address "
                                                 << Latin1Text(address).c_str());

    std::vector<QString> const layers = sinf.GetLayerInformations();
    // The writer's bytes are UTF-8, kept as they are: a personality outside
    // ASCII reaches the object as written.
    QByteArray const autopatch =
        QtJson::serialize(QVariant(auto_patch_info::CitpLayersToMap(sinf.GetProductName(), layers)));
    for (QString const& layer : layers)
        OS_LOG(CitpProtocolLogContext(), Os::Log::Information, "a layer is " << Latin1Text(layer).c_str());
    OS_LOG(CitpProtocolLogContext(), Os::Log::Information, "autopatch is " << autopatch.constData());

    // The minor version: 2 stands for MSEX 1.2. The UUID and the bugfix number are taken from the
    // SInf only then.
    bool const latest = sinf.GetHighestMsexVersion() == 2;
    FixtureEntity entity;
    entity.SetProtocolMajorVersion(ploc.GetVersionMajor());
    entity.SetProtocolMinorVersion(ploc.GetVersionMinor());
    entity.SetProtocol(FixtureEntity::Citp);
    entity.SetType(Latin1Text(ploc.GetType()));
    entity.SetName(Latin1Text(ploc.GetName()));
    entity.SetState(Latin1Text(ploc.GetState()));
    entity.SetTcpIpAddress(Latin1Text(address));
    entity.SetAutoPatchInfo(qor::cstring(autopatch.toStdString()));
    if (latest)
        entity.SetUuid(Latin1Text(sinf.GetUUID()));

    // Asked before AddFixture, after which the object would be there in either case. The answer
    // decides at the end whether the libraries are requested.
    bool const existed = m_protocolManager.DoesFixtureExist(entity);
    cloud::Guid const id = m_protocolManager.AddFixture(entity);
    // Recorded before the id is checked, so a server that got no object still counts as taken up
    // and a repeated announcement does not try again.
    Server& server = m_servers.insert(key, Server{id, {}}).value();
    if (!id.IsValid())
        return;

    // The product's name and version join the entity only after AddFixture, and reach the object
    // through UpdateFixture.
    entity.SetProductName(Widened(sinf.GetProductName()));
    entity.SetProductVersionMajor(sinf.GetProductVersionMajor());
    entity.SetProductVersionMinor(sinf.GetProductVersionMinor());
    if (latest)
        entity.SetProductVersionBugfix(sinf.GetProductVersionBugfix());
    m_protocolManager.UpdateFixture(id, entity);

    LayerEntity layer;
    // Major version 1 in the high byte and the minor in the low one: MSEX 1.2 gives 0x100 + 2 =
    // 0x102.
    layer.SetVersion(0x100 + sinf.GetHighestMsexVersion());
    layer.SetLayerInformation(QstringVtoCstringV(layers));
    m_protocolManager.InsertLayer(id, layer);

    // An object that was already there is not enumerated here; refreshNode does that on request.
    if (!existed)
        Enumerate(key, server, sinf);
}

void CitpProtocol::processServerDown(CITP::citp_stack::SERV_ID const& key)
{
    Server* const server = Find(key);
    if (!server)
        return;
    // The id is read from the record, so the record is removed only afterwards; the pointer is
    // dead from then on.
    m_protocolManager.RemoveFixture(server->id);
    m_servers.remove(key);
}

void CitpProtocol::processLibraryInfo(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_ELIN const& elin)
{
    Server* const server = Find(key);
    CITP::Msg_MSEX_SINF sinf;
    // The SInf is read again for the version the follow-up requests are written in. A listing from
    // a server the stack no longer knows is dropped.
    if (!server || !CITP::citp_stack::Get().getServerInfo(key, &sinf, nullptr))
        return;
    // The sender holds the key by reference, so it is good only for the length of this call.
    server->enumeration.LibraryInfo(m_protocolManager, Context(key, *server), sinf.GetHighestMsexVersion(), elin,
                                    [&key](CITP::Msg_MSEX const& request) { SendTo(key, request); });
}

void CitpProtocol::processMediaInfo(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_MEIN const& mein)
{
    if (Server* const server = Find(key))
        ReportMediaInfo(m_protocolManager, Context(key, *server), mein);
}

void CitpProtocol::processEffectInfo(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_EEIN const& eein)
{
    if (Server* const server = Find(key))
        ReportEffectInfo(m_protocolManager, Context(key, *server), eein);
}

void CitpProtocol::processGenericInfo(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_GLEI const& glei)
{
    if (Server* const server = Find(key))
        ReportGenericInfo(m_protocolManager, Context(key, *server), glei);
}

void CitpProtocol::processLayerStatus(CITP::citp_stack::SERV_ID const&, CITP::Msg_MSEX_LSTA const&) {}

void CitpProtocol::processPatchMessage(CITP::citp_stack::SERV_ID const& key, CITP::Msg_FPTC_PTCH const& ptch)
{
    Server* const server = Find(key);
    if (!server)
        return;
    FixtureEntity entity;
    entity.SetFixtureIdentifier(ptch.GetFixtureIdentifier());
    entity.SetFixtureMake(Latin1Text(ptch.GetFixtureMake()));
    entity.SetFixtureName(Latin1Text(ptch.GetFixtureName()));
    entity.SetAutoPatchInfo("{ }");
    entity.SetProtocol(FixtureEntity::None);
    m_protocolManager.UpdateFixture(server->id, entity);
}

void CitpProtocol::processLibraryUpdated(CITP::citp_stack::SERV_ID const& key, CITP::Msg_MSEX_ELUP const& elup)
{
    OS_LOG(CitpProtocolLogContext(), Os::Log::Debug, "CitpProtocol::processLibraryUpdated " << Latin1Text(key).c_str());
    if (Server* const server = Find(key))
        server->enumeration.LibraryUpdated(m_protocolManager, Context(key, *server), elup,
                                           [&key](CITP::Msg_MSEX const& request) { SendTo(key, request); });
}

void CitpProtocol::processHash(ThumbnailService::WebThumbnailRequest::HASH_INFO const& info)
{
    // Hashes come queued from another thread, so the server may have gone down meanwhile; its hash
    // then finds no record and is dropped.
    if (Server* const server = Find(info.server))
        ReportHash(m_protocolManager, server->id, info);
}

void CitpProtocol::refreshNode(QString const& path, QString const& objectId)
{
    if (m_finishing)
        return;
    OS_LOG(CitpProtocolLogContext(), Os::Log::Debug,
           "CitpProtocol::refreshNode, path " << Latin1Text(path).c_str() << ", guid " << Latin1Text(objectId).c_str());
    cloud::Guid const plainId(Latin1Text(objectId));
    cloud::HObject<Fixture> const plain(Cloud()->Object(plainId));
    if (!plain.IsValid())
        return;
    // A refresh may name an object that links to the CITP object by id, while m_servers holds one
    // id per server. Both ids are therefore compared below.
    cloud::Guid const linkedId = GuidAt(*plain, Schema::Product::Citp::Fixture::Id());
    qor::cstring const status = NodeText(*plain, Schema::FunctionPreview::Status());

    QString key;
    // The map is ordered by server key, not by object id, so the search walks it; the key stays
    // empty when no record matches.
    for (auto server = m_servers.begin(); server != m_servers.end(); ++server) {
        if (IsSameObject(server.value().id, plainId) || IsSameObject(server.value().id, linkedId)) {
            key = server.key();
            break;
        }
    }
    OS_LOG(CitpProtocolLogContext(), Os::Log::Debug,
           "CitpProtocol::refreshNode server " << Latin1Text(key).c_str() << ", status " << status.c_str());
    // The status doubles as a guard: the first refresh sets it to Refreshing below, and further
    // ones stop here while it stands, before they clear anything.
    if (key.isEmpty() || status == Schema::Schema::Refreshing())
        return;
    OS_LOG(CitpProtocolLogContext(), Os::Log::Debug, "CitpProtocol::refreshNode sending GELI");
    cloud::HObject<Fixture> const linked = GetCitpFixtureFromFixture(*plain);
    if (!linked.IsValid())
        return;
    // The old nodes go before the new requests, so the answers fill a cleared tree. The given path
    // is cleared on the named object, the libraries on the linked one, and both are marked as
    // refreshing.
    plain->RemoveNode(Latin1Text(path));
    linked->RemoveNode(Schema::Libraries::Path());
    plain->SetNodeValue(Schema::FunctionPreview::Status(), Schema::Schema::Refreshing());
    linked->SetNodeValue(Schema::Libraries::Status(), Schema::Schema::Refreshing());
    CITP::Msg_MSEX_SINF sinf;
    CITP::Msg_PEER_PLOC ploc(QString(), QString(), QString(), 0);
    if (CITP::citp_stack::Get().getServerInfo(key, &sinf, &ploc))
        Enumerate(key, m_servers[key], sinf);
}

void CitpProtocol::refreshNode(QStringList const& paths, QString const& objectId)
{
    OS_LOG(CitpProtocolLogContext(), Os::Log::Debug,
           "CitpProtocol::refreshNode, path " << static_cast<unsigned int>(paths.size()) << ", guid "
                                              << Latin1Text(objectId).c_str());
}

} // namespace GearBox
