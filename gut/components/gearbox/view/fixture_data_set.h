#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/tree_node.h"

#include "system/xtti/field_data_set.h"

#include <vector>

namespace GearBox {

// The table of the CITP media servers that a console shows: a row per CITP
// object of the store as of the last rebuild, thirteen read-only columns
// whose cells are read live from the row's tree. A row keeps its tree (and
// its object) alive until the next rebuild. Rows and cells are read under
// the data lock, each tree under its own lock after it.
class FixtureDataSet : public FieldDataSet {
public:
    // Column keys; each field's key is its index.
    enum Column : unsigned {
        GearBoxId = 0,
        Device = 1,
        RxId = 2,
        RxUser = 3,
        IpAddress = 4,
        Status = 5,
        ProductName = 6,
        Name = 7,
        DmxSource = 8,
        UniqueId = 9,
        AutopatchInfo = 10,
        MajorVersion = 11,
        MinorVersion = 12,
        ColumnCount = 13,
    };
    // The constant of the device column.
    static constexpr unsigned DeviceKind = 242;
    // The cell flags of a column key the set does not have.
    static constexpr std::uint16_t UnknownColumnFlags = 0x12;

    struct Row {
        TreeNode::Ptr root;
        HFixture owner;
    };

    // Its fields, then its rows.
    FixtureDataSet();
    ~FixtureDataSet() override;

    unsigned GetNumRows() const override;
    // Empty with state 0 for a row out of range; empty with the unknown
    // column's flags for a key above the last. The state index is unused.
    void GetCellValue(unsigned row, unsigned key, variant& value, unsigned state) const override;

    // Rebuilds the rows, telling no one.
    void Recalculate();
    // Rebuilds the rows and tells every listener that all cells changed.
    void OnSourceChanged();

private:
    std::vector<Row> m_rows GUT_GUARDED_BY(dataLock);
};

} // namespace GearBox
