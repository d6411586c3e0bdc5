#include "gearbox/linking/fixture_inserter.h"

#include "gearbox/linking/composite_type_selector.h"
#include "gearbox/linking/product_links.h"
#include "gearbox/linking/server_match.h"
#include "gearbox/linking/type_selector.h"
#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/schema.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslock.h"

#include <utility>
#include <vector>

namespace GearBox {

namespace {

using HFixture = cloud::HObject<Fixture>;

HFixture ObjectOf(cloud::Guid const& guid)
{
    if (!guid.IsValid() || !GearBox::Cloud()->IsInitialized())
        return HFixture();
    return HFixture(GearBox::Cloud()->Object(guid));
}

// The object whose tree holds the node: the one its root is stamped with.
HFixture ObjectOf(TreeNode::Ptr const& node)
{
    if (!node)
        return HFixture();
    TreeNode::Ptr root = node;
    while (TreeNode::Ptr parent = root->GetParent())
        root = std::move(parent);
    return ObjectOf(root->GetFixtureGuid());
}

bool HasNode(HFixture const& fixture, qor::cstring const& path)
{
    Os::Key const hold(fixture->TreeLock());
    TreeNode::Ptr const root = fixture->GetRootNode();
    return root && root->Find(path);
}

qor::cstring ManufacturerName(unsigned int manufacturerId)
{
    Comm::Database* const show = Lumadex::Database::Get();
    return show ? NarrowTypeName(Lumadex::ManufacturerInfo::GetName(*show, manufacturerId)) : qor::cstring();
}

Comm::ConstObjectRef<Lumadex::Type> ShowType(unsigned int typeId)
{
    Comm::ArrayRef const types = Lumadex::Type::parray;
    return Comm::ConstObjectRef<Lumadex::Type>(types ? types->GetObject(typeId, throw_off)
                                                     : Comm::ObjectRef<Comm::Object>());
}

// One type branch from the show's own type, as one list; nothing for a
// type the show lacks.
void InsertTypeInformation(HFixture const& fixture, unsigned int typeId)
{
    if (QueueShowType(*fixture, typeId))
        fixture->CommitNodes();
}

// One type branch from a composite type's part, as one list.
void InsertTypeInformation(HFixture const& fixture, CompositeType const& type, CompositeType::Part const& part)
{
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "InsertTypeId type id " << part.GetTypeId());
    Schema::Product::TypeId const keys(part.GetTypeId());
    fixture->AddNode(keys.GetTypeId(), part.GetTypeId());
    fixture->AddNode(keys.Manufacturer(), type.manufacturer);
    fixture->AddNode(keys.ManufacturerId(), unsigned(part.GetManufacturerId()));
    fixture->AddNode(keys.Name(), part.GetTypeName());
    fixture->AddNode(keys.ProductId(), unsigned(part.GetProductId()));
    fixture->AddNode(keys.ConfigId(), unsigned(part.GetConfigId()));
    fixture->AddNode(keys.RevisionId(), unsigned(part.GetRevisionId()));
    fixture->CommitNodes();
}

void InsertFixtureInformation(HFixture const& fixture, unsigned int typeId, unsigned int fixtureId)
{
    fixture->SetNodeValue(Schema::Product::TypeId(typeId).FixtureId(fixtureId), fixtureId);
}

// The leaf unless the tree has it; true when written.
bool InsertNewFixtureInformation(HFixture const& fixture, unsigned int typeId, unsigned int fixtureId)
{
    if (HasNode(fixture, Schema::Product::TypeId(typeId).FixtureId(fixtureId)))
        return false;
    InsertFixtureInformation(fixture, typeId, fixtureId);
    return true;
}

void LogRecord(Lumadex::PatchRecord const& record)
{
    if (auto const* citp = dynamic_cast<Lumadex::CitpRecord const*>(&record)) {
        Net::Address const address(citp->m_address.ipAddress.ip, citp->m_address.portNum);
        OS_LOG(FixtureLogContext(), Os::Log::Debug,
               "ReloadShowFixtureMapping Show Fixture Uuid " << citp->m_uuid.c_str() << ", Show Address " << address);
    } else if (dynamic_cast<Lumadex::KestrineRecord const*>(&record)) {
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "ReloadShowFixtureMapping associating Kestrine");
    }
}

} // namespace

bool QueueShowType(Fixture& fixture, unsigned int typeId)
{
    return ShowTypeEntries().Queue(fixture, typeId);
}

bool ShowTypeEntries::Queue(Fixture& fixture, unsigned int typeId)
{
    auto const [found, added] = m_types.try_emplace(typeId);
    if (added) {
        if (Comm::ConstObjectRef<Lumadex::Type> const type = ShowType(typeId)) {
            Schema::Product::TypeId const keys(typeId);
            Entries& entries = found->second.emplace();
            entries.typeIdPath = keys.GetTypeId();
            entries.manufacturerPath = keys.Manufacturer();
            entries.manufacturerIdPath = keys.ManufacturerId();
            entries.namePath = keys.Name();
            entries.productIdPath = keys.ProductId();
            entries.configIdPath = keys.ConfigId();
            entries.revisionIdPath = keys.RevisionId();
            entries.manufacturer = ManufacturerName(type->manuUid);
            entries.manufacturerId = type->manuUid;
            entries.name = type->name;
            entries.productId = type->prodUid;
            entries.configId = type->configUid;
            entries.revisionId = type->revisionUid;
        }
    }
    if (!found->second)
        return false;
    Entries const& type = *found->second;
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "insert type id " << typeId);
    fixture.AddNode(type.typeIdPath, typeId);
    fixture.AddNode(type.manufacturerPath, type.manufacturer);
    fixture.AddNode(type.manufacturerIdPath, type.manufacturerId);
    fixture.AddNode(type.namePath, type.name);
    fixture.AddNode(type.productIdPath, type.productId);
    fixture.AddNode(type.configIdPath, type.configId);
    fixture.AddNode(type.revisionIdPath, type.revisionId);
    return true;
}

FixtureInserter::FixtureInserter() = default;

bool FixtureInserter::ReloadShowFixtureMapping(cloud::Guid const& guid) const
{
    if (!guid.IsValid()) {
        // Every line carries the caller's stack.
        OS_LOG(FixtureLogContext(), Os::Log::Warning, "ReloadShowFixtureMapping invalid fixture id");
        return false;
    }
    HFixture const fixture = ObjectOf(guid);
    if (!fixture.IsValid())
        return false;
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "ReloadShowFixtureMapping");
    ServerIdentity server;
    {
        Os::Key const hold(fixture->TreeLock());
        TreeNode::Ptr const root = fixture->GetRootNode();
        // A server without a tree has no way to be told: nothing matches.
        if (!root)
            return false;
        server = ServerIdentity::Of(*root);
    }
    OS_LOG(FixtureLogContext(), Os::Log::Debug,
           "ReloadShowFixtureMapping Cloud Fixture Uuid " << server.GetUuid().c_str() << ", Cloud Fixture Address "
                                                          << server.GetAddress());

    bool inserted = false;
    Comm::ConstIterator<Lumadex::Fixture> showFixture(Lumadex::Fixture::parray);
    Comm::ObjectIsType<Lumadex::Fixture> const ofFixtures;
    while (showFixture.next(ofFixtures, throw_off)) {
        if (showFixture->IsInAttic())
            continue;
        unsigned int const fixtureId = showFixture.GetId();
        unsigned int const typeId = showFixture->typeId;
        // The records are read from copies: the fixture may change meanwhile.
        Lumadex::PatchRecords records;
        Lumadex::AppendClones(records, showFixture->patchRecords);
        for (Lumadex::PatchRecord const& record : records) {
            LogRecord(record);
            if (!server.Matches(record))
                continue;
            InsertTypeInformation(fixture, typeId);
            inserted |= InsertNewFixtureInformation(fixture, typeId, fixtureId);
        }
    }
    return inserted;
}

bool FixtureInserter::ResolveFixtures(cloud::Guid const& guid) const
{
    HFixture const fixture = ObjectOf(guid);
    if (!fixture.IsValid())
        return false;
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes)
        return false;
    TreeNode::Ptr const root = fixture->GetRootNode();
    if (!root)
        return false;
    unsigned int const nodeId = nodes->GetMyNodeId();
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "InsertFixtureId node id " << nodeId);
    CompositeFixturePtrList const found = m_compositeFixtures.FindByRx(nodeId);
    if (found.empty())
        return false;
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "InsertFixtureId found composite fixtures " << found.size());
    TypeSelector const types;
    bool inserted = false;
    for (CompositeFixturePtr const& composite : found) {
        std::size_t count = 0;
        CompositeFixture const& mine = *composite;
        for (CompositeFixturePtr const& other : found)
            count += std::as_const(*other) == mine;
        OS_LOG(FixtureLogContext(), Os::Log::Debug,
               "InsertFixtureId found " << count << " identical composite fixtures ");
        if (count != 1)
            continue;
        for (CompositeFixture::Part const& part : composite->GetParts())
            if (types.FindByTypeId(root, part.GetTypeId()))
                inserted |= InsertNewFixtureInformation(fixture, part.GetTypeId(), part.GetFixId());
    }
    return inserted;
}

bool FixtureInserter::ResolveTypes(cloud::Guid const& guid, qor::gstring const& manufacturer) const
{
    if (manufacturer.empty())
        return false;
    HFixture const fixture = ObjectOf(guid);
    if (!fixture.IsValid() || !Lumadex::Database::IsSet())
        return false;
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "InsertTypeId " << manufacturer.c_str());
    CompositeTypePtrList const found = CompositeTypeSelector::Get().FindByManufacturer(NarrowTypeName(manufacturer));
    if (found.empty())
        return false;
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "InsertTypeId Num CompositeTypes " << found.size());
    bool inserted = false;
    for (CompositeTypePtr const& type : found) {
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "InsertTypeId");
        for (CompositeType::Part const& part : type->GetParts()) {
            OS_LOG(FixtureLogContext(), Os::Log::Debug, "InsertTypeId type id " << part.GetTypeId());
            Schema::Product::TypeId const keys(part.GetTypeId());
            if (HasNode(fixture, keys.GetTypeId()))
                continue;
            fixture->SetNodeValue(keys.GetTypeId(), part.GetTypeId());
            fixture->SetNodeValue(keys.Manufacturer(), type->manufacturer);
            fixture->SetNodeValue(keys.ManufacturerId(), unsigned(part.GetManufacturerId()));
            fixture->SetNodeValue(keys.Name(), part.GetTypeName());
            fixture->SetNodeValue(keys.ProductId(), unsigned(part.GetProductId()));
            fixture->SetNodeValue(keys.ConfigId(), unsigned(part.GetConfigId()));
            fixture->SetNodeValue(keys.RevisionId(), unsigned(part.GetRevisionId()));
            inserted = true;
        }
    }
    return inserted;
}

bool FixtureInserter::InsertFixture(TreeNode::Ptr node, CompositeFixturePtr fixture) const
{
    if (!fixture)
        return false;
    HFixture const object = ObjectOf(node);
    if (!object.IsValid())
        return false;
    for (CompositeFixture::Part const& part : fixture->GetParts())
        InsertFixtureInformation(object, part.GetTypeId(), part.GetFixId());
    return !fixture->GetParts().empty();
}

bool FixtureInserter::InsertType(TreeNode::Ptr node, CompositeTypePtr type) const
{
    if (!type)
        return false;
    HFixture const object = ObjectOf(node);
    if (!object.IsValid())
        return false;
    for (CompositeType::Part const& part : type->GetParts())
        InsertTypeInformation(object, *type, part);
    return !type->GetParts().empty();
}

bool FixtureInserter::InsertType(TreeNode::Ptr node, CompositeFixturePtr fixture) const
{
    if (!fixture || fixture->GetParts().empty())
        return false;
    HFixture const object = ObjectOf(node);
    if (!object.IsValid() || !Lumadex::Database::IsSet())
        return false;
    Comm::ConstObjectRef<Lumadex::Type> const first = ShowType(fixture->GetParts().front().GetTypeId());
    qor::cstring const manufacturer = first ? ManufacturerName(first->manuUid) : qor::cstring();
    if (manufacturer.empty())
        return false;
    CompositeTypePtrList const types = CompositeTypeSelector::Get().FindByManufacturer(manufacturer);
    for (CompositeFixture::Part const& part : fixture->GetParts())
        for (CompositeTypePtr const& type : types)
            for (CompositeType::Part const& typePart : type->GetParts())
                if (typePart.GetTypeId() == unsigned(part.GetTypeId()))
                    InsertTypeInformation(object, *type, typePart);
    return false;
}

bool FixtureInserter::RemoveTypes(TreeNode::Ptr node) const
{
    HFixture const object = ObjectOf(node);
    if (!object.IsValid())
        return false;
    std::vector<qor::cstring> branches;
    {
        Os::Key const hold(object->TreeLock());
        TreeNode::Ptr const root = object->GetRootNode();
        TreeNode::Ptr const product = root ? root->Find(Schema::Product::PathNoTrailingSep()) : nullptr;
        if (!product)
            return false;
        for (auto const& [key, child] : product->GetChildren())
            if (child && IsTypeBranch(*child))
                branches.push_back(child->GetAbsolutePath());
    }
    for (qor::cstring const& branch : branches)
        object->RemoveNode(branch);
    return false;
}

} // namespace GearBox
