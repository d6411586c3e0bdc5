// Reading and writing one table row of a registered class of eleven fields,
// one of them calculated, as the playback and fixture tables do for every
// visible row.

#include "xtti/DataTree.h"
#include "xtti/DataTreeIterator.h"
#include "xtti/RowBuffer.h"
#include "xtti/bench/TenFields.h"
#include "xtti/row_access.h"

#include <benchmark/benchmark.h>

namespace {

struct Table {
    Table()
    {
        xtti::initialise();
        tree.AddAvailableFields(TenCode, DataTree::keep_aggregates);
    }
    DataTree tree;
};

void BM_GetRow(benchmark::State& state)
{
    Table table;
    RowBuffer row(table.tree);
    xtti::type_reg const& type = xtti::TypeReg(TenCode);
    Ten object;
    for (auto _ : state) {
        DataTreeIterator it(table.tree);
        xtti::do_get_row(&object, it, row, type);
        benchmark::DoNotOptimize(row.cells);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRow);

void BM_SetRow(benchmark::State& state)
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
        benchmark::DoNotOptimize(object);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetRow);

} // namespace
