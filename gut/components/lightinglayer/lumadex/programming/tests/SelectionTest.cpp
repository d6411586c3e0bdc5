/*
 * Runs selections of fixtures through merging, splitting, building, lookup, assignment and
 * storage, and compares the results element by element. SelectionFrom turns a list of plain tuples
 * into a Selection and ElementsOf turns a pack back into such a list, so expected values can be
 * written as literals. Merge and RemoveFixtures change the selection they are called on and hand
 * the difference out as a second Selection, so those tests check both sides. Orders matter as much
 * as membership: many cases exist only to pin down which number an element ends up with.
 */
#include "lightinglayer/lumadex/programming/lumadex_selection.h"

#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "system/qorlib/bitvec.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace {

using Lumadex::Pack;
using Lumadex::Selection;
using Lumadex::SelEl;

// (fixture, order, remove) of each element in fixture order.
using SelectionElement = std::tuple<unsigned int, unsigned int, bool>;
using SelectionElements = std::vector<SelectionElement>;

// The pack's own sequence is kept, so comparing two of these lists checks the position of the
// elements as well as their values.
SelectionElements ElementsOf(Pack<SelEl> const& pack)
{
    SelectionElements elements;
    for (SelEl const& element : pack)
        elements.emplace_back(element.GetFixField(), element.GetOrder(), element.IsRemove());
    return elements;
}

// Nothing is sorted or checked for duplicates here; the elements reach the builder in the sequence
// given.
Selection SelectionFrom(SelectionElements const& elements)
{
    Lumadex::PackBuilder<SelEl> builder;
    for (auto const& [fixture, order, remove] : elements)
        builder.Append(SelEl(fixture, order, remove));
    Selection selection;
    builder.Finish(selection.selPack);
    return selection;
}

// The fixtures in the selection's order.
std::vector<unsigned int> InOrder(Selection const& selection)
{
    // The order stands first in the pair, so the plain sort goes by order and falls back to the
    // fixture only on a tie.
    std::vector<std::pair<unsigned int, unsigned int>> byOrder;
    for (SelEl const& element : selection.selPack)
        byOrder.emplace_back(element.GetOrder(), element.GetFixField());
    std::sort(byOrder.begin(), byOrder.end());
    std::vector<unsigned int> fixtures;
    for (auto const& [order, fixture] : byOrder)
        fixtures.push_back(fixture);
    return fixtures;
}

// A new fixture takes the next free order whatever order it came with, and a removal closes the
// gap it leaves. In the case with a removal below the new fixtures, 8 is lined up behind 9 at
// order 2; taking out 5 at order 0 then moves 9 to 0 and 8 to 1.
TEST(SelectionTest, MergeAddsAndRemovesKeepingTheOrdersDense)
{
    struct Case {
        char const* what;
        SelectionElements mine;
        SelectionElements theirs;
        SelectionElements merged;
        // The record is the inverse of the change: an added fixture appears as a remove element
        // with its final order, a removed one as a plain element with the order it had before.
        // Fixtures that merely stayed, or were absent when removed, leave no entry.
        SelectionElements record;
    } const cases[] = {
        {"into an empty selection, in fixture order",
         {},
         {{7, 5, false}, {2, 9, false}, {4, 0, false}},
         {{2, 0, false}, {4, 1, false}, {7, 2, false}},
         {{2, 0, true}, {4, 1, true}, {7, 2, true}}},
        {"removing the middle of three",
         {{10, 0, false}, {11, 1, false}, {12, 2, false}},
         {{11, 0, true}},
         {{10, 0, false}, {12, 1, false}},
         {{11, 1, false}}},
        {"only removes, of fixtures that are absent",
         {{10, 0, false}, {12, 1, false}},
         {{3, 0, true}, {11, 0, true}, {20, 0, true}},
         {{10, 0, false}, {12, 1, false}},
         {}},
        {"fixtures present keep their order, new ones come last",
         {{5, 1, false}, {9, 0, false}},
         {{1, 0, false}, {5, 7, false}, {6, 3, false}},
         {{1, 2, false}, {5, 1, false}, {6, 3, false}, {9, 0, false}},
         {{1, 2, true}, {6, 3, true}}},
        {"a removal below the new fixtures moves them down",
         {{5, 0, false}, {9, 1, false}},
         {{5, 0, true}, {8, 0, false}},
         {{8, 1, false}, {9, 0, false}},
         {{5, 0, false}, {8, 1, true}}},
        {"remove flags of the stayers are cleared", {{5, 0, true}}, {{5, 0, false}}, {{5, 0, false}}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Selection selection = SelectionFrom(c.mine);
        // Values that differ from the defaults, so the checks below can tell that the merge left
        // the flag and the stamp of its target alone.
        selection.hasEmbedded = true;
        selection.SetStamp(42);
        Selection const record = selection.Merge(SelectionFrom(c.theirs));
        EXPECT_EQ(ElementsOf(selection.selPack), c.merged);
        EXPECT_EQ(ElementsOf(record.selPack), c.record);
        EXPECT_TRUE(selection.hasEmbedded);
        EXPECT_EQ(std::uint32_t(selection.GetStamp()), 42u);
        EXPECT_FALSE(record.hasEmbedded);
        EXPECT_EQ(std::uint32_t(record.GetStamp()), Selection::ChangeStamp);
    }
}

// Merging the change record back takes the selection back to its fixtures,
// the restored ones last in the order.
TEST(SelectionTest, TheChangeRecordUndoesAMerge)
{
    Selection selection = SelectionFrom({{1, 0, false}, {2, 1, false}, {3, 2, false}});
    // Fixture 2 leaves order 1, 3 moves down to 1 and 8 gets 2, so the record holds 2 to be added
    // and 8 to be removed.
    Selection const record = selection.Merge(SelectionFrom({{2, 0, true}, {8, 0, false}}));
    EXPECT_EQ(InOrder(selection), (std::vector<unsigned int>{1, 3, 8}));
    Selection const again = selection.Merge(record);
    EXPECT_EQ(InOrder(selection), (std::vector<unsigned int>{1, 3, 2}));
    // Both entries carry order 2 and do not clash: for fixture 2 it is the new place, for fixture
    // 8 the one it has just given up.
    EXPECT_EQ(ElementsOf(again.selPack), (SelectionElements{{2, 2, true}, {8, 2, false}}));
}

// A fixture past the last order, or no fixture at all, is refused with an
// Error rather than numbered over another.
TEST(SelectionTest, MergeRefusesWhatDoesNotFit)
{
    testsupport::ScopedLogRecorder log;
    // Fixture 1 sits one below the limit, at 8190, so there is room for a single newcomer: 2 gets
    // 8191 and 3 would need 8192. The gap below 8190 is not used, as a merge closes only the gaps
    // its own removals open.
    Selection selection = SelectionFrom({{1, SelEl::MaxOrder - 1, false}});
    Selection const record = selection.Merge(SelectionFrom({{2, 0, false}, {3, 0, false}, {0xFFFFFFFF, 0, false}}));
    EXPECT_EQ(ElementsOf(selection.selPack),
              (SelectionElements{{1, SelEl::MaxOrder - 1, false}, {2, SelEl::MaxOrder, false}}));
    // The refused elements are missing from the record too, so merging it back would not touch
    // fixtures that never got in.
    EXPECT_EQ(ElementsOf(record.selPack), (SelectionElements{{2, SelEl::MaxOrder, true}}));
    EXPECT_EQ(log->Count(Os::Log::Error, "Selection merge: fixture ID 3 would pass order 8191; refused"), 1u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Selection merge: an element without a fixture is refused"), 1u);

    // Removals in the same merge make room first.
    Selection full = SelectionFrom({{1, SelEl::MaxOrder - 1, false}, {4, SelEl::MaxOrder, false}});
    // Removing 4 frees order 8191 before 5 is numbered; numbering first would have refused 5.
    full.Merge(SelectionFrom({{4, 0, true}, {5, 0, false}}));
    EXPECT_EQ(ElementsOf(full.selPack),
              (SelectionElements{{1, SelEl::MaxOrder - 1, false}, {5, SelEl::MaxOrder, false}}));
}

// Each part is numbered from 0 by the former orders, not by fixture. Of those that stay, 12 had
// order 2, 5 had 7 and 40 had 9, which gives 0, 1 and 2; of those taken out, 9 had 1 and 3 had 4,
// which gives 0 and 1. Remove flags travel along unchanged.
TEST(SelectionTest, RemoveFixturesSplitsAndRenumbersBothParts)
{
    // The vector ends at 31, so fixture 40 lies beyond it and must count as not set. Bit 31 is set
    // without a matching fixture, which must do no harm.
    qor::bitvec fixtures(32, false);
    fixtures.set(3);
    fixtures.set(9);
    fixtures.set(31);
    Selection selection = SelectionFrom({{3, 4, false}, {5, 7, false}, {9, 1, true}, {12, 2, false}, {40, 9, false}});
    // The output starts with an element of its own to show that its old content is replaced, not
    // added to.
    Selection removed = SelectionFrom({{1, 0, false}});
    EXPECT_TRUE(selection.RemoveFixtures(fixtures, removed));
    EXPECT_EQ(ElementsOf(selection.selPack), (SelectionElements{{5, 1, false}, {12, 0, false}, {40, 2, false}}));
    EXPECT_EQ(ElementsOf(removed.selPack), (SelectionElements{{3, 1, false}, {9, 0, true}}));
    EXPECT_EQ(std::uint32_t(removed.GetStamp()), Selection::ChangeStamp);

    // Nothing set: nothing moves, but the orders become dense.
    Selection sparse = SelectionFrom({{2, 6, false}, {4, 3, false}});
    Selection none;
    // The result tells whether a fixture was taken out, not whether the selection changed: it is
    // false here although the orders 6 and 3 become 1 and 0.
    EXPECT_FALSE(sparse.RemoveFixtures(qor::bitvec(), none));
    EXPECT_EQ(ElementsOf(sparse.selPack), (SelectionElements{{2, 1, false}, {4, 0, false}}));
    EXPECT_TRUE(none.selPack.empty());
}

// The first element added for a fixture wins with its order and flag. The second 9 and the merged
// 2 are therefore dropped, while 4 is new and comes in.
TEST(SelectionTest, TheBuilderKeepsTheFirstOfEachFixtureInFixtureOrder)
{
    Lumadex::SelectionBuilder builder;
    builder.Add(SelEl(9, 0));
    builder.Add(SelEl(2, 1, true));
    builder.Add(SelEl(9, 5, true));
    builder.Merge(SelectionFrom({{2, 7, false}, {4, 2, false}}).selPack);
    // Build must replace what the pack holds, so fixture 1 may not survive.
    Pack<SelEl> pack = SelectionFrom({{1, 1, false}}).selPack;
    builder.Build(pack);
    EXPECT_EQ(ElementsOf(pack), (SelectionElements{{2, 1, true}, {4, 2, false}, {9, 0, false}}));
    builder.Clean();
    builder.Build(pack);
    EXPECT_TRUE(pack.empty());
}

// A resolved selection tells which fixtures a group holds, a remove element
// among them.
TEST(SelectionTest, LookupOfAResolvedSelection)
{
    Lumadex::ResSelection resolved;
    // A lookup before anything was resolved gives null instead of failing.
    EXPECT_EQ(resolved.Lookup(3), nullptr);
    EXPECT_TRUE(resolved.ResolveAll(SelectionFrom({{3, 0, false}, {7, 1, true}})));
    ASSERT_NE(resolved.Lookup(7), nullptr);
    EXPECT_TRUE(resolved.Lookup(7)->IsRemove());
    EXPECT_EQ(resolved.Lookup(3)->GetOrder(), 0u);
    EXPECT_EQ(resolved.Lookup(4), nullptr);
    EXPECT_EQ(resolved.Lookup(0xFFFFFFFF), nullptr);
    // Resolving again discards the earlier result, so an empty selection leaves nothing to find.
    resolved.DoResolve(Selection());
    EXPECT_EQ(resolved.Lookup(3), nullptr);

    // The resolved group cache keeps one per group.
    auto const held = std::make_shared<Lumadex::ResSelection>();
    held->DoResolve(SelectionFrom({{5, 0, false}}));
    Lumadex::ResGroupBody body;
    body.selection = held;
    // The copy has to keep its own resolved selection: emptying the one behind held afterwards
    // must not take fixture 5 away from it.
    Lumadex::ResGroupBody const copy = body;
    held->DoResolve(Selection());
    EXPECT_NE(copy.selection->Lookup(5), nullptr);
}

TEST(SelectionTest, AssignmentCopiesThePackTheFlagAndTheStamp)
{
    Selection source = SelectionFrom({{4, 0, false}});
    source.hasEmbedded = true;
    source.SetStamp(7);
    // The target starts with more elements than the source, so leftovers from the old pack would
    // show.
    Selection target = SelectionFrom({{1, 0, false}, {2, 1, false}});
    target = source;
    EXPECT_EQ(ElementsOf(target.selPack), ElementsOf(source.selPack));
    EXPECT_TRUE(target.hasEmbedded);
    EXPECT_EQ(std::uint32_t(target.GetStamp()), 7u);
    Selection& self = target;
    // Self-assignment must not empty the pack before reading from it.
    target = self;
    EXPECT_EQ(ElementsOf(target.selPack), (SelectionElements{{4, 0, false}}));
    EXPECT_EQ(std::uint32_t(Selection().GetStamp()), 0u);
}

// The registered selection: stored through its members, in binary and as
// text, its stamp not.
TEST(SelectionTest, ARegisteredSelectionIsStoredWithItsPackAndFlag)
{
    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(Selection::TypeCode);
    Selection source = SelectionFrom({{4, 1, false}, {6, 0, true}});
    source.hasEmbedded = true;
    source.SetStamp(9);
    for (bool text : {false, true}) {
        SCOPED_TRACE(text);
        xtti_test::WriteArchive(
            dir, "selection", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &source, reg, text); }, text);
        // A fresh selection has stamp 0, so finding 0 after the load, and not the 9 of the source,
        // shows that the stamp was not stored.
        Selection back;
        xtti_test::ReadArchive(dir / "selection", [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, text);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_EQ(ElementsOf(back.selPack), ElementsOf(source.selPack));
        EXPECT_TRUE(back.hasEmbedded);
        EXPECT_EQ(std::uint32_t(back.GetStamp()), 0u);
        // The registered comparison finds the two equal although their stamps are 0 and 9, so it
        // does not look at the stamp.
        EXPECT_EQ(reg.compare(&back, &source, reg), 0);
    }
}

} // namespace
