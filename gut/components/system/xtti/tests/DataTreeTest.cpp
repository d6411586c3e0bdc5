/*
 * Checks how data trees are built, copied, compared and walked, using small trees whose data codes
 * serve as labels. Trees come from the local helpers or from the registered types of the
 * test-types header, and a DataTreeIterator then goes through them depth first. Much of it turns
 * on field numbering: leaves are counted across all levels, while a node with a subtree takes no
 * number of its own. The later tests follow ownership of subtrees, what a failed lookup leaves
 * behind, and how paths and branches are taken from an iterator's position.
 */
#include "system/xtti/data_tree.h"

#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/tests/DataTreeTestTypes.h"
#include "testsupport/system/AllocationCounter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace trees_test;
using testing::ElementsAre;

namespace {

// Stands for "no index". A node given this value does not get the indexed bit in its mode.
constexpr unsigned noIndex = DataElement::no_index;

// Reads the top level alone, since ranging over a tree does not enter subtrees: NestedSample()
// gives 1, 2, 5.
std::vector<unsigned> DataCodes(DataTree const& tree)
{
    std::vector<unsigned> codes;
    for (DataTreeNode const& node : tree)
        codes.push_back(node.dataCode);
    return codes;
}

// A leaf that names the whole value of an unsigned int, tagged by its data code.
void TaggedLeaf(DataTree& tree, unsigned dataCode)
{
    // The data code is written straight into the new node, so it is not looked up in the registry
    // and can be an arbitrary label.
    tree.AddType(22, noIndex).dataCode = dataCode;
}

// Returns an owning raw pointer. The caller must hand it on at once, to a qor::ptr, AddTree,
// SetDescend or SetField, which then holds the subtree.
DataTree* Subtree(std::initializer_list<unsigned> dataCodes)
{
    DataTree* tree = new DataTree;
    for (unsigned code : dataCodes)
        TaggedLeaf(*tree, code);
    return tree;
}

// leaf 1, nested 2 { leaf 3, leaf 4 }, leaf 5
DataTree NestedSample()
{
    DataTree tree;
    TaggedLeaf(tree, 1);
    // Fields of this tree are numbered 0 for leaf 1, 1 for leaf 3, 2 for leaf 4 and 3 for leaf 5.
    // Node 2 adds none, so GetNFields() gives 4.
    tree.AddType(22, noIndex, qor::ptr<DataTree>(Subtree({3, 4}))).dataCode = 2;
    TaggedLeaf(tree, 5);
    return tree;
}

// One step of a walk: next()'s result, the field index, the level end and
// the node's data code (0 at a level end).
struct Step {
    bool result;
    unsigned field;
    bool levelEnd;
    unsigned dataCode;
    bool operator==(Step const&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a Step when an
// expectation fails.
void PrintTo(Step const& s, std::ostream* os)
{
    *os << "{" << s.result << ", " << s.field << ", " << s.levelEnd << ", " << s.dataCode << "}";
}

// Records steps up to and including the one where next() returns false, so an expected list closes
// with a false step. The limit turns a walk that fails to end into a wrong list instead of a hang.
std::vector<Step> Walk(DataTreeIterator& it, unsigned limit = 100)
{
    std::vector<Step> steps;
    for (unsigned i = 0; i < limit; ++i) {
        bool const r = it.next();
        // The node is read only when next() succeeded and did not stop at a level end, because at
        // those stops there is no current node to dereference.
        steps.push_back({r, it.fieldIndex, it.levelEnd, r && !it.levelEnd ? it->dataCode : 0});
        if (!r)
            break;
    }
    return steps;
}

// A chain of nested nodes `levels` deep (the root level counts), a leaf 100
// at the bottom and a leaf 200 after the chain at the root.
DataTree NumberedChain(unsigned levels)
{
    // With levels = 3 the loop runs twice: the root holds node 1, its subtree holds node 2, and
    // that one's subtree holds leaf 100. With levels = 1 the loop is passed over and both leaves
    // land in the root.
    DataTree root;
    DataTree* tree = &root;
    for (unsigned level = 1; level < levels; ++level) {
        DataTreeNode& node = tree->AddType(22, noIndex);
        node.dataCode = level;
        // AddTree returns the tree it attached, which becomes the place where the next level is
        // added.
        tree = node.AddTree(new DataTree);
    }
    TaggedLeaf(*tree, 100);
    TaggedLeaf(root, 200);
    return root;
}

} // namespace

// ---------------------------------------------------------------------------
// Walking

TEST(DataTreeIteratorTest, EmptyTreeEndsAtOnceAndStaysEnded)
{
    DataTree tree;
    EXPECT_EQ(0u, tree.GetNFields());
    EXPECT_EQ(nullptr, tree.GetField(0));
    DataTreeIterator it(tree);
    EXPECT_FALSE(it.next());
    EXPECT_TRUE(it.done);
    // The end of the root's level and the end of the walk are the same stop, so both flags are
    // set.
    EXPECT_TRUE(it.levelEnd);
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.next_field());
}

// Skipping the root before the walk starts ends it, leaving the iterator whole.
TEST(DataTreeIteratorTest, SkippingTheRootEndsTheWalk)
{
    DataTree tree;
    TaggedLeaf(tree, 7);
    TaggedLeaf(tree, 8);
    DataTreeIterator skipped(tree);
    // Before the first next() the root itself is the level waiting to be entered. Skipping it
    // returns the number of fields passed over, here the two leaves.
    EXPECT_EQ(2u, skipped.SkipDescend());
    EXPECT_FALSE(skipped.next());
    EXPECT_TRUE(skipped.done);
    EXPECT_TRUE(skipped.levelEnd);
    EXPECT_EQ(&tree, &skipped.root());
    EXPECT_EQ(0u, skipped.depth());

    DataTreeIterator ascended(tree);
    EXPECT_FALSE(ascended.Ascend());
    EXPECT_TRUE(ascended.done);
    EXPECT_EQ(&tree, &ascended.root());
    // reset() makes an ended iterator usable again, and the walk starts from the first leaf.
    ascended.reset();
    EXPECT_TRUE(ascended.next());
    EXPECT_EQ(7u, ascended->dataCode);
}

TEST(DataTreeIteratorTest, LeavesAreNumberedInOrder)
{
    DataTree tree;
    TaggedLeaf(tree, 7);
    TaggedLeaf(tree, 8);
    TaggedLeaf(tree, 9);
    DataTreeIterator it(tree);
    // The closing step carries field index 3, one past the last leaf, which equals the tree's
    // field count.
    EXPECT_THAT(Walk(it), ElementsAre(Step{true, 0, false, 7}, Step{true, 1, false, 8}, Step{true, 2, false, 9},
                                      Step{false, 3, true, 0}));
    EXPECT_EQ(3u, tree.GetNFields());
}

TEST(DataTreeIteratorTest, NestedNodeSharesItsNumberAndItsLevelEndIsReportedOnce)
{
    DataTree tree = NestedSample();
    EXPECT_EQ(4u, tree.GetNFields());
    DataTreeIterator it(tree);
    // Node 2 reports index 1, the number its first leaf then takes. The level end after leaf 4
    // reports 3, already the number of the next field, leaf 5. The closing step holds the total,
    // 4.
    EXPECT_THAT(Walk(it), ElementsAre(Step{true, 0, false, 1}, Step{true, 1, false, 2}, Step{true, 1, false, 3},
                                      Step{true, 2, false, 4}, Step{true, 3, true, 0}, Step{true, 3, false, 5},
                                      Step{false, 4, true, 0}));
    EXPECT_TRUE(it.done);
    EXPECT_FALSE(it.next());

    it.reset();
    EXPECT_TRUE(it.next());
    EXPECT_EQ(1u, it->dataCode);
    EXPECT_EQ(0u, it.fieldIndex);
}

TEST(DataTreeIteratorTest, SkipDescendKeepsTheNumbering)
{
    DataTree tree = NestedSample();
    DataTreeIterator it(tree);
    it.next();
    EXPECT_EQ(0u, it.SkipDescend()); // a leaf has nothing pending
    it.next();
    ASSERT_EQ(2u, it->dataCode);
    // Node 2 has two fields below it. They are added to the numbering although they are not
    // visited, so leaf 5 still gets 1 + 2 = 3.
    EXPECT_EQ(2u, it.SkipDescend());
    // With nothing pending, next() moves to the sibling instead of entering the subtree.
    EXPECT_EQ(nullptr, it.pending);
    EXPECT_TRUE(it.next());
    EXPECT_EQ(5u, it->dataCode);
    EXPECT_EQ(3u, it.fieldIndex);
}

TEST(DataTreeIteratorTest, EmptySubtreeAddsNoFieldAndEndsRightAfterEntering)
{
    DataTree tree;
    TaggedLeaf(tree, 1);
    tree.AddType(22, noIndex, qor::ptr<DataTree>(new DataTree)).dataCode = 2;
    TaggedLeaf(tree, 3);
    // The leaves 1 and 3 count. Node 2 has a subtree, though an empty one, and so is no field
    // itself.
    EXPECT_EQ(2u, tree.GetNFields());
    DataTreeIterator it(tree);
    // Index 1 appears three times: on node 2, on the end of its empty level, and on leaf 3, since
    // nothing in between used the number up.
    EXPECT_THAT(Walk(it), ElementsAre(Step{true, 0, false, 1}, Step{true, 1, false, 2}, Step{true, 1, true, 0},
                                      Step{true, 1, false, 3}, Step{false, 2, true, 0}));

    // Skipping it leaves the numbering alone.
    it.reset();
    it.next();
    it.next();
    EXPECT_EQ(0u, it.SkipDescend());
    EXPECT_TRUE(it.next());
    EXPECT_EQ(3u, it->dataCode);
    EXPECT_EQ(1u, it.fieldIndex);
}

TEST(DataTreeIteratorTest, NestedBitWithoutSubtreeIsOneField)
{
    DataTree tree;
    TaggedLeaf(tree, 1);
    DataTreeNode& node = tree.AddType(22, noIndex);
    node.dataCode = 2;
    // The bit is set by hand while the subtree pointer stays null. Such a node is numbered like a
    // leaf, and the walk shows no level end for it.
    node.mode = DataTreeNode::nested;
    TaggedLeaf(tree, 3);
    EXPECT_EQ(3u, tree.GetNFields());
    DataTreeIterator it(tree);
    EXPECT_THAT(Walk(it), ElementsAre(Step{true, 0, false, 1}, Step{true, 1, false, 2}, Step{true, 2, false, 3},
                                      Step{false, 3, true, 0}));
    ASSERT_NE(nullptr, tree.GetField(1));
    EXPECT_EQ(2u, tree.GetField(1)->dataCode);
}

TEST(DataTreeIteratorTest, NextFieldGetFieldAndAscend)
{
    DataTree tree = NestedSample();
    DataTreeIterator it(tree);
    std::vector<std::pair<unsigned, unsigned>> fields;
    // next_field() stops at leaves alone. It enters node 2 without reporting it and passes over
    // the level end, so the pairs carry codes 1, 3, 4, 5.
    while (it.next_field())
        fields.emplace_back(it.fieldIndex, it->dataCode);
    EXPECT_THAT(fields, ElementsAre(std::pair(0u, 1u), std::pair(1u, 3u), std::pair(2u, 4u), std::pair(3u, 5u)));
    // GetField() takes a field number, not a position in the top level: number 1 is leaf 3 inside
    // the subtree, while position 1 is node 2.
    EXPECT_EQ(3u, tree.GetField(1)->dataCode);
    EXPECT_EQ(5u, tree.GetField(3)->dataCode);
    EXPECT_EQ(nullptr, tree.GetField(4));

    // From the first leaf of the subtree to the subtree's end.
    it.reset();
    it.next();
    it.next();
    it.next();
    ASSERT_EQ(3u, it->dataCode);
    // Leaf 4 is passed over and the iterator stops at the end of the level it was in.
    EXPECT_TRUE(it.Ascend());
    EXPECT_TRUE(it.levelEnd);
    // A level still counts as open while its end is being reported. The next() that follows goes
    // on in the parent.
    EXPECT_EQ(2u, it.depth());
    EXPECT_TRUE(it.next());
    EXPECT_EQ(5u, it->dataCode);
    // At the root the level's end is the walk's end.
    EXPECT_FALSE(it.Ascend());
    EXPECT_TRUE(it.done);
}

TEST(DataTreeIteratorTest, CopyWalksOnIndependently)
{
    DataTree tree = NestedSample();
    DataTreeIterator it(tree);
    it.next();
    it.next();
    it.next(); // on leaf 3, two levels open
    // Both ways of copying are tried in the middle of a walk, with a nested level open, so the
    // position on each level has to be carried over. Walking the first iterator on must not move
    // the other two.
    DataTreeIterator copy(it);
    DataTreeIterator assigned(tree);
    assigned = it;
    std::vector<Step> rest = Walk(it);
    EXPECT_EQ(rest, Walk(copy));
    EXPECT_EQ(rest, Walk(assigned));
    // What remains is leaf 4, the level end, leaf 5 and the closing step.
    ASSERT_EQ(4u, rest.size());
    EXPECT_EQ((Step{true, 2, false, 4}), rest[0]);
    // Assigning an iterator to itself must keep its state. This one had been walked to the end, so
    // done stays set.
    assigned = std::as_const(assigned);
    EXPECT_TRUE(assigned.done);
}

TEST(DataTreeIteratorTest, WalkingAndCopyingAllocateNothing)
{
    // Without the counter in place a count of zero would prove nothing.
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    // The trees allocate while being built, so they have to exist before the counter does.
    DataTree tree = NestedSample();
    DataTree deep = NumberedChain(20);
    testsupport::AllocationCounter count;
    DataTreeIterator it(tree);
    unsigned steps = 0;
    while (it.next())
        ++steps;
    it.reset();
    it.next();
    DataTreeIterator copy(it);
    while (copy.next_field())
        ++steps;
    DataTreeIterator deepWalk(deep);
    while (deepWalk.next())
        ++steps;
    EXPECT_NE(nullptr, tree.GetField(2));
    EXPECT_EQ(4u, tree.GetNFields());
    EXPECT_EQ(0u, count.Count());
    // Guards against loops that never ran. The first walk makes 6 steps and the copy finds 3 more
    // fields, so passing 10 needs at least two steps from the deep chain.
    EXPECT_GT(steps, 10u);
}

TEST(DataTreeIteratorTest, FifteenLevelsAreWalked)
{
    DataTree tree = NumberedChain(DataTreeIterator::max_levels);
    DataTreeIterator it(tree);
    // One call goes down through all the nested nodes to leaf 100. None of them takes a number, so
    // the leaf has index 0.
    ASSERT_TRUE(it.next_field());
    EXPECT_EQ(100u, it->dataCode);
    EXPECT_EQ(0u, it.fieldIndex);
    EXPECT_EQ(DataTreeIterator::max_levels, it.depth());
    ASSERT_TRUE(it.next_field());
    EXPECT_EQ(200u, it->dataCode);
    EXPECT_EQ(1u, it.fieldIndex);
}

// A tree built in code deeper than the stacks: the level that does not fit is
// passed over with its fields counted, and nothing is written outside the
// iterator (the sanitizer build checks that).
TEST(DataTreeIteratorTest, LevelBeyondTheStacksIsPassedOver)
{
    DataTree tree = NumberedChain(DataTreeIterator::max_levels + 1);
    // Counting is not bound by the iterator's depth limit: leaf 100, one level too deep to be
    // walked, is included.
    EXPECT_EQ(2u, tree.GetNFields());
    DataTreeIterator it(tree);
    unsigned steps = 0;
    unsigned deepest = 0;
    std::vector<std::pair<unsigned, unsigned>> fields;
    // The cap on steps keeps a walk that does not end from hanging the test; the check of done
    // below would then fail.
    while (it.next() && steps < 100) {
        ++steps;
        deepest = std::max(deepest, it.depth());
        // The level end is tested first because there is no node to look at there. Nodes with a
        // subtree are left out, which leaves the fields.
        if (!it.levelEnd && !it->subtree)
            fields.emplace_back(it.fieldIndex, it->dataCode);
    }
    EXPECT_TRUE(it.done);
    EXPECT_EQ(DataTreeIterator::max_levels, deepest);
    // Leaf 200 has number 1, not 0, as the passed-over leaf 100 has used up number 0.
    EXPECT_THAT(fields, ElementsAre(std::pair(1u, 200u)));
    // Field 0 exists in the count but lies on the level that cannot be entered, so no node is
    // returned.
    EXPECT_EQ(nullptr, tree.GetField(0));
}

// ---------------------------------------------------------------------------
// Building from types

TEST(DataTreeTest, AddFlattensMembersInOrder)
{
    DataTree tree;
    tree.AddAvailableFields(OuterCode, DataTree::keep_aggregates);
    // Outer's members with Inner flattened (and its calculated member right
    // after its own members), Single kept whole, the no-field member left out,
    // the base's members, then Outer's calculated member.
    EXPECT_THAT(DataCodes(tree), ElementsAre(Id, A, B, Sum, SingleMember, List, BaseValue, Twice));
    for (DataTreeNode const& node : tree) {
        // Flattened members of Inner and Base also carry Outer as their context, the type the
        // fields were asked for.
        EXPECT_EQ(static_cast<unsigned>(OuterCode), node.contextTypeCode);
        EXPECT_EQ(noIndex, node.index);
        EXPECT_EQ(nullptr, node.subtree);
    }
    EXPECT_EQ(OffsetOfId(), tree[0].offset);
    EXPECT_EQ(&xtti::TypeReg(21), tree[0].type);
    EXPECT_EQ(OffsetOfInner(), tree[1].offset);
    // Offsets add up through flattened structures: the place of Inner in Outer plus the place of b
    // in Inner.
    EXPECT_EQ(OffsetOfInner() + sizeof(int), tree[2].offset);
    EXPECT_EQ(&xtti::TypeReg(22), tree[2].type);
    // Calculated: no type, the structure's offset, its functions.
    EXPECT_EQ(unsigned(DataTreeNode::calculated), tree[3].mode);
    EXPECT_EQ(nullptr, tree[3].type);
    // The getter of Sum casts its object to Inner, so the node must point to the start of Inner
    // and not of Outer.
    EXPECT_EQ(OffsetOfInner(), tree[3].offset);
    EXPECT_NE(nullptr, tree[3].getter);
    EXPECT_EQ(nullptr, tree[3].setter);
    EXPECT_EQ(&xtti::TypeReg(SingleCode), tree[4].type);
    EXPECT_EQ(OffsetOfSingle(), tree[4].offset);
    EXPECT_EQ(&xtti::TypeReg(InnerListCode), tree[5].type);
    EXPECT_EQ(0u, tree[6].offset);
    EXPECT_NE(nullptr, tree[7].setter);
    EXPECT_EQ(8u, tree.GetNFields());

    DataTree expanded;
    expanded.AddAvailableFields(OuterCode, 3, DataTree::expand_all);
    EXPECT_THAT(DataCodes(expanded), ElementsAre(Id, A, B, Sum, X, Y, List, BaseValue, Twice));
    // Position 5 is Y, the second int of Single. With expansion its offset is that of Single plus
    // one int.
    EXPECT_EQ(OffsetOfSingle() + sizeof(int), expanded[5].offset);
    for (DataTreeNode const& node : expanded) {
        // The index given in the call is put on each node that the expansion produces.
        EXPECT_EQ(3u, node.index);
        EXPECT_TRUE(node.mode & DataTreeNode::indexed);
    }
    EXPECT_EQ(unsigned(DataTreeNode::calculated | DataTreeNode::indexed), expanded[3].mode);
    // Any non-zero value expands.
    DataTree odd;
    odd.AddAvailableFields(OuterCode, static_cast<DataTree::expand_aggregates>(2));
    // One more than the 8 above, since Single's node is replaced by X and Y.
    EXPECT_EQ(9u, odd.size());
}

TEST(DataTreeTest, AddOfAWholeValue)
{
    struct Case {
        unsigned code;
        bool expand;
        std::vector<unsigned> codes;
    };
    // A data code of 0 marks a node for the whole value. The list stays one node even with
    // expansion asked for, while Single is split into X and Y only then.
    for (Case const& c : {Case{22, false, {0}}, Case{InnerListCode, true, {0}}, Case{SingleCode, false, {0}},
                          Case{SingleCode, true, {X, Y}}}) {
        SCOPED_TRACE(c.code);
        DataTree tree;
        tree.Add(c.code, 1, c.expand);
        EXPECT_EQ(c.codes, DataCodes(tree));
        EXPECT_EQ(c.code, tree[0].contextTypeCode);
        EXPECT_EQ(1u, tree[0].index);
        EXPECT_EQ(unsigned(DataTreeNode::indexed), tree[0].mode);
        // When the value was split, the first node describes a member, so its type is not that of
        // the code passed in.
        if (c.codes[0] == 0) {
            EXPECT_EQ(&xtti::TypeReg(c.code), tree[0].type);
        }
    }
}

TEST(DataTreeTest, UnregisteredTypesAreRefused)
{
    DataTree tree;
    TaggedLeaf(tree, 5);
    EXPECT_THROW(tree.Add(UnregisteredCode, noIndex, false), xtti::unknown);
    EXPECT_THROW(tree.NestAvailableFields(UnregisteredCode, DataTree::keep_aggregates), xtti::unknown);
    EXPECT_THROW(tree.NestAvailableFields(UnregisteredCode, 2, DataTree::keep_aggregates), xtti::unknown);
    // The three refused calls added nothing; leaf 5 is still alone.
    EXPECT_EQ(1u, tree.size());
    // The member of an unregistered type fails; what came before it stays.
    try {
        // Broken is taken apart member by member even without expansion. Its first member resolves
        // and is added, then the second one throws, so there is no rollback.
        tree.Add(trees_test::BrokenCode, noIndex, false);
        ADD_FAILURE() << "no exception";
    } catch (xtti::unknown const& e) {
        EXPECT_EQ(L"type code 60699 is not registered", e.message());
    }
    EXPECT_THAT(DataCodes(tree), ElementsAre(5u, Ok));
}

TEST(DataTreeTest, NestAvailableFields)
{
    DataTree tree;
    tree.NestAvailableFields(InnerCode, 2, DataTree::keep_aggregates);
    tree.NestAvailableFields(InnerCode, DataTree::keep_aggregates);
    ASSERT_EQ(2u, tree.size());
    // Nesting adds one node that holds the members in its subtree. The index belongs to that node,
    // and the children have none.
    EXPECT_EQ(unsigned(DataTreeNode::nested | DataTreeNode::indexed), tree[0].mode);
    EXPECT_EQ(2u, tree[0].index);
    EXPECT_EQ(&xtti::TypeReg(InnerCode), tree[0].type);
    ASSERT_NE(nullptr, tree[0].subtree);
    EXPECT_THAT(DataCodes(*tree[0].subtree), ElementsAre(A, B, Sum));
    EXPECT_EQ(noIndex, (*tree[0].subtree)[0].index);
    EXPECT_EQ(unsigned(DataTreeNode::nested), tree[1].mode);
    // Three fields in each subtree; the two nesting nodes are not counted.
    EXPECT_EQ(6u, tree.GetNFields());
}

TEST(DataTreeTest, LeavesAndNestsResolveThroughTheRegistry)
{
    DataTree tree;
    tree.AddLeaf(InnerMember, OuterCode);
    tree.AddLeaf(Sum, OuterCode); // found inside Inner
    tree.AddLeaf(B, 4, InnerCode);
    tree.AddLeaf(77, 0); // no context: the data code only
    tree.AddLeaf(BaseValue, OuterCode);
    ASSERT_EQ(5u, tree.size());
    EXPECT_EQ(&xtti::TypeReg(InnerCode), tree[0].type);
    EXPECT_EQ(OffsetOfInner(), tree[0].offset);
    EXPECT_EQ(static_cast<unsigned>(OuterCode), tree[0].contextTypeCode);
    EXPECT_EQ(0u, tree[0].mode);
    EXPECT_EQ(unsigned(DataTreeNode::calculated), tree[1].mode);
    // As with flattening, a calculated member found inside Inner keeps the offset of Inner.
    EXPECT_EQ(OffsetOfInner(), tree[1].offset);
    EXPECT_NE(nullptr, tree[1].getter);
    EXPECT_EQ(nullptr, tree[1].type);
    EXPECT_EQ(unsigned(DataTreeNode::indexed), tree[2].mode);
    EXPECT_EQ(4u, tree[2].index);
    EXPECT_EQ(sizeof(int), tree[2].offset);
    EXPECT_EQ(77u, tree[3].dataCode);
    EXPECT_EQ(nullptr, tree[3].type);
    EXPECT_EQ(0u, tree[3].contextTypeCode);
    // Base is the first part of Outer, so its member starts at offset 0.
    EXPECT_EQ(0u, tree[4].offset);

    qor::ptr<DataTree> sub(new DataTree);
    sub->AddLeaf(A, InnerCode);
    tree.AddNest(InnerMember, OuterCode, sub);
    // AddNest takes the subtree over from the caller's pointer, which is null afterwards.
    EXPECT_EQ(nullptr, sub.get());
    EXPECT_EQ(unsigned(DataTreeNode::nested), tree.back().mode);
    ASSERT_NE(nullptr, tree.back().subtree);
    EXPECT_EQ(1u, tree.back().subtree->size());
}

TEST(DataTreeTest, UnknownMemberLeavesTheDataCodeOnly)
{
    DataTree tree;
    try {
        tree.AddLeaf(Missing, OuterCode);
        ADD_FAILURE() << "no exception";
    } catch (xtti::unknown const& e) {
        EXPECT_EQ(L"data code 4242 not found in type trees_test::Outer", e.message());
    }
    // The node is added before its data code is looked up, so the exception leaves it in the tree
    // with no type and no mode bits. A caller that catches the exception still finds it there.
    ASSERT_EQ(1u, tree.size());
    EXPECT_EQ(static_cast<unsigned>(Missing), tree[0].dataCode);
    EXPECT_EQ(nullptr, tree[0].type);
    EXPECT_EQ(0u, tree[0].mode);
    // A failed nest does not keep (or leak) its subtree.
    EXPECT_THROW(tree.AddNest(Missing, OuterCode, qor::ptr<DataTree>(Subtree({1}))), xtti::unknown);
    EXPECT_EQ(nullptr, tree.back().subtree);
    EXPECT_EQ(0u, tree.back().mode);
}

TEST(DataTreeTest, NodeOperations)
{
    DataTreeNode node;
    node.SetTypeOnly(22, 6);
    EXPECT_EQ(&xtti::TypeReg(22), node.type);
    EXPECT_EQ(unsigned(DataTreeNode::indexed), node.mode);
    EXPECT_EQ(6u, node.index);
    // A code without a registered type clears the type, and noIndex clears the indexed bit. The
    // old index value remains, so it means something only while that bit is set.
    node.SetTypeOnly(UnregisteredCode, noIndex);
    EXPECT_EQ(nullptr, node.type);
    EXPECT_EQ(0u, node.mode);
    EXPECT_EQ(6u, node.index); // kept
    node.SetTypeOnly(100000, noIndex);
    EXPECT_EQ(nullptr, node.type);

    // AddContext resolves again and keeps the subtree.
    DataTreeNode n;
    n.Set(A, nullptr);
    DataTree* sub = n.AddTree(Subtree({1, 2}));
    EXPECT_EQ(unsigned(DataTreeNode::nested), n.mode);
    // The same subtree pointer comes back, so callers holding it can go on using it.
    EXPECT_EQ(sub, n.AddContext(A, InnerCode));
    EXPECT_EQ(sub, n.subtree);
    EXPECT_EQ(unsigned(DataTreeNode::nested), n.mode);
    EXPECT_EQ(&xtti::TypeReg(21), n.type);
    EXPECT_EQ(static_cast<unsigned>(InnerCode), n.contextTypeCode);

    // Copies are deep; CopyNoSubtree drops the subtree but keeps the mode.
    DataTreeNode copy(n);
    ASSERT_NE(nullptr, copy.subtree);
    EXPECT_NE(n.subtree, copy.subtree);
    EXPECT_EQ(2u, copy.subtree->size());
    DataTreeNode flat;
    flat.CopyNoSubtree(n);
    EXPECT_EQ(nullptr, flat.subtree);
    EXPECT_EQ(unsigned(DataTreeNode::nested), flat.mode);
    EXPECT_EQ(n.type, flat.type);
    // Copying a node onto itself must not wipe it.
    flat.CopyNoSubtree(flat);
    EXPECT_EQ(n.type, flat.type);

    // Assigning a node from inside its own subtree.
    copy = (*copy.subtree)[1];
    // The source node lived in the very subtree that the assignment drops. Its code 2 arrives only
    // if it is read before that subtree is destroyed.
    EXPECT_EQ(2u, copy.dataCode);
    EXPECT_EQ(nullptr, copy.subtree);
    copy = std::as_const(copy);
    EXPECT_EQ(2u, copy.dataCode);

    // SetDescend and the calculated SetField.
    DataTreeNode d;
    d.SetDescend(xtti::TypeReg(InnerCode), Subtree({1}), 3);
    EXPECT_EQ(unsigned(DataTreeNode::nested | DataTreeNode::indexed), d.mode);
    // This overload marks the node as calculated even with both functions null. The earlier index
    // bit goes because noIndex is passed, and the type argument is not stored.
    d.SetField(Sum, noIndex, xtti::TypeReg(21), InnerCode, 0, nullptr, nullptr, Subtree({1}));
    EXPECT_EQ(unsigned(DataTreeNode::calculated | DataTreeNode::nested), d.mode);
    EXPECT_EQ(&xtti::TypeReg(InnerCode), d.type); // kept from before
}

TEST(DataTreeTest, EqualityLooksAtTopLevelCodesAndIndexesOnly)
{
    DataTree a;
    a.AddLeaf(A, InnerCode);
    a.AddLeaf(B, 2, InnerCode);
    DataTree b;
    b.AddType(21, noIndex).dataCode = A;
    b.AddType(30, 2, qor::ptr<DataTree>(Subtree({9}))).dataCode = B;
    // The trees differ in types, in context and in a subtree, yet compare equal: their data codes
    // and indexes match in order.
    EXPECT_TRUE(a == b);
    // A single differing index is enough to make them unequal.
    b.back().index = 3;
    EXPECT_FALSE(a == b);
    b.Clean();
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(DataTree() == b);
}

TEST(DataTreeTest, CopiesAreDeep)
{
    DataTree tree = NestedSample();
    DataTree copy(tree);
    ASSERT_NE(nullptr, copy[1].subtree);
    EXPECT_NE(tree[1].subtree, copy[1].subtree);
    (*copy[1].subtree)[0].dataCode = 99;
    // The write to the copy's subtree must not show through in the source.
    EXPECT_EQ(3u, (*tree[1].subtree)[0].dataCode);
}

TEST(DataTreeTest, ListSizes)
{
    unsigned const list[] = {4, 5, 6, 0, 7};
    // Counting stops at the first 0, so the 7 behind it is not seen.
    EXPECT_EQ(3u, GetListSize(list));
    unsigned const empty[] = {0};
    EXPECT_EQ(0u, GetListSize(empty));
    tree_path_el const path[tree_path_length] = {{5, 0}, {6, 1}, {0, 0}, {7, 0}, {0, 0}};
    // A path ends at the first element whose data code is 0; the {7, 0} after it is ignored.
    EXPECT_EQ(2u, tree_path_size(path));
    tree_path_el const full[tree_path_length] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    EXPECT_EQ(5u, tree_path_size(full));
}

// ---------------------------------------------------------------------------
// Paths

TEST(DataTreePathTest, PathInCode)
{
    DataTree tree;
    tree_path_el const nothing[tree_path_length] = {{0, 0}, {A, 0}};
    // The first element is already the end mark, so no node is added although A follows.
    tree.AddPath(nothing, OuterCode);
    EXPECT_TRUE(tree.empty());

    // The second number of a path element is a one-based index, with 0 for none: {B, 3} gives a
    // node with index 2, and {InnerMember, 0} one without the indexed bit.
    tree_path_el const two[tree_path_length] = {{InnerMember, 0}, {B, 3}, {0, 0}};
    tree.AddPath(two, OuterCode);
    ASSERT_EQ(1u, tree.size());
    DataTreeNode const& top = tree[0];
    EXPECT_EQ(&xtti::TypeReg(InnerCode), top.type);
    EXPECT_EQ(unsigned(DataTreeNode::nested), top.mode);
    ASSERT_NE(nullptr, top.subtree);
    ASSERT_EQ(1u, top.subtree->size());
    DataTreeNode const& child = (*top.subtree)[0];
    EXPECT_EQ(static_cast<unsigned>(B), child.dataCode);
    // Each step is resolved in the type the step before it led to, so B is looked up in Inner and
    // its offset counts from Inner, not from Outer.
    EXPECT_EQ(static_cast<unsigned>(InnerCode), child.contextTypeCode);
    EXPECT_EQ(2u, child.index);
    EXPECT_EQ(unsigned(DataTreeNode::indexed), child.mode);
    EXPECT_EQ(sizeof(int), child.offset);
    EXPECT_EQ(nullptr, child.subtree);
    EXPECT_EQ(1u, tree.GetNFields());

    // After a calculated step the rest is recorded without lookup.
    DataTree calc;
    tree_path_el const after_calc[tree_path_length] = {{Twice, 0}, {A, 0}, {0, 0}};
    calc.AddPath(after_calc, OuterCode);
    ASSERT_EQ(1u, calc.size());
    // A calculated member has no type to search, so the steps after it keep just their data codes.
    EXPECT_EQ(unsigned(DataTreeNode::calculated | DataTreeNode::nested), calc[0].mode);
    DataTreeNode const& rest = (*calc[0].subtree)[0];
    EXPECT_EQ(static_cast<unsigned>(A), rest.dataCode);
    EXPECT_EQ(0u, rest.contextTypeCode);
    EXPECT_EQ(nullptr, rest.type);

    // A failing step throws; the steps before it stay.
    DataTree bad;
    tree_path_el const wrong[tree_path_length] = {{InnerMember, 0}, {Missing, 0}, {0, 0}};
    EXPECT_THROW(bad.AddPath(wrong, OuterCode), xtti::unknown);
    ASSERT_EQ(1u, bad.size());
    // The node of the failing step is there as well, as it is with AddLeaf.
    EXPECT_EQ(1u, bad[0].subtree->size());
}

TEST(DataTreePathTest, PathFromAnIterator)
{
    DataTree tree = NestedSample();
    DataTree path;
    DataTreeIterator fresh(tree);
    // An iterator that has not been moved yet has no position, so the path stays empty.
    path.AddPath(fresh);
    EXPECT_TRUE(path.empty());

    DataTreeIterator it(tree);
    it.next();
    it.next();
    it.next();
    it.next(); // leaf 4 inside node 2
    // Copies the chain of nodes from the root down to the current one, without siblings: node 2
    // holding leaf 4, with 1, 3 and 5 left out.
    path.AddPath(it);
    ASSERT_EQ(1u, path.size());
    EXPECT_EQ(2u, path[0].dataCode);
    EXPECT_EQ(unsigned(DataTreeNode::nested), path[0].mode);
    ASSERT_NE(nullptr, path[0].subtree);
    ASSERT_EQ(1u, path[0].subtree->size());
    EXPECT_EQ(4u, (*path[0].subtree)[0].dataCode);
    EXPECT_EQ(nullptr, (*path[0].subtree)[0].subtree);
    EXPECT_EQ(1u, path.GetNFields());

    // A level end has no node: the default node stands in for it.
    it.next();
    ASSERT_TRUE(it.levelEnd);
    DataTree atEnd;
    atEnd.AddPath(it);
    // The enclosing node 2 is still part of the path, since its level counts as open at the level
    // end.
    ASSERT_EQ(1u, atEnd.size());
    DataTreeNode const& last = (*atEnd[0].subtree)[0];
    EXPECT_EQ(_invalidNode.dataCode, last.dataCode);
    EXPECT_EQ(_invalidNode.index, last.index);
    EXPECT_EQ(nullptr, last.type);
}

TEST(DataTreePathTest, CopyBranch)
{
    DataTree tree = NestedSample();
    DataTree copy;
    DataTreeIterator it(tree);
    copy.CopyBranch(it); // not started
    EXPECT_TRUE(copy.empty());
    it.next();
    it.next(); // node 2 at the root: it and node 5
    // Takes the current node and the siblings after it on the same level, subtrees included. Leaf
    // 1 comes before the position and is not copied.
    copy.CopyBranch(it);
    EXPECT_THAT(DataCodes(copy), ElementsAre(2u, 5u));
    ASSERT_NE(nullptr, copy[0].subtree);
    EXPECT_NE(tree[1].subtree, copy[0].subtree);
    EXPECT_EQ(2u, copy[0].subtree->size());

    // Into the very tree the iterator walks.
    DataTreeIterator self(tree);
    self.next();
    self.next();
    tree.CopyBranch(self);
    // The tree grows while it is also the source. Only the two nodes present at the start may be
    // copied; otherwise the appended ones would be copied in turn.
    EXPECT_THAT(DataCodes(tree), ElementsAre(1u, 2u, 5u, 2u, 5u));
    // The 4 fields from before plus leaves 3, 4 and 5 of the copied branch.
    EXPECT_EQ(7u, tree.GetNFields());

    // An iterator that has run to its end has no current level, so there is nothing to copy.
    DataTreeIterator ended(copy);
    while (ended.next()) {
    }
    DataTree none_copied;
    none_copied.CopyBranch(ended);
    EXPECT_TRUE(none_copied.empty());
}
