/*
 * Samples curves into tables of shorts and stores the tables in the database. Staging looks up the
 * curve and any stored table, fills a copy or a new table and puts it into the caller's session;
 * rebuilding wraps that in a session of its own and commits it. What differs between kinds of
 * table, such as arrays, value format, checks and messages, comes from the kind's description.
 * Filling relies on the table's order and size being set beforehand.
 */
#include "lightinglayer/lumadex/resources/lumadex_interpolation_table.h"

#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/containers.h"
#include "task/progress/NullProgress.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace Lumadex {

// Two entries fit order 16, but mask 0 does not, so a default table fails HasValidShape until real
// values replace these.
InterpolationTable::InterpolationTable() : InterpolationTable(16, 0, 2) {}

InterpolationTable::InterpolationTable(unsigned int order_, unsigned int mask_, unsigned int entries)
    : order(order_), mask(mask_)
{
    resize_capacity(entries, 0, entries, false);
}

// Order is tested first, which keeps 16 - order from wrapping and both shifts in range. Order 8,
// for instance, needs mask 255 and 257 entries.
bool InterpolationTable::HasValidShape() const
{
    return order <= 16 && mask == (1u << order) - 1 && size() == (1u << (16 - order)) + 1;
}

// Samples the segments from left to right into the existing entries and never resizes the table.
// With no segments, no entries or an order above 16 it returns with the table unchanged.
void FillInterpolationTable(InterpolationTable& table, Curve const& curve, Curve::TableFormat const& format)
{
    CurveSegList const& segments = curve.curveSegList;
    unsigned int const size = table.size();
    if (segments.empty() || size == 0 || table.order > 16)
        return;
    // The clamp must precede the narrowing: an effect's 65536 halved is 32768, one more than a
    // short can hold.
    auto const entry = [&format](std::int32_t y) {
        return static_cast<short>(std::clamp(y, format.minValue, format.maxValue) >> format.shift);
    };
    // Entry i stands for x = i << order.
    unsigned int const step = table.order;
    auto it = segments.begin();
    // The first segment serves as the starting point and is not sampled itself.
    std::int32_t startX = it->GetEndPoint().x.data;
    table.tableBase = static_cast<std::uint16_t>(it->GetEndPoint().y.data >> format.shift);
    unsigned int j = 0;
    for (++it; it != segments.end() && j < size; ++it) {
        // The difference is taken in 64 bits so that it cannot overflow. The shift drops a
        // remainder: at order 8 a span of 3640 gives 14 points, not 14.2.
        std::int32_t const endX = it->GetEndPoint().x.data;
        // A span that runs backwards gives no points.
        std::int64_t const points = std::max<std::int64_t>(0, (std::int64_t{endX} - startX) >> step);
        // The count is capped because begin takes an int; the iterator is freed at the end of each
        // span.
        std::unique_ptr<CurveSeg::PointIterator> const point =
            it->begin(static_cast<int>(std::min<std::int64_t>(points, std::numeric_limits<int>::max())));
        // Either limit may end the loop, so a curve with more points than the table has entries
        // cannot write past its end.
        for (; *point && j < size; ++*point)
            table[j++] = entry(**point);
        startX = endX;
    }
    // The end value takes the last entry, or the one after the last point,
    // and every entry after it.
    short const last = entry(segments.back().GetEndPoint().y.data);
    // With 256 points in 257 entries the end value goes to entry 256. If the points already fill
    // the table, it replaces the last of them.
    std::fill(table.begin() + std::min(j, size - 1), table.end(), last);
}

// True means the session took the table, not that it is stored; that needs the caller's commit.
// Each way of failing is logged here, so callers need not report it again.
bool StageInterpolationTable(TableKindInfo const& kind, unsigned int curveId, Comm::sequence_num sequence,
                             unsigned int tableId, Comm::Database& database, Comm::EditSession& session)
{
    Os::Log::Context const& log = kind.log();
    if (curveId == Comm::invalid_object_id) {
        OS_LOG(log, Os::Log::Debug, "Curve ID not initialized");
        return false;
    }
    Comm::ArrayRef const curves = database.GetArray(Curve::ArrayId);
    if (!curves) {
        OS_LOG(log, Os::Log::Information, kind.curvesMissing);
        return false;
    }
    Comm::ArrayRef const tables = database.GetArray(kind.tableArray);
    if (!tables) {
        OS_LOG(log, Os::Log::Information, kind.tablesMissing);
        return false;
    }
    Comm::ConstObjectRef<Curve> const curve(curves->GetObject(curveId, throw_off));
    if (!curve) {
        if (kind.idLast)
            OS_LOG(log, Os::Log::Information, "Curve not found for ID " << curveId);
        else
            OS_LOG(log, Os::Log::Information, "Curve for ID " << curveId << " not found");
        return false;
    }
    Curve::TableFormat const& format = Curve::tableFormatData[kind.format];
    Comm::ObjectRef<Comm::Object> const stored = tables->GetObject(tableId, throw_off);
    // Null when nothing is stored under the id or when the object is not of the kind's class.
    InterpolationTable const* existing = kind.accept(stored.GetObject());
    bool staged;
    if (existing) {
        // A copy of its own: readers that hold the stored table keep it whole.
        Comm::ObjectRef<InterpolationTable> table(stored.GetObject());
        // One that failed its checks takes the shape of a new one.
        if (!kind.isValid(*existing)) {
            std::unique_ptr<InterpolationTable> const fresh(kind.make());
            // This assignment covers the entries alone, so order and mask have to be copied
            // separately for the three to agree.
            static_cast<InterpolationTableData&>(*table) = *fresh;
            table->order = fresh->order;
            table->mask = fresh->mask;
        }
        FillInterpolationTable(*table, *curve, format);
        staged =
            session.UpdateObject(kind.tableArray, tableId, Comm::ObjectRef<Comm::Object>(table.GetObject()), throw_off);
    } else {
        InterpolationTable* const table = kind.make();
        // Takes hold of the new table before it is filled; the plain pointer is used just for the
        // filling.
        Comm::ObjectRef<Comm::Object> const made(table);
        FillInterpolationTable(*table, *curve, format);
        Comm::object_reference at{tableId, sequence};
        staged = session.AddObject(kind.tableArray, at, made, throw_off);
    }
    if (!staged)
        ReportTableNotStored(kind, tableId);
    return staged;
}

// The commit is tried only if staging succeeded, so a failure is reported once, by whichever step
// it happened in.
void RebuildInterpolationTable(TableKindInfo const& kind, unsigned int curveId, Comm::sequence_num sequence,
                               unsigned int tableId, Comm::Database& database)
{
    Comm::EditSession session(database);
    if (StageInterpolationTable(kind, curveId, sequence, tableId, database, session) &&
        !session.Commit(throw_off, Task::NullProgress))
        ReportTableNotStored(kind, tableId);
}

void ReportTableNotStored(TableKindInfo const& kind, unsigned int tableId)
{
    OS_LOG(kind.log(), Os::Log::Warning, "Table " << tableId << " not stored");
}

// Applies the same two tests as staging: false covers a missing object, one of another class and
// one of the wrong shape.
bool HoldsValidTable(TableKindInfo const& kind, Comm::Array& tables, unsigned int id)
{
    Comm::ObjectRef<Comm::Object> const stored = tables.GetObject(id, throw_off);
    InterpolationTable const* table = kind.accept(stored.GetObject());
    return table && kind.isValid(*table);
}

void ReportDroppedTable(InterpolationTable const& table, Os::Log::Context const& log)
{
    OS_LOG(log, Os::Log::Error,
           "Table of order " << table.order << ", mask " << table.mask << " and " << table.size()
                             << " entries dropped");
}

void InterpolTableLinkControl() {}

// Order, mask and entries are stored as separate members, so loaded data can disagree with itself,
// which is what the shape check looks for.
xtti::member_map const InterpolationTable::member_list =
    XTTI_MEMBERS(InterpolationTable, XTTI_MEMBER(tableBase, 20, 389), XTTI_MEMBER(order, 22, 390),
                 XTTI_MEMBER(mask, 22, 391), XTTI_BASE(InterpolationTableData, 369, 392, L"InterpolationTableData"),
                 XTTI_BASE(ShowItem, ShowItem::TypeCode, 393, L"ShowItem"));

} // namespace Lumadex

// The entries are stored as the vector of shorts they are.
xtti::typedef_reg InterpolationTableData_typedef_reg(369, 368);
XTTI_CLASS(InterpolationTable, Lumadex::InterpolationTable, 370, "InterpolationTable",
           Lumadex::InterpolationTable::member_list, heap);
