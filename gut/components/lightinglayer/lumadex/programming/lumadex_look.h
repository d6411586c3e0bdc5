#pragma once

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/os/oslog.h"
#include "system/qorlib/bitvec.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <bitset>
#include <map>
#include <memory>
#include <set>

namespace qor {
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Lumadex {

class KindTimeCache;
class ResPaletteBody;

// Programming of one target copied to another.
struct FOGMapping {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
};

// The programming of a palette, scene or cue body: its elements in key
// order, each slot once, with two summaries that whoever builds or edits
// the elements keeps.
class Look {
public:
    static constexpr xtti::type_code TypeCode = 455;

    class smart_iterator;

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

    // The timing's fade, delay and path pairs, each list sorted and without
    // repeats, and the longest in and out times.
    static void AddTimingToCache(Timing const& timing, TimeCache& cache);
    static void AddTimingToCache(Lkel const& lkel, TimeCache& cache);
    // The times of the elements, those of timing palettes included; a look
    // whose elements give none has the default timing.
    void GetCachedTiming(TimeCache& cache) const;
    // The fade, delay and path that all timed elements of each kind share.
    void GenerateKindTimeCache(KindTimeCache& cache) const;
    // This look becomes the source with the summary's valid times in place
    // of its elements' own, kind by kind.
    void CopyAndModify(Look const& source, KindTimeCache const& cache);

    // The reference edits: each builds the look again from the elements it
    // keeps, and most give the elements they touched, as they were, in
    // `removed`.
    // Sections that name the palette go; an element left with none goes.
    bool RemovePaletteRef(unsigned int paletteId, Look& removed);
    // Sections that name the palette take the palette look's programming
    // for the element (its own key, then its fixture's type or the global
    // target); `newRefs` ends naming the palettes reached only through it.
    bool ResolvePaletteRef(unsigned int paletteId, Look const& paletteLook, qor::bitvec& newRefs, Look& removed);
    bool ResolvePaletteRef(unsigned int paletteId, qor::bitvec& newRefs, Look& removed);
    // Sections that name the old palette name the new one where it programs
    // the element; the others go.
    bool ReplacePaletteRef(unsigned int oldPaletteId, unsigned int newPaletteId, Look& removed);
    // The palette look's programming of the fixture element's type, or of
    // the global target, for the section.
    static bool ResolveGreedy(Lkel const& lkel, LkelBasicData::Section section, Look const& paletteLook,
                              Pack<Lkel>::const_iterator& found);
    // Map elements that name the plot go.
    bool RemovePlotRef(unsigned int plotId, Look& removed);
    // The elements of the fixtures go; `freedPalettes` and `freedGroups`
    // gain what they used and lose what the rest still uses.
    bool RemoveFixtures(qor::bitvec const& fixtures, qor::bitvec& freedPalettes, qor::bitvec& freedGroups,
                        Look& removed);
    // Keeps the elements of these fixtures and every element not of a
    // fixture. Where the longest in-time belonged to an element dropped,
    // that element stays too, so that the look still takes as long.
    void StripFixtures(std::set<unsigned int> const& fixtures);
    // The same without intensity, and without the longest element.
    void StripFixturesAndIntensity(std::set<unsigned int> const& fixtures);
    // Map elements without a plot go; those with an invalid colour channel
    // take the function's default. The number repaired or removed.
    unsigned int CheckLkelMapData();

    smart_iterator GetSmartIterator() const;
    // Merges the iterator's elements into this look; what they displace
    // comes back as a look.
    Look Merge(smart_iterator& iterator, bool checkMutex, bool takeTiming);
    // Replaces the fades, delays or paths of the elements of the kinds and,
    // given a mask, of its targets only.
    void SetTiming(Timing const& timing, bool fades, bool delays, bool paths, FgtMask const* targets,
                   std::set<UserKindId> const& kinds);

    // The colour the values of the target at `at` mix, from its cyan,
    // magenta and yellow, its hue and saturation or its red, green and
    // blue; a colour-wheel slot other than "open" gives none. `at` moves
    // past the target's elements.
    bool GetColor(Pack<Lkel>::const_iterator& at, RGB& colour) const;
    // The first colour of a target.
    bool GetFirstColor(RGB& colour) const;
    // The colour most targets give; of those that tie, the first to reach
    // the count.
    bool GetDominantColor(RGB& colour) const;

    // The default colour channel of a function, where the preferences
    // (network/) give it; NoChannel without them.
    static ColourChannel (*defaultColourChannel)(unsigned int funcId);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    Pack<Lkel> progPack;
    // Some element refers to a palette by embedding or expanding it.
    bool hasEmbedded = false;
    // Some element targets a fixture type, the global target or nothing, so
    // programs fixtures it does not name.
    bool hasGreedy = false;
};

// Walks a look's elements through filters: kinds and their functions, and
// mappings from source to destination targets, each element then
// retargeted, its palette references kept only where the palette also
// programs the destination, and its values checked against the destination
// fixture. The look must outlive the iterator and stay as it is.
class Look::smart_iterator {
public:
    explicit smart_iterator(Look const& look);
    ~smart_iterator();
    smart_iterator(smart_iterator&&) noexcept;
    smart_iterator& operator=(smart_iterator&&) noexcept;

    bool IsValid() const { return m_look && m_position != m_look->progPack.end(); }
    // The element as the filters present it.
    Lkel const& operator*() const { return m_current; }
    Lkel const* operator->() const { return &m_current; }
    smart_iterator& operator++();

    // Only the functions and kinds of these user kinds.
    void SetKindMask(std::set<UserKindId> const& kinds);
    // The mappings' sources' elements, mapping by mapping, retargeted;
    // with `rangeCheck` every destination is a fixture.
    void SetSelectionMask(qor::vector<FOGMapping> const& mappings, bool rangeCheck);
    // On to the first element that passes, or to the end.
    void CheckValid();

private:
    using Position = Pack<Lkel>::const_iterator;

    bool Passes(Lkel const& lkel);
    void Retarget(Lkel const& lkel, FOGMapping const& mapping);
    // False when the element does not fit the destination fixture.
    bool InRange(Position at);
    ResPaletteBody const* Palette(unsigned int id);

    Look const* m_look;
    Position m_position;
    Lkel m_current;
    qor::vector<FOGMapping> m_mappings;
    unsigned int m_mapping = 0;
    bool m_rangeCheck = false;
    bool m_skipNext = false;
    std::bitset<LkelBasicData::NoFunction + 1> m_functions;
    Kind m_kinds;
    std::map<unsigned int, std::unique_ptr<ResPaletteBody>> m_palettes;
};

// "Look" below "Lumadex".
Os::Log::Context const& LookLogContext();

// Keeps the unit and its registrations linked.
void LookLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Look);
