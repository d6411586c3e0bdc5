/*
 * Turns what the two adapters find into pairs of replicated objects and remembers the ids of both
 * kinds in two lists. AddFixture makes a pair or brings it back online and returns the protocol
 * object's id; the later calls take that id, look the object up again and follow its link to the
 * other one. Start collects what the model already holds before it makes the adapters, and the
 * destructor drops the listener before it stops them. m_lock guards the lists and the node id for
 * short copies and appends, while m_addLock spans a whole lookup and creation and is taken first.
 */
#include "gearbox/protocol/protocol_manager.h"

#include "gearbox/linking/composite_type.h"
#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/model/schema.h"
#include "gearbox/protocol/citp_protocol.h"
#include "gearbox/protocol/fixture_change_listener.h"
#include "gearbox/protocol/kestrine_protocol.h"
#include "gearbox/protocol/protocol_objects.h"
#include "gearbox/protocol/protocol_texts.h"
#include "gearbox/thumbnail/web_thumbnail_engine.h"
#include "gearbox/view/product.h"

#include "cloud/cloud.h"
#include "system/ids/gutdeviceid.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace GearBox {

namespace {

// The first object of the list whose IP address, or else whose UUID, is the
// key; an empty key names no server.
HFixture FindProduct(std::vector<Guid> const& list, qor::cstring const& key)
{
    // An empty key would compare equal to the empty address or UUID of some unrelated object.
    if (key.empty())
        return HFixture();
    for (Guid const& id : list) {
        HFixture const object = ObjectOf(id);
        // The lists hold ids, not objects, so one may no longer resolve; it is passed over and its
        // id stays in the list.
        if (!object.IsValid())
            continue;
        Product product(object->GetRootNode());
        if (product.GetIpAddress() == key || product.GetUuid() == key)
            return object;
    }
    return HFixture();
}

// The handle is used without a test, so the caller must have found it valid first.
void BringOnline(HFixture const& object)
{
    Product(object->GetRootNode()).ToggleOnline();
}

// Two-way choice: whatever is not Kestrine gets the CITP text. Create therefore rules out other
// protocols before it asks.
qor::cstring const& ProtocolText(FixtureEntity::MediaServerProtocol protocol)
{
    return protocol == FixtureEntity::Kestrine ? Schema::Product::Kestrine() : Schema::Product::CITP();
}

// Where the linked object names its protocol object.
qor::cstring const& LinkPath(FixtureEntity::MediaServerProtocol protocol)
{
    return protocol == FixtureEntity::Kestrine ? Schema::Product::Kestrine::Fixture::Id()
                                               : Schema::Product::Citp::Fixture::Id();
}

void AppendGuids(FixtureList list, std::vector<Guid>& guids)
{
    // The flag picks the position: true gives the end iterator, false the first element. Both
    // point into this function's own copy of the list.
    FixtureList::iterator const end(&list, true);
    for (FixtureList::iterator it(&list, false); !(it == end); ++it) {
        Fixture const fixture = *it;
        // The id is read from the root node, so an object without one cannot be listed.
        if (TreeNode::Ptr const root = fixture.GetRootNode())
            guids.push_back(root->GetFixtureGuid());
    }
}

// Whether the stored node id is free for this node to take: none yet, the
// one this node wrote before, or this node's under another text.
bool IsOwnNodeId(qor::cstring const& stored, qor::cstring const& previous, qor::cstring const& id)
{
    // These text comparisons settle the plain cases without parsing an id.
    if (stored.empty() || stored == previous || stored == id)
        return true;
    // Two different texts can still name one node, so both are parsed and compared as ids, where 0
    // means equal. A new id that does not parse matches nothing here, so an unreadable id claims
    // no other object.
    Gut::Guid const node(id);
    return node.IsValid() && Gut::Guid(stored).compare(node) == 0;
}

// The product versions and auto-patch info of a patch message: nothing the
// server said about itself.
bool IsPatchUpdate(FixtureEntity const& entity)
{
    // All three have to hold. Version 0.0 with any other auto-patch text, or version 0.1 with the
    // text { }, is taken as the server's own report and its versions are stored.
    return entity.GetProductVersionMajor() == 0 && entity.GetProductVersionMinor() == 0 &&
           entity.GetAutoPatchInfo() == "{ }";
}

} // namespace

Os::Log::Context const& ProtocolManagerLogContext()
{
    static Os::Log::Context const context("ProtocolManager", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

// Pushes an empty object of class T to the cloud first, then adds its product nodes and commits
// them together. The id comes back invalid when the cloud is not initialized or the push yields no
// object, so a caller has to test it.
template <class T>
Guid ProductAccessor::Create(FixtureEntity const& entity) const
{
    qor::gstring name;
    // Each byte goes through unsigned char before it is widened, so 0xE9 becomes 233. Where char
    // is signed, a direct cast would carry -23 into the wide character instead.
    for (char const byte : entity.GetName())
        name += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    // Tested before the new object is allocated, so this way out leaves nothing behind.
    if (!Cloud()->IsInitialized())
        return Guid();
    HFixture const object(Cloud()->Push(new T(name), cloud::Cloud::DirectMode, true, false));
    if (!object.IsValid())
        return Guid();
    object->AddNode(Schema::Product::Name(), entity.GetName());
    object->AddNode(Schema::Product::Type(), entity.GetType());
    object->AddNode(Schema::Product::State(), entity.GetState());
    object->AddNode(Schema::Product::TcpIpAddress(), entity.GetTcpIpAddress());
    object->AddNode(Schema::Schema::Status(), Schema::Schema::Online());
    object->AddNode(Schema::Product::RX5KId(), entity.GetRX5kId());
    object->AddNode(Schema::Product::AutoPatchInfo(), entity.GetAutoPatchInfo());
    unsigned int const major = entity.GetProtocolMajorVersion();
    unsigned int const minor = entity.GetProtocolMinorVersion();
    // The branch is chosen at compile time: a protocol object stores its protocol version under
    // its own branch, while the plain object stores the protocol's name and a link.
    if constexpr (std::is_same_v<T, CitpFixture>) {
        object->AddNode(Schema::Product::Citp::MajorVersion(), major);
        object->AddNode(Schema::Product::Citp::MinorVersion(), minor);
    } else if constexpr (std::is_same_v<T, KestrineFixture>) {
        object->AddNode(Schema::Product::Kestrine::MajorVersion(), major);
        object->AddNode(Schema::Product::Kestrine::MinorVersion(), minor);
    } else {
        FixtureEntity::MediaServerProtocol const protocol = entity.GetProtocol();
        // The link is written here only when the caller has put the protocol object's id into the
        // entity, as AddFixture does before it makes the linked object.
        if (protocol == FixtureEntity::Citp || protocol == FixtureEntity::Kestrine) {
            object->AddNode(Schema::Product::Protocol(), ProtocolText(protocol));
            if (!entity.GetParentCloudObjectId().empty())
                object->AddNode(LinkPath(protocol), entity.GetParentCloudObjectId());
        }
    }
    object->CommitNodes();
    return object->guid;
}

// The template's body is in this source file, so it is instantiated here for the classes that
// other sources may ask for. A further class needs its own line or it will not link.
template Guid ProductAccessor::Create<Fixture>(FixtureEntity const&) const;
template Guid ProductAccessor::Create<CitpFixture>(FixtureEntity const&) const;
template Guid ProductAccessor::Create<KestrineFixture>(FixtureEntity const&) const;

ProtocolManager::ProtocolManager() : m_listener(std::make_unique<FixtureChangeListener>(this)) {}

ProtocolManager::~ProtocolManager()
{
    // The show's change thread calls the listener: gone first, it calls
    // nothing here after.
    m_listener.reset();
    // A virtual call from a destructor runs this class's own Stop; an override in a derived
    // manager is not reached.
    Stop();
    // An adapter that outlasted the wait in Stop was made with a reference to this manager, so
    // destruction has to wait for it, here without a time limit.
    for (std::future<void>& ending : m_endings)
        ending.wait();
    qor::checked_lock const hold(m_lock);
    m_fixtures.clear();
    m_citpFixtures.clear();
}

// Refuses invalid ids as well as known ones. New ids go to the end, and FindProduct returns the
// first match in that order.
bool ProtocolManager::Append(std::vector<Guid>& list, Guid const& id)
{
    if (!id.IsValid() || std::find(list.begin(), list.end(), id) != list.end())
        return false;
    list.push_back(id);
    return true;
}

// Callers walk the copy with m_lock free, so the model lookups in FindProduct do not hold up the
// other threads.
std::vector<Guid> ProtocolManager::GetFixtureList() const
{
    qor::checked_lock const hold(m_lock);
    return m_fixtures;
}

std::vector<Guid> ProtocolManager::GetCitpFixtureList() const
{
    qor::checked_lock const hold(m_lock);
    return m_citpFixtures;
}

qor::cstring ProtocolManager::GetNodeId() const
{
    qor::checked_lock const hold(m_lock);
    return m_nodeId;
}

HFixture ProtocolManager::ProtocolObject(Guid const& id, char const* operation) const
{
    HFixture const object = ObjectOf(id);
    // The operation's name goes into the message because many calls share this lookup. The empty
    // handle is still returned, and the caller has to test it.
    if (!object.IsValid())
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Error,
               "ProtocolManager::" << operation << " unable to get fixture " << GuidText(id).c_str()
                                   << " from the cloud");
    return object;
}

// Looks through the protocol objects alone and does not ask for their status, so a server that is
// offline counts as existing.
bool ProtocolManager::DoesFixtureExist(FixtureEntity const& entity) const
{
    return FindProduct(GetCitpFixtureList(), entity.GetTcpIpAddress()).IsValid();
}

// Deals with the protocol object first, because a new linked object is made with its id. Either of
// the two may be known already: a known one goes online, a missing one is made. If the linked
// object cannot be made, the protocol object's id is returned all the same.
Guid ProtocolManager::AddFixture(FixtureEntity const& entity)
{
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug,
           "Adding a fixture IP " << entity.GetTcpIpAddress().c_str() << ", Name " << entity.GetName().c_str());
    // Held until the call returns. The getters and appends below take m_lock inside it, so code
    // that holds m_lock must not come here.
    qor::checked_lock const adding(m_addLock);
    ProductAccessor const accessor;
    FixtureEntity::MediaServerProtocol const protocol = entity.GetProtocol();

    HFixture server = FindProduct(GetCitpFixtureList(), entity.GetTcpIpAddress());
    bool const serverNew = !server.IsValid();
    if (serverNew) {
        // The entity is const, so the node id goes into a copy. MarkOffline later finds this
        // node's servers by that id, and UpdateId rewrites it.
        FixtureEntity copy(entity);
        copy.SetRX5kId(GetNodeId());
        // Stays invalid for a protocol that is neither of the two, which leads into the error
        // below before anything is listed.
        Guid made;
        if (protocol == FixtureEntity::Citp)
            made = accessor.Create<CitpFixture>(copy);
        else if (protocol == FixtureEntity::Kestrine)
            made = accessor.Create<KestrineFixture>(copy);
        server = ObjectOf(made);
        if (!server.IsValid()) {
            OS_LOG(ProtocolManagerLogContext(), Os::Log::Error,
                   "ProtocolManager::AddFixture no object for " << entity.GetTcpIpAddress().c_str() << " of protocol "
                                                                << int(protocol));
            return Guid();
        }
        // Ends with this block. GetFixtureList takes the same lock right after it, so the hold
        // must not reach further.
        qor::checked_lock const hold(m_lock);
        Append(m_citpFixtures, made);
    } else {
        BringOnline(server);
    }

    HFixture linked = FindProduct(GetFixtureList(), entity.GetTcpIpAddress());
    bool const linkedNew = !linked.IsValid();
    if (linkedNew) {
        FixtureEntity copy(entity);
        copy.SetRX5kId(GetNodeId());
        // With the parent's id set, Create writes the link from the new object to the protocol
        // object, which leaves just the opposite link to be written below.
        copy.SetParentCloudObjectId(server->IdText());
        linked = ObjectOf(accessor.Create<Fixture>(copy));
        if (linked.IsValid()) {
            qor::checked_lock const hold(m_lock);
            Append(m_fixtures, linked->guid);
        }
    } else {
        BringOnline(linked);
    }
    // Both links whenever either object is new: a node started again, or a
    // store that kept only one of the two, finds the pair whole again.
    if (linked.IsValid() && (serverNew || linkedNew)) {
        server->SetNodeValue(Schema::Product::Fixture::Id(), linked->IdText());
        // A linked object that was already there may still name an earlier protocol object, so its
        // link is replaced; a new one got the right link from Create.
        if (!linkedNew)
            linked->SetNodeValue(LinkPath(protocol), server->IdText());
    }
    return server->guid;
}

// Zero and empty fields mean that the entity says nothing about them, and the stored values stay.
// The protocol object gets its changes as one commit, the linked object one value at a time.
void ProtocolManager::UpdateFixture(Guid const& id, FixtureEntity const& entity)
{
    HFixture const server = ObjectOf(id);
    if (!server.IsValid())
        return;
    qor::cstring const& product = Schema::Product::Path();
    // Without this test a patch message would overwrite the stored versions with 0.0 and the
    // auto-patch info with { }.
    bool const versions = !IsPatchUpdate(entity);
    unsigned int const identifier = entity.GetFixtureIdentifier();
    if (identifier != 0)
        server->AddNode(product + "FixtureIdentifier", identifier);
    if (!entity.GetFixtureMake().empty())
        server->AddNode(product + "FixtureMake", entity.GetFixtureMake());
    if (!entity.GetFixtureName().empty())
        server->AddNode(product + "FixtureName", entity.GetFixtureName());
    if (!entity.GetProductName().empty())
        server->AddNode(Schema::Product::ProductName(), entity.GetProductName());
    if (versions) {
        server->AddNode(Schema::Product::MajorVersion(), unsigned(entity.GetProductVersionMajor()));
        server->AddNode(Schema::Product::MinorVersion(), unsigned(entity.GetProductVersionMinor()));
        server->AddNode(Schema::Product::AutoPatchInfo(), entity.GetAutoPatchInfo());
    }
    server->CommitNodes();

    HFixture const linked = LinkedObjectOf(*server);
    if (!linked.IsValid())
        return;
    if (identifier != 0)
        linked->SetNodeValue(product + "FixtureIdentifier", identifier);
    if (!entity.GetFixtureMake().empty())
        linked->SetNodeValue(product + "FixtureMake", entity.GetFixtureMake());
    if (!entity.GetFixtureName().empty())
        linked->SetNodeValue(product + "FixtureName", entity.GetFixtureName());
    if (!entity.GetProductName().empty()) {
        linked->SetNodeValue(Schema::Product::ProductName(), entity.GetProductName());
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug,
               "ProtocolManager::UpdateFixture ProductName " << NarrowTypeName(entity.GetProductName()).c_str());
        // Reloaded after the linked object has its new product name, and skipped for an entity
        // that brings none.
        LoadFixtureMapping(id);
    }
    if (versions) {
        linked->SetNodeValue(Schema::Product::MajorVersion(), unsigned(entity.GetProductVersionMajor()));
        linked->SetNodeValue(Schema::Product::MinorVersion(), unsigned(entity.GetProductVersionMinor()));
        linked->SetNodeValue(Schema::Product::AutoPatchInfo(), entity.GetAutoPatchInfo());
    }
}

// The ids stay in both lists, which is how a later AddFixture with the same address finds this
// pair and brings it online again.
void ProtocolManager::RemoveFixture(Guid const& id)
{
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::RemoveFixture");
    HFixture const server = ProtocolObject(id, "RemoveFixture");
    if (!server.IsValid())
        return;
    server->SetNodeValue(Schema::Schema::Status(), Schema::Schema::Offline());
    if (HFixture const linked = LinkedObjectOf(*server); linked.IsValid())
        linked->SetNodeValue(Schema::Schema::Status(), Schema::Schema::Offline());
}

void ProtocolManager::LoadFixtureMapping(Guid const& id)
{
    HFixture const server = ObjectOf(id);
    if (!server.IsValid())
        return;
    // The inserter is called even when no link is stored; it then gets an invalid id.
    qor::cstring const linked = NodeText(*server, Schema::Product::Fixture::Id());
    m_inserter.ReloadShowFixtureMapping(linked.empty() ? Guid() : Guid(linked));
}

void ProtocolManager::UpdateId(qor::string<char> const& id)
{
    qor::cstring previous;
    std::vector<Guid> objects;
    {
        qor::checked_lock const hold(m_lock);
        // The exchange hands back the id this node used until now, which IsOwnNodeId needs to
        // recognise the objects written under it. The lists are copied in the same hold, and the
        // objects are then written without the lock.
        previous = std::exchange(m_nodeId, id);
        objects = m_citpFixtures;
        objects.insert(objects.end(), m_fixtures.begin(), m_fixtures.end());
    }
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::UpdateId");
    for (Guid const& guid : objects) {
        HFixture const object = ObjectOf(guid);
        if (!object.IsValid())
            continue;
        // Another node's servers stay its own: its manager answers for them.
        if (IsOwnNodeId(NodeText(*object, Schema::Product::RX5KId()), previous, id))
            object->SetNodeValue(Schema::Product::RX5KId(), id);
    }
}

void ProtocolManager::Start()
{
    // Has to come before the adapters exist: a server found while the lists were still empty would
    // get a second pair beside the one in the model.
    CollectFixtures();
    ThumbnailService::WebThumbnailEngine::Get();
    // The null test keeps a second Start from making a second adapter. Stop sets the pointer back
    // to null, so a later Start makes a new one.
    if (!m_citp)
        m_citp = new CitpProtocol(*this);
    if (!m_kestrine)
        m_kestrine = new KestrineProtocol(*this);
}

void ProtocolManager::CollectFixtures()
{
    std::vector<Guid> linked;
    std::vector<Guid> servers;
    AppendGuids(Fixture::EnumerateFixtures(), linked);
    AppendGuids(CitpFixture::EnumerateFixtures(), servers);
    // The HTTP servers' too, so that a node started again finds them.
    AppendGuids(KestrineFixture::EnumerateFixtures(), servers);
    {
        // The model was walked before this, so the lock covers nothing but the appends.
        qor::checked_lock const hold(m_lock);
        for (Guid const& id : linked)
            Append(m_fixtures, id);
        for (Guid const& id : servers)
            Append(m_citpFixtures, id);
    }
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Information,
           "ProtocolManager::Start with " << linked.size() << " media servers' objects in the model");
}

template <class Adapter>
void ProtocolManager::Finish(Adapter*& adapter, char const* name)
{
    // The pointer is cleared before the adapter ends, so a repeated Stop finds null and finished()
    // goes out once for an adapter.
    Adapter* const ending = std::exchange(adapter, nullptr);
    if (!ending)
        return;
    // finished() returns once the adapter's thread has ended and the
    // adapter is deleted; from a thread of its own, so that a stuck adapter
    // holds this caller no longer than the wait.
    std::future<void> done = std::async(std::launch::async, [ending] { emit ending->finished(); });
    if (done.wait_for(std::chrono::milliseconds(StopWaitMs)) == std::future_status::ready)
        return;
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Error,
           "ProtocolManager::Stop the " << name << " adapter did not end within " << StopWaitMs << " ms");
    // A future from std::async blocks in its destructor until the task has ended. Letting this one
    // go out of scope would wait for the stuck adapter after all, so it is kept for the manager's
    // destructor.
    m_endings.push_back(std::move(done));
}

// The adapters end one after the other, so with both stuck the caller waits about 2 * 5000 = 10000
// ms.
void ProtocolManager::Stop()
{
    Finish(m_citp, "CITP");
    Finish(m_kestrine, "HTTP");
}

void ProtocolManager::StartListening()
{
    m_listener->ConnectListener();
}

} // namespace GearBox
