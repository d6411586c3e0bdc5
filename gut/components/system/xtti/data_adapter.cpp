/*
 * Presents another data set as its own, forwarding queries and edits to a held source and passing
 * the source's change notifications up to its own listeners. Cell ranges go through mapDown on the
 * way in and mapUp on the way out, while single row, field and key numbers pass unchanged. Without
 * a source the adapter acts as an empty table: counts are 0, lookups fail and edits do nothing.
 * SetSourceDataSet keeps the counted reference and the relay's registration in step.
 */
#include "system/xtti/data_adapter.h"

DataAdapter::DataAdapter(QObject* parent) : DataSet(parent), relay(this) {}

DataAdapter::~DataAdapter() = default;

unsigned DataAdapter::GetNumFields() const
{
    return source ? source->GetNumFields() : 0;
}

bool DataAdapter::GetFieldText(unsigned field, qor::text_base<wchar_t>& text, unsigned which) const
{
    return source && source->GetFieldText(field, text, which);
}

bool DataAdapter::FieldIdxToColKey(unsigned field, unsigned& key) const
{
    return source && source->FieldIdxToColKey(field, key);
}

bool DataAdapter::ColKeyToFieldIdx(unsigned key, unsigned& field) const
{
    return source && source->ColKeyToFieldIdx(key, field);
}

unsigned DataAdapter::GetNumStates() const
{
    return source ? source->GetNumStates() : 0;
}

bool DataAdapter::GetStateDescription(unsigned state, qor::text_base<wchar_t>& text) const
{
    return source && source->GetStateDescription(state, text);
}

unsigned DataAdapter::GetNumRows() const
{
    return source ? source->GetNumRows() : 0;
}

void DataAdapter::GetBulkBegin() const
{
    if (source)
        source->GetBulkBegin();
}

void DataAdapter::GetBulkEnd() const
{
    if (source)
        source->GetBulkEnd();
}

void DataAdapter::GetCellValue(unsigned row, unsigned field, variant& value, unsigned context) const
{
    if (source)
        source->GetCellValue(row, field, value, context);
}

CellRanges DataAdapter::GetValidFields(CellRanges const& ranges) const
{
    if (!source)
        return {};
    return mapUp(source->GetValidFields(mapDown(ranges)));
}

// An edit whose entries all map to nothing is not handed down, so it brings no notification
// either, not even the one about the edit state.
void DataAdapter::SetCellValues(VisualOp const& op)
{
    VisualOp mapped;
    mapped.operation = op.operation;
    // A mapDown that splits a range turns one entry into several with the same value; one that
    // returns nothing drops the entry.
    for (VisualOp::Entry const& entry : op.entries)
        for (CellRange const& range : mapDown(CellRanges{entry.range}))
            mapped.entries.push_back({range, entry.value});
    // The source notifies its listeners, the relay among them, which brings
    // the changes back up to this adapter's listeners.
    if (!mapped.entries.empty() && source)
        source->SetCellValues(mapped);
}

bool DataAdapter::HasEdits() const
{
    return source && source->HasEdits();
}

bool DataAdapter::AreEditsValid() const
{
    // Without a source there are no edits that could be invalid, hence true where the other
    // queries answer false.
    return !source || source->AreEditsValid();
}

bool DataAdapter::CommitEdits()
{
    return source && source->CommitEdits();
}

void DataAdapter::CancelEdits()
{
    if (source)
        source->CancelEdits();
}

bool DataAdapter::GetIsAggregateRow(unsigned row) const
{
    return source && source->GetIsAggregateRow(row);
}

std::vector<unsigned> DataAdapter::GetAggregateRows() const
{
    return source ? source->GetAggregateRows() : std::vector<unsigned>();
}

DataSet* DataAdapter::GetSourceDataSet()
{
    return source.get();
}

DataSet const* DataAdapter::GetSourceDataSet() const
{
    return source.get();
}

void DataAdapter::SetSourceDataSet(DataSet* set)
{
    // Each reference takes the new set before it lets the old one go, and
    // the relay holds the old set while it leaves its notifier.
    source = set;
    if (relay.source)
        relay.source->notifier.RemoveListener(&relay);
    relay.source = set;
    if (set)
        set->notifier.AddListener(&relay);
    // Changing sources makes neither set notify, so the adapter has to report it itself.
    onAllChanged();
}

CellRanges DataAdapter::mapUp(CellRanges const& ranges) const
{
    return ranges;
}

CellRanges DataAdapter::mapDown(CellRanges const& ranges) const
{
    return ranges;
}

void DataAdapter::onCellsChanged(CellRanges const& ranges)
{
    CellRanges const mapped = mapUp(ranges);
    if (!mapped.empty())
        notifier.NotifyCellsChanged(mapped);
}

void DataAdapter::onExtraChanged(DataListener::ExtraInfo const* info)
{
    // The clone dies at the end of this call, so a listener may not keep the pointer. Null
    // information is passed on as null.
    std::unique_ptr<DataListener::ExtraInfo> const mapped = info ? info->MapUpClone(this) : nullptr;
    notifier.NotifyExtraChanged(mapped.get());
}

void DataAdapter::onAllChanged()
{
    notifier.NotifyAllChanged();
}

void DataAdapter::onDeleted()
{
    // The source stays held. Replacing it from here would change its notifier's list during the
    // walk that led to this call.
    notifier.NotifyDeleted();
}
