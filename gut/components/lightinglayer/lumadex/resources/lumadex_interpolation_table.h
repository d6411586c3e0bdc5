#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/resources/lumadex_curve.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/os/oslog.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/vector.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/glue.h"
#include "task/progress/NullProgress.h"

#include <cstdint>
#include <vector>

namespace Lumadex {

// The entries of a table, in index order.
using InterpolationTableData = qor::vector<short>;

// A curve sampled into 2^(16 - order) + 1 entries of 16 bits, the last
// standing for x = 0x10000, so that the engine interpolates between two
// neighbours instead of walking the curve: position p takes entry
// p >> order and the fraction p & mask.
class InterpolationTable : public ShowItem, public InterpolationTableData {
public:
    static constexpr xtti::type_code TypeCode = 370;
    // The shape of every table the rebuild makes.
    static constexpr unsigned int BuiltOrder = 8;
    static constexpr unsigned int BuiltEntries = 257;

    // Order 16, mask 0 and two entries: what loading starts from.
    InterpolationTable();
    InterpolationTable(InterpolationTable const&) = default;
    ~InterpolationTable() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Order, mask and entries agree with each other, for an order up to 16.
    bool HasValidShape() const;
    // And the order is that of the tables the rebuild makes.
    bool HasBuiltShape() const { return order == BuiltOrder && HasValidShape(); }

    // The curve's start, in entries' units; the effect lookup reads it signed.
    std::uint16_t tableBase = 0;
    std::uint32_t order = 16;
    std::uint32_t mask = 0;

    static xtti::member_map const member_list;

protected:
    // Unfilled: `entries` zeros.
    InterpolationTable(unsigned int order, unsigned int mask, unsigned int entries);
};

// What sets the three kinds of table apart to their rebuild.
struct TableKindInfo {
    unsigned int itemArray;
    unsigned int tableArray;
    Curve::TableKind format;
    Os::Log::Context const& (*log)();
    char const* curvesMissing;
    char const* tablesMissing;
    char const* itemsMissing;
    // "Curve not found for ID <id>" rather than "Curve for ID <id> not found".
    bool idLast;
    // The stored object as the kind's table, null when it is of another
    // class; a valid one of the kind's shape.
    InterpolationTable const* (*accept)(Comm::Object const* stored);
    bool (*isValid)(InterpolationTable const& table);
    // A new table of the kind, unfilled.
    InterpolationTable* (*make)();
};

// Samples the curve into the entries. Each segment after the first gives
// (span >> order) points from its start; the curve's end value
// follows the last, and fills every entry the points did not reach. Points
// beyond the last entry are dropped. A curve without segments changes
// nothing.
void FillInterpolationTable(InterpolationTable& table, Curve const& curve, Curve::TableFormat const& format);

// Samples the curve `curveId` into the table `tableId` of the kind's array,
// updating a valid one and storing a new one otherwise (an added one with
// `sequence`), in the session, which the caller commits; false when the
// session took nothing. Failures are logged, nothing is thrown.
bool StageInterpolationTable(TableKindInfo const& kind, unsigned int curveId, Comm::sequence_num sequence,
                             unsigned int tableId, Comm::Database& database, Comm::EditSession& session);
// The same, committed on its own.
void RebuildInterpolationTable(TableKindInfo const& kind, unsigned int curveId, Comm::sequence_num sequence,
                               unsigned int tableId, Comm::Database& database);
// The Warning of a table that was not stored.
void ReportTableNotStored(TableKindInfo const& kind, unsigned int tableId);

// Whether the kind's table array holds a valid table under the id: a table
// that failed its checks counts as missing.
bool HoldsValidTable(TableKindInfo const& kind, Comm::Array& tables, unsigned int id);

// The valid table of class T under the id, empty when there is none.
template <class T>
Comm::ConstObjectRef<T> FindValidTable(Comm::ArrayRef const& tables, unsigned int id)
{
    Comm::ConstObjectRef<T> table(tables ? tables->GetObject(id, throw_off) : Comm::ObjectRef<Comm::Object>());
    if (table && !table->IsValidTable())
        return Comm::ConstObjectRef<T>();
    return table;
}

// Rebuilds the table of every item of class Item that has no valid one;
// tables that are there stay as they are. The tables are committed
// together, so that a start waits for the store once rather than per table.
template <class Item>
void BuildInterpolationTables(TableKindInfo const& kind, Comm::Database& database)
{
    Comm::ArrayRef const items = database.GetArray(kind.itemArray);
    if (!items) {
        OS_LOG(kind.log(), Os::Log::Information, kind.itemsMissing);
        return;
    }
    Comm::ArrayRef const tables = database.GetArray(kind.tableArray);
    Comm::EditSession session(database);
    std::vector<unsigned int> staged;
    Comm::ConstIterator<Item> it(items);
    Comm::ObjectIsType<Item> const ofType;
    while (it.next(ofType, throw_off))
        if ((!tables || !HoldsValidTable(kind, *tables, it.GetId())) && it->StageTable(it.GetId(), database, session))
            staged.push_back(it.GetId());
    if (!staged.empty() && !session.Commit(throw_off, Task::NullProgress))
        for (unsigned int id : staged)
            ReportTableNotStored(kind, id);
}

// Logs, at Error, a table read from a file or a peer whose shape its
// lookups cannot use; the table then counts as missing.
void ReportDroppedTable(InterpolationTable const& table, Os::Log::Context const& log);

// The stored forms of a table class T, the class's own, with the check of
// what was read.
template <class T, Os::Log::Context const& (*Log)()>
void LoadCheckedTable(qor::istream& s, void* p, xtti::type_reg const& reg)
{
    xtti::load_class(s, p, reg);
    if (s.igood() && !static_cast<T const*>(p)->IsValidTable())
        ReportDroppedTable(*static_cast<T const*>(p), Log());
}

template <class T, Os::Log::Context const& (*Log)()>
void LoadCheckedTableText(qor::file_istream& s, void* p, xtti::type_reg const& reg)
{
    xtti::load_class_text(s, p, reg);
    if (s.igood() && !static_cast<T const*>(p)->IsValidTable())
        ReportDroppedTable(*static_cast<T const*>(p), Log());
}

// Keeps the unit and its registrations linked.
void InterpolTableLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::InterpolationTable);
