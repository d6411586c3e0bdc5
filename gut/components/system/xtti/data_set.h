#pragma once

// The table model behind the spreadsheet-like views: rows of variant cells
// under a fixed list of fields. Data sets are shared (counted_ref<DataSet>)
// and tell their viewers about changes through their notifier.

#include "system/os/oscriticalsection.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/cell_range.h"
#include "system/xtti/data_notifier.h"
#include "system/xtti/variant.h"

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <vector>

// The states of a data set, numbered from 0; registered as an alias of
// "unsigned int".
using DataSetState = unsigned int;

// An edit of many cells: each entry gives every cell of its range a value.
struct VisualOp {
    struct Entry {
        CellRange range;
        variant value;
    };
    std::vector<Entry> entries;
    // Passed unchanged to every SetCellValue the edit causes.
    std::int32_t operation = 0;
};

class DataSet : public QObject, public qor::counter {
    Q_OBJECT

public:
    // Whether the set holds edits not yet committed; the same through any adapter.
    class EditsInfo : public DataListener::ExtraInfo {
    public:
        explicit EditsInfo(bool has_edits) : hasEdits(has_edits) {}
        std::unique_ptr<DataListener::ExtraInfo> MapUpClone(DataAdapter const* adapter) const override;

        bool hasEdits;
    };

    explicit DataSet(QObject* parent = nullptr);
    // Drops the listener registrations without calling any listener.
    ~DataSet() override;

    // Fields are numbered from 0; column keys are the concrete set's own names for them.
    virtual unsigned GetNumFields() const = 0;
    // Name `which` of the field, 0 the main one.
    virtual bool GetFieldText(unsigned field, qor::text_base<wchar_t>& text, unsigned which) const = 0;
    virtual bool FieldIdxToColKey(unsigned field, unsigned& key) const = 0;
    virtual bool ColKeyToFieldIdx(unsigned key, unsigned& field) const = 0;
    virtual unsigned GetNumStates() const;
    virtual bool GetStateDescription(unsigned state, qor::text_base<wchar_t>& text) const;
    // 0xFFFFFFFF when the set does not know its size.
    virtual unsigned GetNumRows() const;
    // The range with each unbounded bound replaced by the real first or last
    // row or field; the counts are asked only where needed.
    virtual CellRange Normalize(CellRange const& range);
    // Hold dataLock across a series of GetCellValue calls.
    virtual void GetBulkBegin() const;
    virtual void GetBulkEnd() const;
    // Leaves `value` empty for a cell without a value.
    virtual void GetCellValue(unsigned row, unsigned field, variant& value, unsigned context) const = 0;
    // Whole-column ranges of the fields holding a value in at least one of
    // the given cells, each field once, in the order found.
    virtual CellRanges GetValidFields(CellRanges const& ranges) const;
    // Writes every cell of the edit, then reports the cells that took their
    // value and the edit state.
    virtual void SetCellValues(VisualOp const& op);
    virtual bool HasEdits() const;
    virtual bool AreEditsValid() const;
    virtual bool CommitEdits();
    virtual void CancelEdits();
    virtual bool GetIsAggregateRow(unsigned row) const;
    virtual std::vector<unsigned> GetAggregateRows() const;
    // True when the cell took the value.
    virtual bool SetCellValue(unsigned row, unsigned field, variant const& value, int operation);

    // The whole table as one range; empty without rows or without fields.
    CellRanges allCells() const;

    // Guards a concrete set's rows and fields.
    Os::CriticalSection dataLock;
    DataNotifier notifier;

Q_SIGNALS:
    // For Qt observers; the operations here notify through `notifier` instead.
    void allChanged();
    void cellsChanged(CellRanges const& ranges);
};

Q_DECLARE_METATYPE(CellRanges)
