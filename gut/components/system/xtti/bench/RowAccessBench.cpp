// Reading and writing one table row of a registered class of ten fields, one
// of them calculated, as the playback and fixture tables do for every
// visible row.

#include "xtti/DataTree.h"
#include "xtti/DataTreeIterator.h"
#include "xtti/RowBuffer.h"
#include "xtti/builtin.h"
#include "xtti/glue.h"
#include "xtti/row_access.h"

#include <benchmark/benchmark.h>

namespace {

constexpr xtti::type_code RowCode = 60501;
constexpr unsigned Doubled = 99;

struct Row {
    int a = 1;
    unsigned int b = 2;
    short c = 3;
    unsigned short d = 4;
    bool e = true;
    double f = 6.5;
    float g = 7.25f;
    int h = -8;
    unsigned int i = 9;

    static xtti::member_map const member_list;
};

void DoubledGet(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    row.cells[it.fieldIndex] = static_cast<Row const*>(object)->a * 2;
}

void DoubledSet(void* object, DataTreeIterator& it, RowBuffer const& row)
{
    if (int const* v = row.cells[it.fieldIndex].get<int>())
        static_cast<Row*>(object)->a = *v / 2;
}

xtti::calculated_member const calculated[] = {{Doubled, &DoubledGet, &DoubledSet}, {0, nullptr, nullptr}};

} // namespace

xtti::member_map const Row::member_list = XTTI_MEMBERS_EX(Row, calculated, nullptr, XTTI_MEMBER(a, 21, 1),
    XTTI_MEMBER(b, 22, 2), XTTI_MEMBER(c, 19, 3), XTTI_MEMBER(d, 20, 4), XTTI_MEMBER(e, 18, 5),
    XTTI_MEMBER(f, 1650, 6), XTTI_MEMBER(g, 25, 7), XTTI_MEMBER(h, 21, 8), XTTI_MEMBER(i, 22, 9));
XTTI_CLASS(Row, Row, RowCode, "Row", Row::member_list, lifecycle);

namespace {

struct Table {
    Table()
    {
        xtti::initialise();
        tree.AddAvailableFields(RowCode, DataTree::keep_aggregates);
    }
    DataTree tree;
};

void BM_GetRow(benchmark::State& state)
{
    Table table;
    RowBuffer row(table.tree);
    xtti::type_reg const& type = xtti::TypeReg(RowCode);
    Row object;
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
    xtti::type_reg const& type = xtti::TypeReg(RowCode);
    Row object;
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
