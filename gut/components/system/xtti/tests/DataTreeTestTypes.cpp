/*
 * Registers the structures that the data-tree tests look up by type code. Member maps tie each
 * data code to a member and its type, and tables of calculated members add values that functions
 * compute from the whole object. The registrations at the end connect the maps to type codes. The
 * offset functions measure a real Outer object, giving the tests figures that do not come from the
 * registry.
 */
#include "system/xtti/tests/DataTreeTestTypes.h"

#include "system/xtti/builtin.h"
#include "system/xtti/containers.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"

using namespace trees_test;

namespace {

// The object is the Inner itself, even when it sits inside an Outer. The result goes to the cell
// of the field the iterator stands on.
void InnerSum(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    Inner const& inner = *static_cast<Inner const*>(object);
    // Without the cast, int plus unsigned would be unsigned: a = -5 and b = 3 must give -2.
    row.cells[it.fieldIndex] = inner.a + static_cast<int>(inner.b);
}

void OuterTwiceGet(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    row.cells[it.fieldIndex] = static_cast<Outer const*>(object)->id * 2;
}

// Undoes the getter: 14 sets id to 7. An odd 15 also gives 7 and reads back as 14. A cell that
// holds no int leaves id unchanged.
void OuterTwiceSet(void* object, DataTreeIterator& it, RowBuffer const& row)
{
    if (int const* v = row.cells[it.fieldIndex].get<int>())
        static_cast<Outer*>(object)->id = *v / 2;
}

// Keeps the node's address, not a copy, so Probe::last.node may be used only while the walked tree
// lives. A later call overwrites the record.
void ProbeSeen(void const*, DataTreeIterator& it, RowBuffer& row)
{
    Probe::last = Probe::Call{&*it, it.depth(), it.fieldIndex};
    row.cells[it.fieldIndex] = static_cast<int>(it.depth());
}

void MixedTwiceGet(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    row.cells[it.fieldIndex] = static_cast<Mixed const*>(object)->count * 2;
}

// Division cuts toward zero, so 7 stores 3 and -3 stores -1.
void MixedTwiceSet(void* object, DataTreeIterator& it, RowBuffer const& row)
{
    if (int const* v = row.cells[it.fieldIndex].get<int>())
        static_cast<Mixed*>(object)->count = *v / 2;
}

// In these tables the row with code 0 is the end mark and must come last. A null setter makes a
// member read only.
xtti::calculated_member const probe_calculated[] = {{Seen, &ProbeSeen, nullptr}, {0, nullptr, nullptr}};
xtti::calculated_member const inner_calculated[] = {{Sum, &InnerSum, nullptr}, {0, nullptr, nullptr}};
xtti::calculated_member const outer_calculated[] = {{Twice, &OuterTwiceGet, &OuterTwiceSet}, {0, nullptr, nullptr}};
xtti::calculated_member const mixed_calculated[] = {{Twice, &MixedTwiceGet, &MixedTwiceSet}, {0, nullptr, nullptr}};

} // namespace

xtti::member_map const Inner::member_list =
    XTTI_MEMBERS_EX(Inner, inner_calculated, nullptr, XTTI_MEMBER(a, 21, A), XTTI_MEMBER(b, 22, B));
xtti::member_map const Single::member_list = XTTI_MEMBERS(Single, XTTI_MEMBER(x, 21, X), XTTI_MEMBER(y, 21, Y));
xtti::member_map const Base::member_list = XTTI_MEMBERS(Base, XTTI_MEMBER(baseValue, 21, BaseValue));
// The order here, not the layout in memory, decides the order of flattened fields: the base comes
// last although it lies first in Outer. The member marked member_no_field gets no field.
xtti::member_map const Outer::member_list = XTTI_MEMBERS_EX(
    Outer, outer_calculated, nullptr, XTTI_MEMBER(id, 21, Id), XTTI_MEMBER(inner, InnerCode, InnerMember),
    XTTI_MEMBER(single, SingleCode, SingleMember), XTTI_MEMBER_X(hidden, 21, Hidden, xtti::member_no_field, 0),
    XTTI_MEMBER(list, InnerListCode, List), XTTI_BASE(Base, BaseCode, BaseEntry, L"trees_test::Base"));
// The good member stands before the bad one, so adding this type yields one node before it throws.
xtti::member_map const trees_test::Broken::member_list =
    XTTI_MEMBERS(trees_test::Broken, XTTI_MEMBER(ok, 21, Ok), XTTI_MEMBER(bad, UnregisteredCode, Bad));
xtti::member_map const trees_test::Unrelated::member_list = XTTI_MEMBERS(trees_test::Unrelated, XTTI_MEMBER(u, 21, U));
xtti::member_map const Probe::member_list =
    XTTI_MEMBERS_EX(Probe, probe_calculated, nullptr, XTTI_MEMBER(value, 21, A));
Probe::Call Probe::last;
xtti::member_map const Mixed::member_list =
    XTTI_MEMBERS_EX(Mixed, mixed_calculated, nullptr, XTTI_MEMBER(flag, 18, Flag), XTTI_MEMBER(small, 19, Small),
                    XTTI_MEMBER(count, 21, Count), XTTI_MEMBER(ratio, 1650, Ratio));

namespace trees_test {

namespace {
// Gives the distance in bytes between the two addresses; the member must belong to that same
// object.
template <class M>
std::size_t OffsetIn(Outer const& o, M const& member)
{
    return static_cast<std::size_t>(reinterpret_cast<char const*>(&member) - reinterpret_cast<char const*>(&o));
}
// Its values do not matter, as it serves for taking addresses.
Outer const sample;
} // namespace

std::size_t OffsetOfId()
{
    return OffsetIn(sample, sample.id);
}
std::size_t OffsetOfInner()
{
    return OffsetIn(sample, sample.inner);
}
std::size_t OffsetOfSingle()
{
    return OffsetIn(sample, sample.single);
}
std::size_t OffsetOfList()
{
    return OffsetIn(sample, sample.list);
}

} // namespace trees_test

XTTI_CLASS(trees_Inner, Inner, InnerCode, "trees_test::Inner", Inner::member_list, lifecycle, class_compare);
// The single_field flag keeps this type as one field unless expansion is asked for. Inner lacks it
// and is flattened.
XTTI_CLASS(trees_Single, Single, SingleCode, "trees_test::Single", Single::member_list, lifecycle, class_compare,
           single_field);
XTTI_CLASS(trees_Base, Base, BaseCode, "trees_test::Base", Base::member_list, lifecycle);
XTTI_CLASS(trees_Outer, Outer, OuterCode, "trees_test::Outer", Outer::member_list, lifecycle);
// A vector is registered with the type code of its elements and shows up in a tree as one leaf.
XTTI_VECTOR(trees_InnerList, InnerList, InnerListCode, "qor::vector<trees_test::Inner>", InnerCode)
XTTI_CLASS(trees_Broken, trees_test::Broken, trees_test::BrokenCode, "trees_test::Broken",
           trees_test::Broken::member_list, lifecycle);
XTTI_CLASS(trees_Unrelated, trees_test::Unrelated, trees_test::UnrelatedCode, "trees_test::Unrelated",
           trees_test::Unrelated::member_list, lifecycle);
XTTI_VECTOR(trees_BaseList, BaseList, BaseListCode, "qor::vector<trees_test::Base>", BaseCode)
XTTI_CLASS(trees_Probe, Probe, ProbeCode, "trees_test::Probe", Probe::member_list, lifecycle);
XTTI_CLASS(trees_Mixed, Mixed, MixedCode, "trees_test::Mixed", Mixed::member_list, lifecycle);
