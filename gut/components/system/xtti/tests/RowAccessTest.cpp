#include "system/xtti/row_access.h"

#include "system/xtti/builtin.h"
#include "system/xtti/tests/DataTreeTestTypes.h"
#include "testsupport/system/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace trees_test;

namespace {

constexpr unsigned rowNoIndex = DataElement::no_index;
constexpr std::uint16_t read_only = 0x10;

Outer SampleOuter()
{
    Outer o;
    o.id = 21;
    o.inner = Inner{3, 4};
    o.single = Single{1, 2};
    o.list.push_back(Inner{5, 6});
    o.list.push_back(Inner{7, 8});
    o.baseValue = 9;
    return o;
}

InnerList ThreeElements()
{
    InnerList list;
    list.push_back(Inner{1, 10});
    list.push_back(Inner{2, 20});
    list.push_back(Inner{3, 30});
    return list;
}

// Cells holding a stale value and status, so that every write shows.
void Stale(RowBuffer& row)
{
    for (unsigned i = 0; i < row.size(); ++i) {
        row.cells[i] = 99;
        row.cells[i].m_status = cell_status{3, 0x200};
    }
}

template <class T>
T Value(variant const& cell)
{
    T const* v = cell.get<T>();
    EXPECT_NE(nullptr, v);
    return v ? *v : T();
}

void Get(void const* object, xtti::type_code code, DataTree const& tree, RowBuffer& row)
{
    DataTreeIterator it(tree);
    xtti::do_get_row(object, it, row, xtti::TypeReg(code));
    EXPECT_TRUE(it.done);
}

void SetBack(void* object, xtti::type_code code, DataTree const& tree, RowBuffer const& row)
{
    DataTreeIterator it(tree);
    xtti::do_set_row(object, it, row, xtti::TypeReg(code));
    EXPECT_TRUE(it.done);
}

} // namespace

TEST(RowAccessTest, GetRowCopiesMembersAndCalculatedFields)
{
    Outer const o = SampleOuter();
    DataTree tree;
    tree.AddAvailableFields(OuterCode, DataTree::keep_aggregates);
    RowBuffer row(tree);
    ASSERT_EQ(8u, row.size());
    Stale(row);
    Get(&o, OuterCode, tree, row);

    EXPECT_EQ(21, Value<int>(row.cells[0]));
    EXPECT_EQ(3, Value<int>(row.cells[1]));
    EXPECT_EQ(4u, Value<unsigned>(row.cells[2]));
    EXPECT_EQ(7, Value<int>(row.cells[3]));
    EXPECT_EQ(2, Value<Single>(row.cells[4]).y);
    EXPECT_EQ(2u, Value<InnerList>(row.cells[5]).size());
    EXPECT_EQ(9, Value<int>(row.cells[6]));
    EXPECT_EQ(42, Value<int>(row.cells[7]));
    // The status is cleared; a calculated field without a set function is read only.
    for (unsigned i = 0; i < row.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i == 3 ? read_only : 0, row.cells[i].status().flags);
        EXPECT_EQ(0, row.cells[i].status().code);
    }

    // A caller that has started the iterator on the first node.
    DataTreeIterator started(tree);
    started.next();
    RowBuffer again(tree);
    xtti::do_get_row(&o, started, again, xtti::TypeReg(OuterCode));
    EXPECT_EQ(21, Value<int>(again.cells[0]));
}

// Reading the same tree again assigns into the values the cells hold, so a
// refreshed row keeps its storage, and clears their status.
TEST(RowAccessTest, RefreshingARowReusesItsCells)
{
    Outer o = SampleOuter();
    DataTree tree;
    tree.AddAvailableFields(OuterCode, DataTree::keep_aggregates);
    RowBuffer row(tree);
    Get(&o, OuterCode, tree, row);
    void const* single = row.cells[4].value();
    void const* list = row.cells[5].value();
    row.cells[4].m_status = cell_status{3, 0x200};

    o.single = Single{5, 6};
    o.list.push_back(Inner{9, 10});
    Get(&o, OuterCode, tree, row);
    EXPECT_EQ(single, row.cells[4].value());
    EXPECT_EQ(list, row.cells[5].value());
    EXPECT_EQ(6, Value<Single>(row.cells[4]).y);
    EXPECT_EQ(3u, Value<InnerList>(row.cells[5]).size());
    EXPECT_EQ(0, row.cells[4].status().code);
    EXPECT_EQ(0, row.cells[4].status().flags);
}

TEST(RowAccessTest, SetRowWritesBackOnlyCellsOfTheMemberType)
{
    Outer o = SampleOuter();
    DataTree tree;
    tree.AddAvailableFields(OuterCode, DataTree::keep_aggregates);
    RowBuffer row(tree);
    Get(&o, OuterCode, tree, row);

    row.cells[1] = 30;
    row.cells[2] = 41;   // int for an unsigned member: left as it was
    row.cells[3] = 1000; // read only: no set function
    row.cells[4] = Single{5, 6};
    row.cells[5]._clean(); // empty: left as it was
    row.cells[6] = 90u;    // unsigned for an int member: left as it was
    row.cells[7] = 100;    // calculated: id = 50
    SetBack(&o, OuterCode, tree, row);

    EXPECT_EQ(30, o.inner.a);
    EXPECT_EQ(4u, o.inner.b);
    EXPECT_EQ(5, o.single.x);
    EXPECT_EQ(6, o.single.y);
    EXPECT_EQ(2u, o.list.size());
    EXPECT_EQ(9, o.baseValue);
    EXPECT_EQ(50, o.id);
}

// Elements past the container's end leave their cells empty; the walk goes on.
TEST(RowAccessTest, ContainerElements)
{
    InnerList list = ThreeElements();
    DataTree tree;
    tree.AddAvailableFields(InnerCode, 5, DataTree::keep_aggregates);
    tree.NestAvailableFields(InnerCode, 1, DataTree::keep_aggregates);
    tree.NestAvailableFields(InnerCode, 7, DataTree::keep_aggregates);
    tree.AddAvailableFields(InnerCode, 0, DataTree::keep_aggregates);
    RowBuffer row(tree);
    ASSERT_EQ(12u, row.size());
    Stale(row);
    Get(&list, InnerListCode, tree, row);

    for (unsigned i : {0u, 1u, 2u, 6u, 7u, 8u}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(row.cells[i].empty());
        EXPECT_EQ(0u, row.cells[i].status().word());
    }
    EXPECT_EQ(2, Value<int>(row.cells[3]));
    EXPECT_EQ(20u, Value<unsigned>(row.cells[4]));
    EXPECT_EQ(22, Value<int>(row.cells[5]));
    EXPECT_EQ(read_only, row.cells[5].status().flags);
    EXPECT_EQ(1, Value<int>(row.cells[9]));
    EXPECT_EQ(10u, Value<unsigned>(row.cells[10]));
    EXPECT_EQ(11, Value<int>(row.cells[11]));

    row.cells[3] = 200;
    row.cells[9] = 100;
    row.cells[0] = 555; // element 5 does not exist
    SetBack(&list, InnerListCode, tree, row);
    EXPECT_EQ(100, list[0].a);
    EXPECT_EQ(200, list[1].a);
    EXPECT_EQ(3, list[2].a);
    EXPECT_EQ(3u, list.size());
}

TEST(RowAccessTest, NestedMembersAndContainersInsideAnObject)
{
    Outer o = SampleOuter();
    DataTree tree;
    qor::ptr<DataTree> inner(new DataTree);
    inner->AddLeaf(B, InnerCode);
    tree.AddNest(InnerMember, OuterCode, inner);
    qor::ptr<DataTree> elements(new DataTree);
    elements->AddAvailableFields(InnerCode, 1, DataTree::keep_aggregates);
    elements->AddLeaf(A, 4, InnerCode); // past the end
    tree.AddNest(List, OuterCode, elements);
    tree.AddLeaf(Id, OuterCode);
    RowBuffer row(tree);
    ASSERT_EQ(6u, row.size());
    Get(&o, OuterCode, tree, row);
    EXPECT_EQ(4u, Value<unsigned>(row.cells[0]));
    EXPECT_EQ(7, Value<int>(row.cells[1]));
    EXPECT_EQ(8u, Value<unsigned>(row.cells[2]));
    EXPECT_EQ(15, Value<int>(row.cells[3]));
    EXPECT_TRUE(row.cells[4].empty());
    EXPECT_EQ(21, Value<int>(row.cells[5]));

    row.cells[0] = 44u;
    row.cells[1] = 70;
    row.cells[5] = 22;
    SetBack(&o, OuterCode, tree, row);
    EXPECT_EQ(44u, o.inner.b);
    EXPECT_EQ(70, o.list[1].a);
    EXPECT_EQ(22, o.id);
}

// A calculated node with a subtree has no value of its own: its subtree is
// passed over with its fields, and the walk stays in step.
TEST(RowAccessTest, CalculatedNodeWithSubtreeIsPassedOver)
{
    Outer o = SampleOuter();
    DataTree base;
    base.AddLeaf(Twice, OuterCode);
    DataTree tree;
    DataTree* sub = new DataTree;
    sub->AddLeaf(Id, OuterCode);
    sub->AddLeaf(Id, OuterCode);
    tree.push_back(DataTreeNode());
    tree.back().SetField(Twice, rowNoIndex, xtti::TypeReg(21), OuterCode, 0, base[0].getter, base[0].setter, sub);
    tree.AddLeaf(BaseValue, OuterCode);
    RowBuffer row(tree);
    ASSERT_EQ(3u, row.size());
    Get(&o, OuterCode, tree, row);
    EXPECT_TRUE(row.cells[0].empty());
    EXPECT_TRUE(row.cells[1].empty());
    EXPECT_EQ(9, Value<int>(row.cells[2]));
    SetBack(&o, OuterCode, tree, row);
    EXPECT_EQ(21, o.id);
}

TEST(RowAccessTest, ElementOfAnotherTypeCannotBeConverted)
{
    InnerList list = ThreeElements();
    DataTree tree;
    tree.AddLeaf(U, 0, trees_test::UnrelatedCode);
    RowBuffer row(tree);
    DataTreeIterator it(tree);
    try {
        xtti::do_get_row(&list, it, row, xtti::TypeReg(InnerListCode));
        ADD_FAILURE() << "no exception";
    } catch (xtti::cant_convert const& e) {
        EXPECT_EQ(L"Can't find base class trees_test::Inner in derived class trees_test::Unrelated", e.message());
    }
    DataTreeIterator set(tree);
    EXPECT_THROW(xtti::do_set_row(&list, set, row, xtti::TypeReg(InnerListCode)), xtti::cant_convert);
}

TEST(RowAccessTest, RowSmallerThanTheTreeIsRefused)
{
    Outer o = SampleOuter();
    DataTree tree;
    tree.AddAvailableFields(InnerCode, DataTree::keep_aggregates);
    RowBuffer row(2);
    DataTreeIterator it(tree);
    EXPECT_THROW(xtti::do_get_row(&o.inner, it, row, xtti::TypeReg(InnerCode)), qor::boundary);
    EXPECT_EQ(3, Value<int>(row.cells[0]));
    DataTreeIterator set(tree);
    EXPECT_THROW(xtti::do_set_row(&o.inner, set, row, xtti::TypeReg(InnerCode)), qor::boundary);
}

namespace {

// Nested nodes that reach into the same object `levels` deep (the root level
// counted), Id at the bottom, then BaseValue at the root.
DataTree SameObjectChain(unsigned levels)
{
    DataTree root;
    DataTree* tree = &root;
    for (unsigned level = 1; level < levels; ++level)
        tree = tree->AddType(OuterCode, rowNoIndex).AddTree(new DataTree);
    tree->AddLeaf(Id, OuterCode);
    root.AddLeaf(BaseValue, OuterCode);
    return root;
}

} // namespace

// A level beyond the iterator's stacks is passed over, its cells left empty,
// and the walk stays in step.
TEST(RowAccessTest, TreeDeeperThanTheIteratorKeepsTheRowInStep)
{
    Outer const o = SampleOuter();
    for (unsigned levels : {DataTreeIterator::max_levels, DataTreeIterator::max_levels + 1}) {
        SCOPED_TRACE(levels);
        DataTree tree = SameObjectChain(levels);
        RowBuffer row(tree);
        ASSERT_EQ(2u, row.size());
        Stale(row);
        Get(&o, OuterCode, tree, row);
        if (levels <= DataTreeIterator::max_levels) {
            EXPECT_EQ(21, Value<int>(row.cells[0]));
        } else {
            EXPECT_TRUE(row.cells[0].empty());
        }
        EXPECT_EQ(9, Value<int>(row.cells[1]));
    }
}

namespace {

struct Refusal {
    char const* what;
    xtti::type_code objectType;
    std::function<void(DataTree&)> build;
    std::wstring message; // empty: the tree is sound for the type
};

} // namespace

// A tree that names, for the type it is walked over, a value of another type
// or a calculated member the object does not have would copy memory as what
// it is not. It is refused before any cell or member is touched; what the
// layout does hold passes, also when reached another way than the tree was
// made for.
TEST(RowAccessTest, NodesThatDoNotFitTheTypeAreRefused)
{
    xtti::type_reg const& uintVector = xtti::TypeReg(233);
    Refusal const cases[] = {
        {"member of another type", InnerCode,
         [&](DataTree& t) {
             t.AddLeaf(B, InnerCode);
             t.AddLeaf(A, InnerCode);
             t[1].type = &uintVector;
         },
         L"trees_test::Inner has no qor::vector<unsigned int> at offset 0 for data tree field 1001"},
        {"whole value of another type", InnerCode, [](DataTree& t) { t.AddType(233, rowNoIndex); },
         L"trees_test::Inner has no qor::vector<unsigned int> at offset 0 for data tree field 0"},
        {"tree made for another type", InnerCode,
         [](DataTree& t) { t.AddAvailableFields(OuterCode, DataTree::keep_aggregates); },
         L"trees_test::Inner has no int at offset " + std::to_wstring(OffsetOfId()) + L" for data tree field 1020"},
        {"calculated member of another type", InnerCode, [](DataTree& t) { t.AddLeaf(Twice, OuterCode); },
         L"trees_test::Inner has no calculated member 1030 at offset 0"},
        {"nested member of another type", OuterCode,
         [](DataTree& t) {
             qor::ptr<DataTree> sub(new DataTree);
             sub->AddLeaf(X, SingleCode);
             t.AddNest(InnerMember, OuterCode, sub);
             t[0].type = &xtti::TypeReg(SingleCode);
         },
         L"trees_test::Outer has no trees_test::Single at offset " + std::to_wstring(OffsetOfInner()) +
             L" for data tree field 1021"},
        {"member under a node of no type", OuterCode,
         [](DataTree& t) {
             qor::ptr<DataTree> sub(new DataTree);
             sub->AddLeaf(A, InnerCode);
             t.AddType(UnregisteredCode, rowNoIndex, sub);
         },
         L"data tree field 1001 lies in an object of no registered type"},
        {"derived context reads past the element", BaseListCode, [](DataTree& t) { t.AddLeaf(Id, 0, OuterCode); },
         L"trees_test::Base has no int at offset " + std::to_wstring(OffsetOfId()) + L" for data tree field 1020"},
        {"derived context, member of the element", BaseListCode,
         [](DataTree& t) { t.AddLeaf(BaseValue, 0, OuterCode); }, L""},
        {"tree of a base over the derived type", OuterCode, [](DataTree& t) { t.AddLeaf(BaseValue, BaseCode); }, L""},
        {"calculated member of a member", OuterCode, [](DataTree& t) { t.AddLeaf(Sum, OuterCode); }, L""},
    };
    for (Refusal const& c : cases) {
        SCOPED_TRACE(c.what);
        Outer outer = SampleOuter();
        Outer const before = outer;
        BaseList bases;
        bases.push_back(Base{5});
        Inner inner{3, 4};
        void* object = c.objectType == InnerCode   ? static_cast<void*>(&inner)
                       : c.objectType == OuterCode ? static_cast<void*>(&outer)
                                                   : static_cast<void*>(&bases);
        DataTree tree;
        c.build(tree);
        RowBuffer row(tree);
        Stale(row);
        DataTreeIterator it(tree);
        if (c.message.empty()) {
            xtti::do_get_row(object, it, row, xtti::TypeReg(c.objectType));
            EXPECT_FALSE(row.cells[0].empty());
            continue;
        }
        try {
            xtti::do_get_row(object, it, row, xtti::TypeReg(c.objectType));
            ADD_FAILURE() << "no refusal";
        } catch (xtti::cant_convert const& e) {
            EXPECT_EQ(c.message, e.message());
        }
        for (unsigned i = 0; i < row.size(); ++i)
            EXPECT_EQ(99, Value<int>(row.cells[i]));
        DataTreeIterator set(tree);
        EXPECT_THROW(xtti::do_set_row(object, set, row, xtti::TypeReg(c.objectType)), xtti::cant_convert);
        EXPECT_EQ(before.id, outer.id);
        EXPECT_EQ(before.baseValue, outer.baseValue);
        EXPECT_EQ(3, inner.a);
    }
}

// The walk of a tree is resolved once per type; every change to the tree,
// through its own functions, its vector's or a subtree's, is seen at the
// next row, and a refreshed row allocates nothing.
TEST(RowAccessTest, ChangedTreesAreWalkedAnew)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    Outer o = SampleOuter();
    DataTree tree;
    tree.AddLeaf(Id, OuterCode);
    qor::ptr<DataTree> inner(new DataTree);
    inner->AddLeaf(A, InnerCode);
    tree.AddNest(InnerMember, OuterCode, inner);
    RowBuffer row(4);
    Get(&o, OuterCode, tree, row);
    EXPECT_EQ(21, Value<int>(row.cells[0]));
    EXPECT_EQ(3, Value<int>(row.cells[1]));
    {
        testsupport::AllocationCounter count;
        Get(&o, OuterCode, tree, row);
        EXPECT_EQ(0u, count.Count());
        SetBack(&o, OuterCode, tree, row);
        EXPECT_EQ(0u, count.Count());
    }

    tree[0].Set(BaseValue, &xtti::TypeReg(OuterCode));
    Get(&o, OuterCode, tree, row);
    EXPECT_EQ(9, Value<int>(row.cells[0]));

    tree[1].subtree->AddLeaf(B, InnerCode);
    Get(&o, OuterCode, tree, row);
    EXPECT_EQ(3, Value<int>(row.cells[1]));
    EXPECT_EQ(4u, Value<unsigned>(row.cells[2]));

    tree.AddLeaf(Twice, OuterCode);
    Get(&o, OuterCode, tree, row);
    EXPECT_EQ(42, Value<int>(row.cells[3]));

    DataTree copy(tree);
    copy.Clean();
    copy.AddLeaf(Id, OuterCode);
    Get(&o, OuterCode, copy, row);
    EXPECT_EQ(21, Value<int>(row.cells[0]));
    tree = copy;
    Get(&o, OuterCode, tree, row);
    EXPECT_EQ(21, Value<int>(row.cells[0]));

    // One tree over two types keeps a plan for each.
    DataTree base;
    base.AddLeaf(BaseValue, BaseCode);
    Base b{77};
    RowBuffer one(base);
    for (int round = 0; round < 2; ++round) {
        testsupport::AllocationCounter count;
        Get(&o, OuterCode, base, one);
        EXPECT_EQ(9, Value<int>(one.cells[0]));
        Get(&b, BaseCode, base, one);
        EXPECT_EQ(77, Value<int>(one.cells[0]));
        if (round == 1) {
            EXPECT_EQ(0u, count.Count());
        }
    }
}

// A walk may be handed over at any node of any level: the row is filled
// from there to the level's end, calculated members see the iterator on
// their own node, and the iterator ends as stepping would leave it.
TEST(RowAccessTest, WalkResumesWhereTheIteratorStands)
{
    Probe probe;
    probe.value = 6;
    DataTree tree;
    tree.AddLeaf(A, ProbeCode);
    qor::ptr<DataTree> sub(new DataTree);
    sub->AddLeaf(A, ProbeCode);
    sub->AddLeaf(Seen, ProbeCode);
    tree.AddType(ProbeCode, rowNoIndex, sub);
    tree.AddLeaf(Seen, ProbeCode);
    tree.AddLeaf(A, ProbeCode);
    RowBuffer row(tree);
    ASSERT_EQ(5u, row.size());
    Stale(row);

    // Into the nested level, which ends where stepping would end it.
    DataTreeIterator it(tree);
    it.next();
    it.next();
    it.next();
    ASSERT_EQ(2u, it.depth());
    xtti::do_get_row(&probe, it, row, xtti::TypeReg(ProbeCode));
    EXPECT_EQ(6, Value<int>(row.cells[1]));
    EXPECT_EQ(2, Value<int>(row.cells[2]));
    EXPECT_EQ(&(*tree[1].subtree)[1], Probe::last.node);
    EXPECT_EQ(2u, Probe::last.depth);
    EXPECT_EQ(2u, Probe::last.fieldIndex);
    EXPECT_TRUE(it.levelEnd);
    EXPECT_FALSE(it.done);
    EXPECT_EQ(3u, it.fieldIndex);
    EXPECT_EQ(99, Value<int>(row.cells[0]));

    // On in the root level, from its third node.
    ASSERT_TRUE(it.next());
    ASSERT_EQ(&tree[2], &*it);
    xtti::do_get_row(&probe, it, row, xtti::TypeReg(ProbeCode));
    EXPECT_EQ(1, Value<int>(row.cells[3]));
    EXPECT_EQ(&tree[2], Probe::last.node);
    EXPECT_EQ(1u, Probe::last.depth);
    EXPECT_EQ(3u, Probe::last.fieldIndex);
    EXPECT_EQ(6, Value<int>(row.cells[4]));
    EXPECT_EQ(99, Value<int>(row.cells[0]));
    EXPECT_TRUE(it.done);
    EXPECT_EQ(5u, it.fieldIndex);
    EXPECT_FALSE(it.next());
}

namespace {

Mixed SampleMixed()
{
    return Mixed{true, -3, 40, 2.5};
}

DataTree Leaves(xtti::type_code type, std::vector<xtti::data_code> const& codes)
{
    DataTree tree;
    for (xtti::data_code code : codes)
        tree.AddLeaf(code, type);
    return tree;
}

} // namespace

// Plain members are copied without their glue while a cell holds exactly the
// member's type; any other cell in the middle of a run gets the glue's
// handling, and the members and cells around it are copied all the same.
TEST(RowAccessTest, PlainMembersTakeOtherCellsCellByCell)
{
    Mixed const before = SampleMixed();
    DataTree const tree = Leaves(MixedCode, {Flag, Small, Count, Ratio});
    RowBuffer row(tree);
    ASSERT_EQ(4u, row.size());

    // Reading replaces whatever a cell held, a value of another size or an
    // owned one included, and clears the status.
    row.cells[0] = 99;
    row.cells[1] = ThreeElements();
    row.cells[3] = 1.5f;
    for (unsigned i = 0; i < row.size(); ++i)
        row.cells[i].m_status = cell_status{3, 0x200};
    Get(&before, MixedCode, tree, row);
    EXPECT_TRUE(Value<bool>(row.cells[0]));
    EXPECT_EQ(-3, Value<short>(row.cells[1]));
    EXPECT_EQ(40, Value<int>(row.cells[2]));
    EXPECT_EQ(2.5, Value<double>(row.cells[3]));
    for (unsigned i = 0; i < row.size(); ++i)
        EXPECT_EQ(0u, row.cells[i].status().word()) << i;

    // Writing back over an object whose every member differs: only the
    // altered cell may keep its member as it was.
    Mixed const other{false, 11, 12, 13.5};
    struct Case {
        char const* what;
        std::function<void(variant&)> alter;
        unsigned cell;
        bool written; // the altered cell's value reaches its member
    };
    Case const cases[] = {
        {"bool", [](variant& c) { c = false; }, 0, true},
        {"int in a short's cell", [](variant& c) { c = 7; }, 1, false},
        {"short", [](variant& c) { c = short(7); }, 1, true},
        {"empty int cell", [](variant& c) { c._clean(); }, 2, false},
        {"unsigned in an int's cell", [](variant& c) { c = 5u; }, 2, false},
        {"int", [](variant& c) { c = 5; }, 2, true},
        {"double", [](variant& c) { c = 8.25; }, 3, true},
        {"float in a double's cell", [](variant& c) { c = 8.25f; }, 3, false},
        {"double cell without its value",
         [](variant& c) {
             c._clean();
             c.m_type = &xtti::TypeReg(1650);
         },
         3, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RowBuffer cells(tree);
        Get(&before, MixedCode, tree, cells);
        c.alter(cells.cells[c.cell]);
        Mixed object = other;
        SetBack(&object, MixedCode, tree, cells);
        auto expect = [&](unsigned cell, auto member, auto fromBefore, auto fromOther, auto altered) {
            if (cell != c.cell)
                EXPECT_EQ(fromBefore, member) << cell;
            else
                EXPECT_EQ(c.written ? altered : fromOther, member) << cell;
        };
        expect(0, object.flag, before.flag, other.flag, false);
        expect(1, object.small, before.small, other.small, short(7));
        expect(2, object.count, before.count, other.count, 5);
        expect(3, object.ratio, before.ratio, other.ratio, 8.25);
    }
    // The double's cell holds its own copy: a refreshed row keeps it.
    void const* ratio = row.cells[3].value();
    Mixed changed = before;
    changed.ratio = -1;
    Get(&changed, MixedCode, tree, row);
    EXPECT_EQ(ratio, row.cells[3].value());
    EXPECT_EQ(-1.0, Value<double>(row.cells[3]));
}

// A calculated member ends a run of plain members: writing back, it sees the
// members before it written and those after it not yet.
TEST(RowAccessTest, CalculatedMembersSeeTheWalkSoFar)
{
    struct Case {
        char const* what;
        std::vector<xtti::data_code> codes;
        int count; // after writing back count = 10 and Twice = 100
    };
    Case const cases[] = {
        {"after count", {Flag, Count, Twice, Ratio}, 50},
        {"before count", {Flag, Twice, Count, Ratio}, 10},
        {"alone", {Twice}, 50},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Mixed object = SampleMixed();
        DataTree const tree = Leaves(MixedCode, c.codes);
        RowBuffer row(tree);
        Get(&object, MixedCode, tree, row);
        for (unsigned i = 0; i < row.size(); ++i) {
            if (tree[i].dataCode == Twice) {
                EXPECT_EQ(80, Value<int>(row.cells[i]));
                EXPECT_EQ(0u, row.cells[i].status().word());
                row.cells[i] = 100;
            } else if (tree[i].dataCode == Count) {
                row.cells[i] = 10;
            }
        }
        SetBack(&object, MixedCode, tree, row);
        EXPECT_EQ(c.count, object.count);
        EXPECT_TRUE(object.flag);
    }
}

// A tree changed between two rows is walked anew even where its nodes stay
// as many and in place, and one that no longer fits the type is refused with
// the row as it was.
TEST(RowAccessTest, TreeChangedBetweenTwoRows)
{
    Mixed object = SampleMixed();
    DataTree tree = Leaves(MixedCode, {Flag, Small, Count});
    RowBuffer row(tree);
    Get(&object, MixedCode, tree, row);
    EXPECT_EQ(-3, Value<short>(row.cells[1]));

    tree[1].Set(Ratio, &xtti::TypeReg(MixedCode));
    Get(&object, MixedCode, tree, row);
    EXPECT_EQ(2.5, Value<double>(row.cells[1]));
    row.cells[1] = 4.75;
    SetBack(&object, MixedCode, tree, row);
    EXPECT_EQ(4.75, object.ratio);
    EXPECT_EQ(-3, object.small);

    tree[2].type = &xtti::TypeReg(1650);
    DataTreeIterator it(tree);
    EXPECT_THROW(xtti::do_get_row(&object, it, row, xtti::TypeReg(MixedCode)), xtti::cant_convert);
    EXPECT_EQ(40, Value<int>(row.cells[2]));
    DataTreeIterator set(tree);
    row.cells[0] = false;
    EXPECT_THROW(xtti::do_set_row(&object, set, row, xtti::TypeReg(MixedCode)), xtti::cant_convert);
    EXPECT_TRUE(object.flag);
}

// Started inside a run of plain members, a walk copies from its node on.
TEST(RowAccessTest, WalkResumesInsideAPlainRun)
{
    Mixed object = SampleMixed();
    DataTree const tree = Leaves(MixedCode, {Flag, Small, Count, Ratio});
    RowBuffer row(tree);
    Stale(row);
    DataTreeIterator it(tree);
    it.next();
    it.next();
    it.next();
    ASSERT_EQ(&tree[2], &*it);
    xtti::do_get_row(&object, it, row, xtti::TypeReg(MixedCode));
    EXPECT_EQ(99, Value<int>(row.cells[0]));
    EXPECT_EQ(99, Value<int>(row.cells[1]));
    EXPECT_EQ(40, Value<int>(row.cells[2]));
    EXPECT_EQ(2.5, Value<double>(row.cells[3]));
    EXPECT_TRUE(it.done);
    EXPECT_EQ(4u, it.fieldIndex);

    row.cells[0] = false;
    row.cells[3] = 0.5;
    DataTreeIterator set(tree);
    set.next();
    set.next();
    set.next();
    xtti::do_set_row(&object, set, row, xtti::TypeReg(MixedCode));
    EXPECT_TRUE(object.flag);
    EXPECT_EQ(0.5, object.ratio);
}

// A tree of a class's every member in map order is copied by the class's
// compiled form once the cells hold the members' types; the same members in
// another order, or some of them, one by one. Both read the same cells and
// write back the same members, and a refreshed row keeps its cells' storage
// with the status cleared.
TEST(RowAccessTest, CompiledRowsMatchTheCopiesOneByOne)
{
    struct Case {
        char const* what;
        std::vector<xtti::data_code> codes;
    };
    Case const cases[] = {
        {"every member in map order", {Flag, Small, Count, Ratio}},
        {"the same in another order", {Ratio, Count, Small, Flag}},
        {"some of them", {Flag, Small, Count}},
        {"followed by a calculated one", {Flag, Small, Count, Ratio, Twice}},
    };
    Mixed const before = SampleMixed();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DataTree const tree = Leaves(MixedCode, c.codes);
        RowBuffer row(tree);
        Get(&before, MixedCode, tree, row);
        for (unsigned i = 0; i < row.size(); ++i)
            row.cells[i].m_status = cell_status{3, 0x200};
        Mixed changed{false, 7, -9, -0.5};
        Get(&changed, MixedCode, tree, row);
        void const* ratio = nullptr;
        for (unsigned i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(0u, row.cells[i].status().word());
            switch (c.codes[i]) {
            case Flag:
                EXPECT_FALSE(Value<bool>(row.cells[i]));
                break;
            case Small:
                EXPECT_EQ(7, Value<short>(row.cells[i]));
                break;
            case Count:
                EXPECT_EQ(-9, Value<int>(row.cells[i]));
                break;
            case Ratio:
                EXPECT_EQ(-0.5, Value<double>(row.cells[i]));
                ratio = row.cells[i].value();
                break;
            case Twice:
                EXPECT_EQ(-18, Value<int>(row.cells[i]));
                break;
            }
        }

        Mixed object = before;
        SetBack(&object, MixedCode, tree, row);
        EXPECT_FALSE(object.flag);
        EXPECT_EQ(7, object.small);
        EXPECT_EQ(-9, object.count);
        auto const listed = [&](xtti::data_code code) {
            return std::find(c.codes.begin(), c.codes.end(), code) != c.codes.end();
        };
        EXPECT_EQ(listed(Ratio) ? -0.5 : before.ratio, object.ratio);

        // A refresh copies into the double's own storage.
        if (ratio) {
            Get(&before, MixedCode, tree, row);
            for (unsigned i = 0; i < row.size(); ++i) {
                if (c.codes[i] == Ratio) {
                    EXPECT_EQ(ratio, row.cells[i].value());
                    EXPECT_EQ(2.5, Value<double>(row.cells[i]));
                }
            }
        }
    }
}

// A fresh iterator tries the plan its tree last walked whole before looking
// further: one for another type, or one the tree has since dropped for
// others, is never taken.
TEST(RowAccessTest, FreshIteratorsTakeOnlyAPlanOfTheirType)
{
    DataTree tree = Leaves(BaseCode, {BaseValue});
    Base base{1};
    Inner inner{2, 3};
    Single single{4, 5};
    trees_test::Unrelated unrelated{6};
    Outer outer = SampleOuter();
    struct Walk {
        void const* object;
        xtti::type_code type;
        int value;
    };
    // Four plans fill the tree's cache; the fifth type replaces the first
    // type's plan after it was last used.
    Walk const walks[] = {{&base, BaseCode, 1},     {&inner, InnerCode, 2},
                          {&single, SingleCode, 4}, {&unrelated, trees_test::UnrelatedCode, 6},
                          {&base, BaseCode, 1},     {&outer, OuterCode, 9},
                          {&base, BaseCode, 1},     {&inner, InnerCode, 2}};
    RowBuffer row(tree);
    for (Walk const& w : walks) {
        SCOPED_TRACE(w.type);
        Get(w.object, w.type, tree, row);
        EXPECT_EQ(w.value, Value<int>(row.cells[0]));
    }
}

// Every row of a fresh iterator is walked alike, the first (which makes the
// plan) and those after it (which take it): calculated members see the same
// walk and the iterator ends the same. One started at a later field fills
// the row from there.
TEST(RowAccessTest, FreshIteratorsWalkEveryRowAlike)
{
    Probe probe;
    probe.value = 6;
    DataTree const tree = Leaves(ProbeCode, {A, Seen, A});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RowBuffer row(tree);
        Stale(row);
        Probe::last = {};
        DataTreeIterator it(tree);
        xtti::do_get_row(&probe, it, row, xtti::TypeReg(ProbeCode));
        EXPECT_EQ(&tree[1], Probe::last.node);
        EXPECT_EQ(1u, Probe::last.depth);
        EXPECT_EQ(1u, Probe::last.fieldIndex);
        EXPECT_EQ(6, Value<int>(row.cells[0]));
        EXPECT_EQ(1, Value<int>(row.cells[1]));
        EXPECT_EQ(read_only, row.cells[1].status().flags);
        EXPECT_EQ(6, Value<int>(row.cells[2]));
        EXPECT_TRUE(it.done);
        EXPECT_TRUE(it.levelEnd);
        EXPECT_EQ(1u, it.depth());
        EXPECT_EQ(nullptr, it.position(0));
        EXPECT_EQ(3u, it.fieldIndex);
        EXPECT_FALSE(it.next());
    }

    RowBuffer wider(4);
    Stale(wider);
    DataTreeIterator later(tree);
    later.fieldIndex = 1;
    xtti::do_get_row(&probe, later, wider, xtti::TypeReg(ProbeCode));
    EXPECT_EQ(99, Value<int>(wider.cells[0]));
    EXPECT_EQ(6, Value<int>(wider.cells[1]));
    EXPECT_EQ(2u, Probe::last.fieldIndex);
    EXPECT_EQ(6, Value<int>(wider.cells[3]));
    EXPECT_EQ(4u, later.fieldIndex);
}
