#include "gearbox/view/fixture_data_set.h"

#include "gearbox/model/schema.h"
#include "gearbox/model/tree_guard.h"
#include "gearbox/view/fixture_selector.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/net/address.h"
#include "system/xtti/x_classes.h"

#include <optional>

namespace GearBox {

namespace {

wchar_t const* const ColumnHeaders[FixtureDataSet::ColumnCount] = {
    L"Gearbox ID",
    L"Device",
    L"RX",
    L"RX",
    L"IP Address",
    L"Status",
    L"Product",
    L"Name",
    L"DMX Source",
    L"Unique ID",
    L"Autopatch Info",
    L"Product Major Version",
    L"Product Minor Version",
};

// The product path that each text column shows.
qor::cstring const* TextColumnPath(unsigned key)
{
    switch (key) {
    case FixtureDataSet::ProductName:
        return &Schema::Product::ProductName();
    case FixtureDataSet::Name:
        return &Schema::Product::Name();
    case FixtureDataSet::UniqueId:
        return &Schema::Product::UUID();
    case FixtureDataSet::AutopatchInfo:
        return &Schema::Product::AutoPatchInfo();
    case FixtureDataSet::MajorVersion:
        return &Schema::Product::MajorVersion();
    case FixtureDataSet::MinorVersion:
        return &Schema::Product::MinorVersion();
    default:
        return nullptr;
    }
}

// The value text at the path below the row's root; none when no node is there.
std::optional<qor::cstring> RowText(FixtureDataSet::Row const& row, qor::cstring const& path)
{
    TreeGuard const hold(row.owner);
    TreeNode::Ptr const node = row.root->Find(path);
    if (!node)
        return std::nullopt;
    return node->GetValueAsCString();
}

} // namespace

FixtureDataSet::FixtureDataSet()
{
    for (unsigned key = 0; key < ColumnCount; ++key)
        AddField(key, ColumnHeaders[key]);
    Recalculate();
}

FixtureDataSet::~FixtureDataSet()
{
    Os::Key hold(dataLock);
    m_rows.clear();
}

unsigned FixtureDataSet::GetNumRows() const
{
    Os::Key hold(dataLock);
    return static_cast<unsigned>(m_rows.size());
}

void FixtureDataSet::Recalculate()
{
    Os::Key hold(dataLock);
    m_rows.clear();
    for (TreeNode::Ptr const& root : FixtureSelector().FindFixturesByProtocol(Schema::Product::CITP()))
        m_rows.push_back({root, OwnerOf(root)});
}

void FixtureDataSet::OnSourceChanged()
{
    Recalculate();
    notifier.NotifyAllChanged();
}

void FixtureDataSet::GetCellValue(unsigned row, unsigned key, variant& value, unsigned) const
{
    value._clean();
    value.status() = cell_status();
    Os::Key hold(dataLock);
    if (row >= m_rows.size() || !m_rows[row].root)
        return;
    if (key >= ColumnCount) {
        value.status().flags = UnknownColumnFlags;
        return;
    }
    Row const& cells = m_rows[row];
    switch (key) {
    case GearBoxId: {
        TreeGuard const guard(cells.owner);
        value.Set(qor::cstring(cells.root->GetAbsolutePath()));
        return;
    }
    case Device:
        value.Set(DeviceKind);
        return;
    case RxId:
    case RxUser: {
        // The show is asked outside the tree's lock.
        std::optional<qor::cstring> const text = RowText(cells, Schema::Product::RX5KId());
        qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
        if (!text || !nodes)
            return;
        Gut::Guid const guid(*text);
        Lumadex::LogicalNodeId id(Comm::invalid_object_id);
        Lumadex::LogicalNodeRef const node = nodes->GetNode(id, guid);
        if (key == RxId)
            value.Set(id);
        else if (node)
            value.Set(node->userId);
        return;
    }
    case IpAddress:
        if (std::optional<qor::cstring> const text = RowText(cells, Schema::Product::TcpIpAddress()))
            value.Set(Lumadex::HostIP{Net::Address(text->c_str()).GetHostIp()});
        return;
    default:
        if (qor::cstring const* path = TextColumnPath(key))
            if (std::optional<qor::cstring> const text = RowText(cells, *path))
                value.Set(*text);
        return;
    }
}

} // namespace GearBox
