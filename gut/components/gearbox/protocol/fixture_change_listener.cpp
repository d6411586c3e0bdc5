#include "gearbox/protocol/fixture_change_listener.h"

#include "gearbox/linking/fixture_inserter.h"
#include "gearbox/linking/server_match.h"
#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_guard.h"
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/protocol_objects.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/net/address.h"
#include "system/os/osaddresstext.h"
#include "system/qorlib/globals.h"

#include <deque>

namespace GearBox {

namespace {

// Dotted IPv4 text without a port; empty for no address.
qor::cstring DottedText(Net::Address const& address)
{
    if (address.GetHostIp() == 0)
        return qor::cstring();
    return Os::AddressText(address.GetHostIp());
}

ServerIdentity IdentityOf(Product const& product)
{
    if (!product.GetNode())
        return ServerIdentity();
    TreeGuard const hold(product.GetNode());
    return ServerIdentity::Of(*product.GetNode());
}

// Each product's identity, read from its tree once a notice: a notice
// writes links, never a UUID or an address.
class Identities {
public:
    ServerIdentity const& Of(Product const& product)
    {
        auto const [found, added] = m_known.try_emplace(&product);
        if (added)
            found->second = IdentityOf(product);
        return found->second;
    }

private:
    std::map<Product const*, ServerIdentity> m_known;
};

// The show fixture of a change, or none for a deleted object, one of another
// class, or one moved to the attic.
Lumadex::Fixture const* ShowFixture(Comm::ObjectRef<Comm::Object> const& object)
{
    auto const* fixture = dynamic_cast<Lumadex::Fixture const*>(object.get());
    return fixture && !fixture->IsInAttic() ? fixture : nullptr;
}

// Of the ids among `only` when it is given, else of all.
FixtureIdMap FixtureMapOf(std::vector<ProductPtr> const& products, Comm::ObjectMap const* only = nullptr)
{
    FixtureIdMap map;
    for (ProductPtr const& product : products)
        for (unsigned int const id : product->GetShowFixtureIds()) {
            if (only && only->find(id) == only->end())
                continue;
            std::vector<ProductPtr>& linking = map[id];
            if (std::find(linking.begin(), linking.end(), product) == linking.end())
                linking.push_back(product);
        }
    return map;
}

IdMap IdMapOf(std::vector<ProductPtr> const& products)
{
    IdMap map;
    for (ProductPtr const& product : products) {
        qor::cstring const dotted = DottedText(Net::Address(product->GetIpAddress().c_str()));
        if (!dotted.empty())
            map.emplace(dotted, product);
        if (!product->GetUuid().empty())
            map.emplace(product->GetUuid(), product);
    }
    return map;
}

ProductPtr Lookup(IdMap const& map, qor::cstring const& key)
{
    if (key.empty())
        return nullptr;
    auto const found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

// The product a record names: by UUID first, else by address under the
// inserter's rule, so that what one links the other keeps.
ProductPtr Named(IdMap const& map, Lumadex::PatchRecord const& record, Identities& identities)
{
    if (auto const* citp = dynamic_cast<Lumadex::CitpRecord const*>(&record)) {
        Net::Address const address(citp->m_address.ipAddress.ip, citp->m_address.portNum);
        OS_LOG(FixtureLogContext(), Os::Log::Debug,
               "fixtureArrayUpdated Show Fixture Uuid " << citp->m_uuid.c_str() << ", Show Address " << address);
        if (ProductPtr const product = Lookup(map, citp->m_uuid)) {
            OS_LOG(FixtureLogContext(), Os::Log::Debug, "fixtureArrayUpdated Found a UUID true");
            return product;
        }
        qor::cstring const key = DottedText(Net::Address(citp->m_address.ipAddress.ip));
        ProductPtr const product = Lookup(map, key);
        if (!product || !identities.Of(*product).Matches(record))
            return nullptr;
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "fixtureArrayUpdated Found an IP address " << key.c_str());
        return product;
    }
    if (auto const* http = dynamic_cast<Lumadex::KestrineRecord const*>(&record)) {
        Net::Address const address(http->address.ipAddress.ip, http->address.portNum);
        OS_LOG(FixtureLogContext(), Os::Log::Debug,
               "fixtureArrayUpdated Found a Kestrine Record, IP address " << address);
        qor::cstring const key = DottedText(Net::Address(http->address.ipAddress.ip));
        ProductPtr const product = Lookup(map, key);
        if (!product || !identities.Of(*product).Matches(record))
            return nullptr;
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "fixtureArrayUpdated Found a Kestrine IP address " << key.c_str());
        return product;
    }
    return nullptr;
}

void Link(Product const& product, Lumadex::PatchRecord const& record, unsigned int typeId, unsigned int fixtureId,
          ShowTypeEntries& types)
{
    HFixture const object = product.GetFixtureObject();
    if (!object.IsValid())
        return;
    qor::cstring const leaf = Schema::Product::TypeId(typeId).FixtureId(fixtureId);
    if (dynamic_cast<Lumadex::CitpRecord const*>(&record)) {
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "InsertTypeId type id " << typeId);
        // The type and the link as one list.
        types.Queue(*object, typeId);
        object->AddNode(leaf, fixtureId);
        object->CommitNodes();
        return;
    }
    if (types.Queue(*object, typeId))
        object->CommitNodes();
    object->SetNodeValue(leaf, fixtureId);
}

// A changed show fixture with clones of its records, made once a notice:
// the fixture may change meanwhile. No fixture for a deleted object, one
// of another class, or one in the attic.
struct Change {
    Change(unsigned int changedId, Lumadex::Fixture const* changed) : id(changedId), fixture(changed)
    {
        if (fixture)
            Lumadex::AppendClones(records, fixture->patchRecords);
    }

    unsigned int id;
    Lumadex::Fixture const* fixture;
    Lumadex::PatchRecords records;
};

// In the map's order; the records are not movable, so the changes stay put.
std::deque<Change> Changes(Comm::ObjectMap const& changes)
{
    std::deque<Change> made;
    for (auto const& [id, object] : changes)
        made.emplace_back(id, ShowFixture(object));
    return made;
}

void Remove(std::deque<Change> const& changes, FixtureIdMap map, Identities& identities)
{
    for (Change const& change : changes) {
        auto const found = map.find(change.id);
        if (found == map.end())
            continue;
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "Matched a fixture id " << change.id);
        for (ProductPtr const& product : found->second) {
            if (!product)
                continue;
            ServerIdentity const& identity = identities.Of(*product);
            bool matched = false;
            for (Lumadex::PatchRecord const& record : change.records)
                matched = matched || identity.Matches(record);
            if (!matched)
                product->RemoveShowFixtureId(change.id);
        }
    }
}

} // namespace

std::vector<ProductPtr> NodeProducts(std::vector<cloud::Guid> const& fixtures, Gut::Guid const& node)
{
    std::vector<ProductPtr> products;
    for (cloud::Guid const& id : fixtures) {
        HFixture const object = ObjectOf(id);
        if (!object.IsValid())
            continue;
        TreeNode::Ptr const root = object->GetRootNode();
        if (!root)
            continue;
        auto product = std::make_shared<Product>(root);
        bool foreign = false;
        {
            TreeGuard const hold(*object);
            TreeNode::Ptr const owner = root->Find(Schema::Product::RX5KId());
            qor::cstring const text = owner ? owner->GetValueAsCString() : qor::cstring();
            foreign = !text.empty() && Gut::Guid(text).compare(node) != 0;
        }
        if (!foreign)
            products.push_back(std::move(product));
    }
    return products;
}

FixtureIdMap GetFixtureMap(std::vector<cloud::Guid> const& fixtures, Gut::Guid const& node)
{
    return FixtureMapOf(NodeProducts(fixtures, node));
}

IdMap GetIdMap(std::vector<cloud::Guid> const& fixtures, Gut::Guid const& node)
{
    return IdMapOf(NodeProducts(fixtures, node));
}

void Remove(Comm::ObjectMap const& changes, FixtureIdMap map)
{
    Identities identities;
    Remove(Changes(changes), std::move(map), identities);
}

FixtureChangeListener::FixtureChangeListener(ProtocolManager* manager) : m_manager(manager) {}

FixtureChangeListener::~FixtureChangeListener()
{
    {
        qor::checked_lock const hold(m_lock);
        if (m_array)
            m_array->disconnect(this);
    }
    // A notice already under way ends before the manager may go.
    qor::checked_lock const running(m_running);
    m_manager = nullptr;
}

Gut::Guid FixtureChangeListener::GetNodeGuid() const
{
    qor::checked_lock const hold(m_lock);
    return m_guid;
}

void FixtureChangeListener::ConnectListener()
{
    Comm::ArrayRef const array = Lumadex::Fixture::parray;
    if (array) {
        qor::checked_lock const hold(m_lock);
        // A show loaded again brings a new array; the same one is connected once.
        if (m_array != array.get()) {
            if (m_array)
                m_array->disconnect(this);
            Verify(connect(array.get(), &Comm::Array::txObjectChange, this,
                           &FixtureChangeListener::fixtureArrayUpdated,
                           Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection)));
            m_array = array.get();
        }
    } else {
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "fixture array not found");
    }
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes) {
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "could not find LogicalNodeArray");
        return;
    }
    Gut::Guid const guid = nodes->GetGuid(nodes->GetMyNodeId());
    qor::checked_lock const hold(m_lock);
    m_guid = guid;
}

void FixtureChangeListener::fixtureArrayUpdated(Comm::ObjectMap const& changes)
{
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "FixtureChangeListener::fixtureArrayUpdated");
    qor::checked_lock const running(m_running);
    if (!m_manager)
        return;
    std::vector<ProductPtr> const products = NodeProducts(m_manager->GetFixtureList(), GetNodeGuid());
    IdMap const ids = IdMapOf(products);
    std::deque<Change> const changed = Changes(changes);
    // A notice writes links, never a UUID or an address: both passes share
    // what they read of each product.
    Identities identities;
    Remove(changed, FixtureMapOf(products, &changes), identities);

    // Each show type read once a notice, as each product's identity is.
    ShowTypeEntries types;
    for (Change const& change : changed) {
        if (!change.fixture)
            continue;
        for (Lumadex::PatchRecord const& record : change.records)
            if (ProductPtr const product = Named(ids, record, identities))
                Link(*product, record, change.fixture->typeId, change.id, types);
    }
}

} // namespace GearBox
