#pragma once

// A data set that shows another one, its source, through a mapping of cell
// ranges. Questions and edits go down to the source; the source's change
// notifications come back up, mapped, to the adapter's own listeners. The
// base adapter maps one to one; a subclass that maps rows or fields
// overrides mapUp and mapDown together with the cell operations.

#include "system/xtti/data_listener_relay.h"
#include "system/xtti/data_set.h"

class DataAdapter : public DataSet {
    Q_OBJECT

public:
    explicit DataAdapter(QObject* parent = nullptr);
    // The relay leaves the source first, then the source is released; the
    // adapter's own listeners are not told.
    ~DataAdapter() override;

    unsigned GetNumFields() const override;
    bool GetFieldText(unsigned field, qor::text_base<wchar_t>& text, unsigned which) const override;
    bool FieldIdxToColKey(unsigned field, unsigned& key) const override;
    bool ColKeyToFieldIdx(unsigned key, unsigned& field) const override;
    unsigned GetNumStates() const override;
    bool GetStateDescription(unsigned state, qor::text_base<wchar_t>& text) const override;
    unsigned GetNumRows() const override;
    void GetBulkBegin() const override;
    void GetBulkEnd() const override;
    void GetCellValue(unsigned row, unsigned field, variant& value, unsigned context) const override;
    CellRanges GetValidFields(CellRanges const& ranges) const override;
    // Maps each entry's range down and hands the edit to the source.
    void SetCellValues(VisualOp const& op) override;
    bool HasEdits() const override;
    bool AreEditsValid() const override;
    bool CommitEdits() override;
    void CancelEdits() override;
    bool GetIsAggregateRow(unsigned row) const override;
    std::vector<unsigned> GetAggregateRows() const override;

    virtual DataSet* GetSourceDataSet();
    virtual DataSet const* GetSourceDataSet() const;
    // Null removes the source. Tells the adapter's listeners that everything
    // may have changed, even when the source stays the same.
    virtual void SetSourceDataSet(DataSet* set);
    // From the source's coordinates to the adapter's, and back.
    virtual CellRanges mapUp(CellRanges const& ranges) const;
    virtual CellRanges mapDown(CellRanges const& ranges) const;

    // The source's notifications, through the relay.
    virtual void onCellsChanged(CellRanges const& ranges);
    virtual void onExtraChanged(DataListener::ExtraInfo const* info);
    virtual void onAllChanged();
    virtual void onDeleted();

private:
    // Declared before the relay, so that the relay goes first.
    qor::counted_ref<DataSet> source;
    DataListenerRelay<DataAdapter> relay;
};
