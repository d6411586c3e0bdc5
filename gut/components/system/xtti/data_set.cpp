/*
 * Supplies the default behaviour of a table model, for concrete sets to override. An edit runs
 * through SetCellValues, which bounds each range with Normalize, offers every cell to SetCellValue
 * and then reports through the notifier. The defaults describe a set with one state, an unknown
 * number of rows, no pending edits and no aggregate rows. The value 0xFFFFFFFF means an open bound
 * in a range and an unknown size as a row count.
 */
#include "system/xtti/data_set.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"

#include <unordered_set>

xtti::typedef_reg DataSetState_reg(995, 22);

namespace {

constexpr std::uint32_t unbounded = CellRange::unbounded;

// The default description of a state; the language library supplies it.
constexpr unsigned state_description_text = 605;

} // namespace

std::unique_ptr<DataListener::ExtraInfo> DataSet::EditsInfo::MapUpClone(DataAdapter const*) const
{
    return std::make_unique<EditsInfo>(hasEdits);
}

DataSet::DataSet(QObject* parent) : QObject(parent) {}

DataSet::~DataSet() = default;

unsigned DataSet::GetNumStates() const
{
    return 1;
}

bool DataSet::GetStateDescription(unsigned, qor::text_base<wchar_t>& text) const
{
    // The string table may be absent or have fewer than 606 entries. The text then stays as it
    // was, and the answer is still true.
    wchar_t const* const description =
        _string_table && state_description_text < _string_table_size ? _string_table[state_description_text] : nullptr;
    if (description)
        text << description;
    return true;
}

unsigned DataSet::GetNumRows() const
{
    return unbounded;
}

CellRange DataSet::Normalize(CellRange const& range)
{
    CellRange result = range;
    if (result.firstRow == unbounded)
        result.firstRow = 0;
    // Ten rows give 9 and an unknown count gives 0xFFFFFFFE. Zero rows wrap round to 0xFFFFFFFF,
    // the open bound again, by which SetCellValues recognises that there is nothing to write.
    if (result.lastRow == unbounded)
        result.lastRow = GetNumRows() - 1;
    if (result.firstField == unbounded)
        result.firstField = 0;
    if (result.lastField == unbounded)
        result.lastField = GetNumFields() - 1;
    return result;
}

void DataSet::GetBulkBegin() const {}

void DataSet::GetBulkEnd() const {}

CellRanges DataSet::GetValidFields(CellRanges const& ranges) const
{
    CellRanges result;
    std::unordered_set<unsigned> found;
    for (CellRange const& range : ranges) {
        // Open row bounds are not expanded here, so a caller that wants the whole table searched
        // passes real ones, as allCells returns.
        if (range.firstRow == unbounded || range.lastRow == unbounded)
            continue;
        std::uint64_t firstField = range.firstField;
        std::uint64_t lastField = range.lastField;
        if (firstField == unbounded || lastField == unbounded) {
            unsigned const fields = GetNumFields();
            // Without this, fields - 1 would wrap for a set that has no fields.
            if (fields == 0)
                continue;
            firstField = 0;
            lastField = fields - 1;
        }
        // 64-bit counters: a last bound of 0xFFFFFFFE must not wrap.
        for (std::uint64_t field = firstField; field <= lastField; ++field) {
            // The set of found fields spans all the ranges, which spares a second scan of a field
            // already known to hold a value.
            if (found.contains(static_cast<unsigned>(field)))
                continue;
            for (std::uint64_t row = range.firstRow; row <= range.lastRow; ++row) {
                // A new variant for each cell: GetCellValue may leave it untouched, and a reused
                // one would still hold the previous cell's value.
                variant value;
                GetCellValue(static_cast<unsigned>(row), static_cast<unsigned>(field), value, 0);
                if (!value.empty()) {
                    found.insert(static_cast<unsigned>(field));
                    result.push_back(CellRange(unbounded, static_cast<std::uint32_t>(field), unbounded,
                                               static_cast<std::uint32_t>(field)));
                    break;
                }
            }
        }
    }
    return result;
}

void DataSet::SetCellValues(VisualOp const& op)
{
    CellRanges changed;
    for (VisualOp::Entry const& entry : op.entries) {
        // Unbounded bounds become the real counts first, so a whole-column
        // edit writes the set's rows rather than 2^32 of them (a set that
        // keeps the default row count claims that many).
        CellRange const range = Normalize(entry.range);
        // Still unbounded: the set has no rows or no fields to write.
        if (range.lastRow == unbounded || range.lastField == unbounded)
            continue;
        for (std::uint64_t row = range.firstRow; row <= range.lastRow; ++row)
            for (std::uint64_t field = range.firstField; field <= range.lastField; ++field)
                if (SetCellValue(static_cast<unsigned>(row), static_cast<unsigned>(field), entry.value, op.operation))
                    changed.merge(CellRange::cell(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(field)));
    }
    if (!changed.empty())
        notifier.NotifyCellsChanged(changed);
    // Asked after the writes, and sent even when no cell took its value. The object lives on the
    // stack, so listeners may use it only during the call.
    EditsInfo const info(HasEdits());
    notifier.NotifyExtraChanged(&info);
}

bool DataSet::HasEdits() const
{
    return false;
}

bool DataSet::AreEditsValid() const
{
    return true;
}

bool DataSet::CommitEdits()
{
    return false;
}

void DataSet::CancelEdits() {}

bool DataSet::GetIsAggregateRow(unsigned) const
{
    return false;
}

std::vector<unsigned> DataSet::GetAggregateRows() const
{
    return {};
}

bool DataSet::SetCellValue(unsigned, unsigned, variant const&, int)
{
    // Accepts without storing. A set that can refuse a value has to override this and return
    // false, or SetCellValues reports the cell as changed.
    return true;
}

CellRanges DataSet::allCells() const
{
    CellRanges result;
    unsigned const rows = GetNumRows();
    unsigned const fields = GetNumFields();
    // Both counts are tested because a zero would wrap in the subtraction. Four rows and three
    // fields give the range from (0, 0) to (3, 2).
    if (rows != 0 && fields != 0)
        result.push_back(CellRange(0, 0, rows - 1, fields - 1));
    return result;
}
