// Reading and writing one table row of a registered class of eleven fields,
// one of them calculated, as the playback and fixture tables do for every
// visible row. The reference is the same row written by hand: a cell per
// field as a std::variant of the member types, filled and read back with
// the types known at compile time.

#include "system/xtti/bench/TenFields.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_access.h"
#include "system/xtti/row_buffer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <variant>

namespace {

struct Table {
    Table()
    {
        xtti::initialise();
        tree.AddAvailableFields(TenCode, DataTree::keep_aggregates);
    }
    DataTree tree;
};

void GetRow(benchmark::State& state)
{
    Table table;
    RowBuffer row(table.tree);
    xtti::type_reg const& type = xtti::TypeReg(TenCode);
    Ten object;
    for (auto _ : state) {
        DataTreeIterator it(table.tree);
        xtti::do_get_row(&object, it, row, type);
        benchmark::DoNotOptimize(row.cells);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void SetRow(benchmark::State& state)
{
    Table table;
    RowBuffer row(table.tree);
    xtti::type_reg const& type = xtti::TypeReg(TenCode);
    Ten object;
    DataTreeIterator fill(table.tree);
    xtti::do_get_row(&object, fill, row, type);
    for (auto _ : state) {
        DataTreeIterator it(table.tree);
        xtti::do_set_row(&object, it, row, type);
        benchmark::DoNotOptimize(&object);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The hand-written row: the cell status the generic row clears is kept too.
using Cell = std::variant<std::monostate, int, unsigned, short, unsigned short, bool, double, float>;
struct HandCell {
    Cell value;
    cell_status status;
};
using HandRow = std::array<HandCell, 11>;

template <class T>
void Put(HandCell& cell, T value)
{
    cell.value = value;
    cell.status = cell_status();
}

template <class T>
void Take(HandCell const& cell, T& member)
{
    if (T const* v = std::get_if<T>(&cell.value))
        member = *v;
}

void HandGet(Ten const& o, HandRow& row)
{
    Put(row[0], o.a);
    Put(row[1], o.b);
    Put(row[2], o.c);
    Put(row[3], o.d);
    Put(row[4], o.e);
    Put(row[5], o.f);
    Put(row[6], o.g);
    Put(row[7], o.h);
    Put(row[8], o.i);
    Put(row[9], o.j);
    Put(row[10], o.a * 2);
}

void HandSet(Ten& o, HandRow const& row)
{
    Take(row[0], o.a);
    Take(row[1], o.b);
    Take(row[2], o.c);
    Take(row[3], o.d);
    Take(row[4], o.e);
    Take(row[5], o.f);
    Take(row[6], o.g);
    Take(row[7], o.h);
    Take(row[8], o.i);
    Take(row[9], o.j);
    if (int const* v = std::get_if<int>(&row[10].value))
        o.a = *v / 2;
}

void HandGetRow(benchmark::State& state)
{
    HandRow row{};
    Ten object;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&object);
        HandGet(object, row);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void HandSetRow(benchmark::State& state)
{
    HandRow row{};
    Ten object;
    HandGet(object, row);
    for (auto _ : state) {
        benchmark::DoNotOptimize(row.data());
        HandSet(object, row);
        benchmark::DoNotOptimize(&object);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(GetRow)->Name("GetRow/gut");
BENCHMARK(HandGetRow)->Name("GetRow/reference");
BENCHMARK(SetRow)->Name("SetRow/gut");
BENCHMARK(HandSetRow)->Name("SetRow/reference");
