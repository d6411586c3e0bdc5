/*
 * Edits selections and resolves them for lookup, with the packs treated as immutable lists:
 * elements are read into plain vectors or a set, changed there, and written back through a pack
 * builder. Merging and removing fixtures work on the selection itself and hand the difference out
 * as a second selection marked with the change stamp. Resolving runs each element through a set
 * keyed by fixture into a pack of its own, which lookups then search.
 */
#include "lightinglayer/lumadex/programming/lumadex_selection.h"

#include "system/qorlib/bitvec.h"
#include "system/xtti/glue.h"

#include <algorithm>
#include <vector>

namespace Lumadex {

namespace {

using Elements = std::vector<SelEl>;

void BuildFrom(Elements const& elements, Pack<SelEl>& pack)
{
    PackBuilder<SelEl> builder;
    for (SelEl const& element : elements)
        builder.Append(element);
    builder.Finish(pack);
}

// The distinct orders of the elements, ascending.
std::vector<unsigned int> OrdersOf(Elements const& elements)
{
    std::vector<unsigned int> orders;
    orders.reserve(elements.size());
    for (SelEl const& element : elements)
        orders.push_back(element.GetOrder());
    std::sort(orders.begin(), orders.end());
    // Dropping duplicates makes a position in this list a rank; a repeated order would otherwise
    // be counted twice in CountBelow.
    orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
    return orders;
}

// How many of the ascending `orders` lie below `order`.
unsigned int CountBelow(std::vector<unsigned int> const& orders, unsigned int order)
{
    // The index of the first order not below the given one is the count: with orders 2, 5 and 9,
    // order 5 gives 1 and order 7 gives 2.
    return static_cast<unsigned int>(std::lower_bound(orders.begin(), orders.end(), order) - orders.begin());
}

// Each order to its rank among the orders that occur, so that they run
// 0, 1, 2 in the same relative order.
void Renumber(Elements& elements)
{
    // Taken before any element changes, so each rank comes from the old orders. Elements that
    // share an order get the same rank.
    std::vector<unsigned int> const orders = OrdersOf(elements);
    for (SelEl& element : elements)
        element.SetOrder(CountBelow(orders, element.GetOrder()));
}

} // namespace

Selection& Selection::operator=(Selection const& other)
{
    if (this != &other) {
        hasEmbedded = other.hasEmbedded;
        m_stamp = other.m_stamp;
        selPack.Copy(other.selPack);
    }
    return *this;
}

// With fixtures 5, 7 and 9 at orders 0, 1 and 2, merging a removal of 7 and an addition of 8 moves
// 9 to order 1 and puts 8 at order 2.
Selection Selection::Merge(Selection const& other)
{
    // One past the highest order present, 0 for an empty selection.
    unsigned int next = 0;
    for (SelEl const& element : selPack)
        next = std::max(next, element.GetOrder() + 1);

    Elements kept;
    Elements leaving;
    Elements joining;
    auto mine = selPack.begin();
    auto theirs = other.selPack.begin();
    while (mine != selPack.end() || theirs != other.selPack.end()) {
        // The end tests come first, so a sort key is read only while both iterators stand on an
        // element.
        bool const onlyMine =
            theirs == other.selPack.end() || (mine != selPack.end() && mine.GetSortKey() < theirs.GetSortKey());
        bool const onlyTheirs = !onlyMine && (mine == selPack.end() || theirs.GetSortKey() < mine.GetSortKey());
        if (onlyMine) {
            kept.push_back(*mine++);
        } else if (onlyTheirs) {
            if (!theirs->IsRemove())
                joining.push_back(*theirs);
            ++theirs;
        } else {
            (theirs->IsRemove() ? leaving : kept).push_back(*mine);
            ++mine;
            ++theirs;
        }
    }

    // Every removed order below a place moves it down by one; the joining
    // fixtures follow every fixture present, all of whose removed orders
    // lie below them.
    std::vector<unsigned int> const removed = OrdersOf(leaving);
    Elements record;
    for (SelEl element : leaving) {
        element.SetRemove(false);
        record.push_back(element);
    }
    for (SelEl& element : kept) {
        element.SetOrder(element.GetOrder() - CountBelow(removed, element.GetOrder()));
        element.SetRemove(false);
    }
    // Cannot wrap: the removed orders are distinct and all below next, so there are at most next
    // of them.
    unsigned int order = next - static_cast<unsigned int>(removed.size());
    for (SelEl element : joining) {
        if (element.GetFixField() == SelEl::NoFixture) {
            OS_LOG(SelectionLogContext(), Os::Log::Error, "Selection merge: an element without a fixture is refused");
            continue;
        }
        // A refusal does not advance the order, so once the limit is passed the remaining
        // additions are refused too, and none of them enters the record.
        if (order > SelEl::MaxOrder) {
            OS_LOG(SelectionLogContext(), Os::Log::Error,
                   "Selection merge: fixture ID " << element.GetFixField() << " would pass order " << SelEl::MaxOrder
                                                  << "; refused");
            continue;
        }
        element.SetOrder(order++);
        element.SetRemove(false);
        kept.push_back(element);
        element.SetRemove(true);
        record.push_back(element);
    }
    // Written only now, since the walk above reads the old pack.
    BuildFrom(kept, selPack);

    Selection changes;
    BuildFrom(record, changes.selPack);
    changes.m_stamp = ChangeStamp;
    return changes;
}

bool Selection::RemoveFixtures(qor::bitvec const& fixtures, Selection& removed)
{
    Elements staying;
    Elements leaving;
    for (SelEl const& element : selPack)
        (fixtures.test(element.GetFixField()) ? leaving : staying).push_back(element);
    // Each part is ranked by itself: if orders 1 and 3 leave 0 to 3, both parts end with 0 and 1.
    Renumber(staying);
    Renumber(leaving);
    BuildFrom(staying, selPack);
    BuildFrom(leaving, removed.selPack);
    removed.m_stamp = ChangeStamp;
    return !removed.selPack.empty();
}

SelectionBuilder::SelectionBuilder() : m_elements(new Elements) {}

void SelectionBuilder::Clean()
{
    m_elements.reset(new Elements);
}

void SelectionBuilder::Add(SelEl const& element)
{
    // The set compares the fixture field alone, so a later element with another order or remove
    // flag is dropped if its fixture is present.
    m_elements->insert(element);
}

void SelectionBuilder::Merge(Pack<SelEl> const& pack)
{
    for (SelEl const& element : pack)
        Add(element);
}

void SelectionBuilder::Build(Pack<SelEl>& pack) const
{
    PackBuilder<SelEl> builder;
    for (SelEl const& element : *m_elements)
        builder.Append(element);
    builder.Finish(pack);
}

void ResSelection::ResolveSelEl(SelEl const& element, SelectionBuilder& builder)
{
    builder.Add(element);
}

void ResSelection::DoResolve(Selection const& selection)
{
    // A new builder for each call, so the result replaces the earlier one instead of adding to it.
    SelectionBuilder builder;
    for (SelEl const& element : selection.selPack)
        ResolveSelEl(element, builder);
    builder.Build(m_pack);
}

bool ResSelection::ResolveAll(Selection const& selection)
{
    DoResolve(selection);
    return true;
}

SelEl const* ResSelection::Lookup(unsigned int fixId) const
{
    // An id this large cannot match a packed fixture, and NoFixture itself must not find an
    // element that has none.
    if (fixId >= SelEl::NoFixture || m_pack.empty())
        return nullptr;
    auto const found = m_pack.find(fixId);
    return found == m_pack.end() ? nullptr : &*found;
}

void SelectionLinkControl() {}

// The member labels are this project's own: nothing it reads fixes them.
xtti::member_map const Selection::member_list =
    XTTI_MEMBERS(Selection, XTTI_MEMBER(selPack, 484, 3901), XTTI_MEMBER(hasEmbedded, 18, 3902));

} // namespace Lumadex

XTTI_CLASS(Selection, Lumadex::Selection, 485, "Selection", Lumadex::Selection::member_list, lifecycle, class_compare);
