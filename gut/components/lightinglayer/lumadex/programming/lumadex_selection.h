#pragma once

#include "lightinglayer/lumadex/programming/lumadex_sel_el.h"
#include "system/qorlib/circ.h"
#include "system/qorlib/ptr.h"
#include "system/xtti/glue.h"

#include <set>

namespace qor {
class bitvec;
}

namespace Lumadex {

// An ordered set of fixtures: each fixture once, in fixture order in its
// pack, with its place in the order in which it was selected.
class Selection {
public:
    static constexpr xtti::type_code TypeCode = 485;
    // The stamp of the change records that Merge and RemoveFixtures fill.
    static constexpr std::uint32_t ChangeStamp = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    Selection() = default;
    Selection(Selection const& other) = default;
    // The pack, the flag and the stamp.
    Selection& operator=(Selection const& other);

    // Merges `other` into this selection: its remove elements take their
    // fixtures out, its other elements add theirs after every fixture
    // present, in fixture order; the orders stay dense. Answers the record
    // of the changes, which merged back undoes them. A fixture that would
    // be placed past the last order, or that names no fixture, is refused
    // with an Error.
    Selection Merge(Selection const& other);
    // Moves the elements whose fixture's bit is set into `removed`; both
    // parts keep their relative order, renumbered from 0. True when
    // `removed` holds any element.
    bool RemoveFixtures(qor::bitvec const& fixtures, Selection& removed);

    circ const& GetStamp() const { return m_stamp; }
    void SetStamp(circ const& stamp) { m_stamp = stamp; }

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    SelPack selPack;
    // Kept with the selection; nothing here decides on it.
    bool hasEmbedded = false;

private:
    // Not stored: 0 on a new selection.
    circ m_stamp{0};
};

// Collects elements, each fixture once, the first added winning, and
// builds a pack of them.
class SelectionBuilder {
public:
    SelectionBuilder();

    void Clean();
    void Add(SelEl const& element);
    // Every element of the pack, in its order.
    void Merge(Pack<SelEl> const& pack);
    // The pack's content becomes the collected elements.
    void Build(Pack<SelEl>& pack) const;

private:
    struct ByFixture {
        bool operator()(SelEl const& a, SelEl const& b) const { return a.GetFixField() < b.GetFixField(); }
    };
    using Elements = std::set<SelEl, ByFixture>;

    qor::ptr<Elements> m_elements;
};

// A group's selection as playback reads it: which fixtures the group holds.
class ResSelection {
public:
    static void ResolveSelEl(SelEl const& element, SelectionBuilder& builder);
    void DoResolve(Selection const& selection);
    // As DoResolve; true.
    bool ResolveAll(Selection const& selection);
    // The fixture's element, whatever its remove flag; null when the
    // fixture is not in the selection.
    SelEl const* Lookup(unsigned int fixId) const;

    Pack<SelEl> const& GetPack() const { return m_pack; }

private:
    Pack<SelEl> m_pack;
};

// Keeps the unit and its registrations linked.
void SelectionLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Selection);
