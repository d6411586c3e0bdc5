#pragma once

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/os/oslog.h"
#include "system/qorlib/bitvec.h"
#include "system/xtti/glue.h"

#include <set>

namespace qor {
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Lumadex {

// The programming of a palette, scene or cue body: its elements in key
// order, each slot once, with two summaries that whoever builds or edits
// the elements keeps.
class Look {
public:
    static constexpr xtti::type_code TypeCode = 455;

    static xtti::member_map const member_list;

    Look() = default;

    // No elements, both flags false.
    void Clean();

    // The flags, then the elements; an archive of version 6 or 7 holds a
    // type id between them, read and dropped. A global look of version 5 and
    // older is moved onto the global target, and the looks of tagged
    // archives of version 7 and older lose their elements above layer 1.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The text form has no place for elements: a look that has some fails
    // the stream.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    // The kinds of the functions programmed, E for elements on an effect
    // layer (whose functions count only with `includeLayers`) and T for
    // timing.
    Kind GenerateKind(bool includeLayers) const;
    // Adds every section some element carries.
    void GenerateSections(LkelBasicData::Sections& sections) const;
    // Marks the palettes and groups the elements refer to, the vectors
    // first grown to their arrays' next ids.
    void GenerateUsage(qor::bitvec& palettes, qor::bitvec& groups) const;
    // What this look uses against an earlier usage.
    void GenerateUsageDiffs(qor::bitvec const& oldPalettes, qor::bitvec const& oldGroups, qor::bitvec& addedPalettes,
                            qor::bitvec& removedPalettes, qor::bitvec& addedGroups, qor::bitvec& removedGroups) const;
    // The same against what another look uses.
    void GenerateUsageDiffs(Look const& old, qor::bitvec& addedPalettes, qor::bitvec& addedGroups,
                            qor::bitvec& removedPalettes, qor::bitvec& removedGroups) const;
    // Adds the plots the map elements name; returns how many were new.
    unsigned int GetAllPlots(std::set<PlotId>& plots) const;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    Pack<Lkel> progPack;
    // Some element refers to a palette by embedding or expanding it.
    bool hasEmbedded = false;
    // Some element targets a fixture type, the global target or nothing, so
    // programs fixtures it does not name.
    bool hasGreedy = false;
};

// "Look" below "Lumadex".
Os::Log::Context const& LookLogContext();

// Keeps the unit and its registrations linked.
void LookLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Look);
