/*
 * Edits the elements of a stored look: drops, resolves or redirects palette references, removes
 * plots or fixtures, and repairs map settings. A pack is not changed in place; the edits read
 * progPack, append the elements to keep to a PackBuilder and write the result back after the loop.
 * Several also collect the affected elements, in their old form, in a second look called removed.
 * The palette edits share RewriteSections, which works section by section, and use ResolveGreedy
 * when a palette has no programming for the exact fixture.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "lightinglayer/lumadex/programming/lumadex_look_support.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"

#include <algorithm>
#include <cstdint>

namespace Lumadex {

using LookSupport::GroupOf;
using LookSupport::IsEmbedding;
using LookSupport::IsFixtureTarget;
using LookSupport::NextId;

namespace {

// Also the value that AsObjectId gives for a section without a palette, so comparing against it
// matches the sections that have no reference.
constexpr std::uint32_t invalidId = 0xFFFFFFFF;
// The intensity bit of a function's status word.
constexpr std::uint16_t intensityStatus = 0x0001;

// A stored palette id against an object id: none is the invalid id.
std::uint32_t AsObjectId(std::uint32_t paletteId)
{
    return paletteId == LkelBasicData::NoPalette ? invalidId : paletteId;
}

bool HasAnySection(Lkel const& lkel)
{
    for (LkelBasicData::Section section : LkelBasicData::AllSections)
        if (lkel.Header().HasSection(section))
            return true;
    return false;
}

// The section of the copy as the other element has it: palette, type, data.
void TakeSectionFrom(Lkel& copy, Lkel const& from, LkelBasicData::Section section)
{
    copy.Header().SetPaletteId(section, from.Header().GetPaletteId(section));
    copy.Header().CopySectionType(from.Header(), section);
    copy.CopySection(from, section);
}

// Ignores NoPalette and ids past the end of the set; the set is never grown here.
void MarkBelow(qor::bitvec& bits, std::uint32_t id)
{
    if (id != LkelBasicData::NoPalette && id < bits.size())
        bits.set(id);
}

unsigned int InDelayAndFade(Lkel const& lkel)
{
    Timing const timing = lkel.GetTiming();
    return timing.inTimeData.fade.data + timing.inTimeData.delay.data;
}

// Ids at or past the other vector's end count as not kept.
void ClearKept(qor::bitvec& freed, qor::bitvec const& kept)
{
    for (unsigned int id = 0; id < kept.size() && id < freed.size(); ++id)
        if (kept.test(id))
            freed.reset(id);
}

using Position = Pack<Lkel>::const_iterator;

// Builds the look again from copies of its elements, each section written
// by `edit` (which says whether the section named the palette): a copy left
// with a section stays, and an element with a named section goes, as it
// was, into `removed`. Whether any section was named.
template <class Edit>
bool RewriteSections(Look& look, Look& removed, Edit edit)
{
    // Rebuilt from the kept elements, since the edit may drop the last one that embeds.
    look.hasEmbedded = false;
    PackBuilder<Lkel> kept;
    PackBuilder<Lkel> touched;
    for (Position at = look.progPack.begin(); at != look.progPack.end(); ++at) {
        Lkel copy(*at);
        bool named = false;
        for (LkelBasicData::Section section : LkelBasicData::AllSections)
            named = edit(copy, at, section) || named;
        // An element that has lost its last section is not put back, so it disappears from the
        // look.
        if (HasAnySection(copy)) {
            look.hasEmbedded = look.hasEmbedded || IsEmbedding(copy);
            kept.Append(copy);
        }
        if (named)
            touched.Append(*at);
    }
    // Must come after the loop, because the position and the elements it gives belong to the pack
    // that is replaced here.
    kept.Finish(look.progPack);
    touched.Finish(removed.progPack);
    return !removed.progPack.empty();
}

} // namespace

ColourChannel (*Look::defaultColourChannel)(unsigned int funcId) = nullptr;

// Drops only the sections that name the palette. An element whose timing names it while its
// setting doesn't stays in the look with the setting alone. Returns whether a section named the
// palette.
bool Look::RemovePaletteRef(unsigned int paletteId, Look& removed)
{
    return RewriteSections(*this, removed, [paletteId](Lkel& copy, Position at, LkelBasicData::Section section) {
        if (AsObjectId(at->Header().GetPaletteId(section)) != paletteId) {
            copy.CopySection(*at, section);
            return false;
        }
        copy.Header().SetPaletteId(section, LkelBasicData::NoPalette);
        copy.Header().SetNoSection(section);
        return true;
    });
}

// Replaces references to the palette with the values the palette holds, and drops a section for
// which it holds none. Returns true only if at least one section received values, so removed can
// be filled although the result is false.
bool Look::ResolvePaletteRef(unsigned int paletteId, Look const& paletteLook, qor::bitvec& newRefs, Look& removed)
{
    // Sections without a palette compare equal to the invalid id, so letting it through would
    // treat them as references and strip them.
    if (paletteId == invalidId) {
        OS_LOG(LookLogContext(), Os::Log::Error, "Invalid object ID");
        return false;
    }
    unsigned int const paletteCount = NextId(Palette::parray.get());
    qor::bitvec keptRefs(paletteCount, false);
    newRefs.resize(paletteCount, false);
    Pack<Lkel> const& palette = paletteLook.progPack;
    bool resolved = false;
    RewriteSections(*this, removed, [&](Lkel& copy, Position at, LkelBasicData::Section section) {
        std::uint32_t const id = at->Header().GetPaletteId(section);
        if (AsObjectId(id) != paletteId) {
            copy.CopySection(*at, section);
            MarkBelow(keptRefs, id);
            return false;
        }
        Position from = palette.find(at.GetSortKey());
        // On failure ResolveGreedy leaves its result untouched, and the position may still point
        // at an exact match that lacks this section. It is set to the end so that the test below
        // sees nothing found.
        if (from == palette.end() || !from->Header().HasSection(section))
            if (!ResolveGreedy(*at, section, paletteLook, from))
                from = palette.end();
        if (from != palette.end()) {
            TakeSectionFrom(copy, *from, section);
            resolved = true;
        } else {
            copy.Header().SetPaletteId(section, LkelBasicData::NoPalette);
            copy.Header().SetNoSection(section);
        }
        // The values taken over can name a palette themselves, and that becomes a new reference of
        // this look. A dropped section has NoPalette by now and marks nothing.
        MarkBelow(newRefs, copy.Header().GetPaletteId(section));
        return true;
    });
    // If the values of palette 4 name palette 9 and an untouched section already names 9, then 9
    // is not new to this look and is taken out.
    newRefs -= keptRefs;
    return resolved;
}

bool Look::ResolvePaletteRef(unsigned int paletteId, qor::bitvec& newRefs, Look& removed)
{
    // A missing body ends the call before the look or removed has been changed.
    auto const body = FindObject<PaletteBody>(PaletteBody::parray.get(), paletteId);
    if (!body) {
        OS_LOG(LookLogContext(), Os::Log::Error, "PaletteBody object not found for ID " << paletteId);
        return false;
    }
    return ResolvePaletteRef(paletteId, body->look, newRefs, removed);
}

// Redirects a section only if the new palette has programming for it, for the exact key or through
// ResolveGreedy; otherwise the section is dropped. Returns whether at least one section was
// redirected.
bool Look::ReplacePaletteRef(unsigned int oldPaletteId, unsigned int newPaletteId, Look& removed)
{
    auto const body = FindObject<PaletteBody>(PaletteBody::parray.get(), newPaletteId);
    if (!body) {
        OS_LOG(LookLogContext(), Os::Log::Error, "PaletteBody object not found for ID " << newPaletteId);
        return false;
    }
    Look const& paletteLook = body->look;
    bool redirected = false;
    RewriteSections(*this, removed, [&](Lkel& copy, Position at, LkelBasicData::Section section) {
        if (AsObjectId(at->Header().GetPaletteId(section)) != oldPaletteId) {
            copy.CopySection(*at, section);
            return false;
        }
        auto const matching = paletteLook.progPack.find(at.GetSortKey());
        Position greedy;
        if ((matching != paletteLook.progPack.end() && matching->Header().HasSection(section)) ||
            ResolveGreedy(*at, section, paletteLook, greedy)) {
            // Only the reference changes. The section's data comes from the old element, not from
            // the new palette.
            copy.Header().SetPaletteId(section, newPaletteId);
            copy.CopySection(*at, section);
            redirected = true;
        } else {
            copy.Header().SetPaletteId(section, LkelBasicData::NoPalette);
            copy.Header().SetNoSection(section);
        }
        return true;
    });
    return redirected;
}

// Finds palette programming that covers the element's fixture indirectly, first for its type, then
// for the global target. The result is written only on success, and the position belongs to the
// pack of paletteLook, so it is of use only while that pack is unchanged.
bool Look::ResolveGreedy(Lkel const& lkel, LkelBasicData::Section section, Look const& paletteLook,
                         Pack<Lkel>::const_iterator& found)
{
    LkelBasicData const& header = lkel.Header();
    if (!IsFixtureTarget(header.GetFgtId())) {
        OS_LOG(LookLogContext(), Os::Log::Error, "Cannot resolve greedy non-fixture programming");
        return false;
    }
    std::uint32_t const fixtureId = header.GetFgtId();
    auto const fixture = FindObject<Fixture>(Fixture::parray.get(), fixtureId);
    if (!fixture) {
        OS_LOG(LookLogContext(), Os::Log::Error, "Fixture object not found for ID " << fixtureId);
        return false;
    }
    LkelSortKey key = lkel.GetSortKey();
    // Only the target is exchanged. The rest of the key stays, so type programming must match the
    // element's function and its remaining key field exactly.
    key.fgtId = LkelBasicData::TypeTarget | (fixture->typeId & FgtId::GroupField);
    Pack<Lkel> const& pack = paletteLook.progPack;
    if (auto const typed = pack.find(key); typed != pack.end() && typed->Header().HasSection(section)) {
        found = typed;
        OS_LOG(LookLogContext(), Os::Log::Debug, "Found type programming for lkel: " << LkelText{*typed});
        return true;
    }
    // The global target's elements of the function, any order: the first.
    std::uint32_t const funcId = key.funcId;
    // Zero is the lowest value of the last key field, so the search lands on the first global
    // entry for the function, if there is one. The checks below are needed because it may also
    // land on a later function or on the end.
    auto global = std::lower_bound(pack.GetIndex().begin(), pack.GetIndex().end(),
                                   LkelSortKey{LkelBasicData::GlobalTarget, funcId, 0},
                                   [](auto const& entry, LkelSortKey const& k) { return entry.key < k; });
    if (global != pack.GetIndex().end() && global->key.fgtId == LkelBasicData::GlobalTarget &&
        global->key.funcId == funcId) {
        Pack<Lkel>::const_iterator const at(&*global, pack.GetBytes());
        if (at->Header().HasSection(section)) {
            found = at;
            OS_LOG(LookLogContext(), Os::Log::Debug, "Found global programming for lkel: " << LkelText{*at});
            return true;
        }
    }
    OS_LOG(LookLogContext(), Os::Log::Debug,
           "Look references no programming for fixture ID " << fixtureId << ", func ID " << key.funcId << ", layer ID "
                                                            << lkel.GetLayerId());
    return false;
}

// Works on whole elements, not sections: one whose map setting names the plot leaves the look
// together with its timing. Returns whether such an element was found.
bool Look::RemovePlotRef(unsigned int plotId, Look& removed)
{
    PackBuilder<Lkel> kept;
    PackBuilder<Lkel> touched;
    bool moved = false;
    for (Lkel const& lkel : progPack) {
        if (lkel.Header().GetSettingType() == LkelBasicData::MAP_SETTING &&
            AsObjectId(lkel.GetSetting(Lkel::Map::Plot)) == plotId) {
            touched.Append(lkel);
            moved = true;
        } else {
            kept.Append(lkel);
        }
    }
    kept.Finish(progPack);
    touched.Finish(removed.progPack);
    return moved;
}

// Moves the elements of the given fixtures to removed and reports which palettes the look no
// longer uses. Elements for groups and types stay. Returns whether an element was moved.
bool Look::RemoveFixtures(qor::bitvec const& fixtures, qor::bitvec& freedPalettes, qor::bitvec& freedGroups,
                          Look& removed)
{
    hasEmbedded = false;
    unsigned int const paletteCount = NextId(Palette::parray.get());
    unsigned int const groupCount = NextId(Group::parray.get());
    qor::bitvec keptPalettes(paletteCount, false);
    qor::bitvec keptGroups(groupCount, false);
    // The sets are only ever enlarged, so bits the caller passed in survive unless a kept element
    // still uses that palette or group. No bit of freedGroups is set here; it is only cleared.
    if (freedPalettes.size() < paletteCount)
        freedPalettes.resize(paletteCount, false);
    if (freedGroups.size() < groupCount)
        freedGroups.resize(groupCount, false);
    PackBuilder<Lkel> kept;
    PackBuilder<Lkel> touched;
    for (Lkel const& lkel : progPack) {
        LkelBasicData const& header = lkel.Header();
        std::uint32_t const fgtId = header.GetFgtId();
        if (IsFixtureTarget(fgtId) && fgtId < fixtures.size() && fixtures.test(fgtId)) {
            for (std::uint32_t const id : {header.GetSettingPaletteId(), header.GetTimingPaletteId()}) {
                if (id == LkelBasicData::NoPalette)
                    continue;
                // An id can lie past the palette count, so the set grows to hold it. NoPalette is
                // skipped above and can't cause a resize.
                if (id >= freedPalettes.size())
                    freedPalettes.resize(id + 1, false);
                freedPalettes.set(id);
            }
            touched.Append(lkel);
            continue;
        }
        MarkBelow(keptPalettes, header.GetTimingPaletteId());
        MarkBelow(keptPalettes, header.GetSettingPaletteId());
        std::uint32_t group = 0;
        if (GroupOf(fgtId, group) && group < keptGroups.size())
            keptGroups.set(group);
        hasEmbedded = hasEmbedded || IsEmbedding(lkel);
        kept.Append(lkel);
    }
    // Done after the loop because a later element may still use a palette that a removed one
    // named. If fixture 3 goes and fixture 8 also names palette 6, palette 6 is not freed.
    ClearKept(freedPalettes, keptPalettes);
    ClearKept(freedGroups, keptGroups);
    kept.Finish(progPack);
    touched.Finish(removed.progPack);
    return !removed.progPack.empty();
}

// The set names the fixtures to keep; elements for other fixtures are dropped, while groups and
// types stay. The longest fade plus delay in the look is preserved even if its element belongs to
// a dropped fixture.
void Look::StripFixtures(std::set<unsigned int> const& fixtures)
{
    unsigned int longestAll = 0;
    unsigned int longestKept = 0;
    Lkel longest;
    PackBuilder<Lkel> kept;
    for (Lkel const& lkel : progPack) {
        bool const timed = lkel.Header().GetTimingType() != LkelBasicData::NO_TIMING;
        unsigned int const inTime = timed ? InDelayAndFade(lkel) : 0;
        // Measured before the fixture test, so dropped elements count too. With equal times the
        // first element is remembered.
        if (timed && inTime > longestAll) {
            longestAll = inTime;
            longest = lkel;
        }
        std::uint32_t const fgtId = lkel.Header().GetFgtId();
        if (IsFixtureTarget(fgtId) && !fixtures.contains(fgtId))
            continue;
        if (timed && inTime > longestKept)
            longestKept = inTime;
        kept.Append(lkel);
    }
    // If the longest time was 50 and only 20 is left among the kept elements, the element with 50
    // is put back. If a kept element is just as long, nothing is added.
    if (longestKept < longestAll)
        kept.Append(longest);
    kept.Finish(progPack);
}

// Keeps the fixtures in the set and the non-fixture targets, but without intensity functions.
// Unlike StripFixtures it doesn't put back the element with the longest time.
void Look::StripFixturesAndIntensity(std::set<unsigned int> const& fixtures)
{
    PackBuilder<Lkel> kept;
    for (Lkel const& lkel : progPack) {
        std::uint32_t const fgtId = lkel.Header().GetFgtId();
        if (IsFixtureTarget(fgtId) && !fixtures.contains(fgtId))
            continue;
        std::uint32_t const funcId = lkel.Header().GetFuncId();
        // NoFunction is tested first, so no status is asked for an element that has no function;
        // such an element is kept.
        if (funcId != LkelBasicData::NoFunction && (FuncId(funcId).GetStatus() & intensityStatus))
            continue;
        kept.Append(lkel);
    }
    kept.Finish(progPack);
}

// Returns the number of elements removed or repaired. A map setting without a plot is removed, and
// an invalid channel is replaced by the function's default. If there is no valid default the
// element stays as it is and isn't counted.
unsigned int Look::CheckLkelMapData()
{
    unsigned int count = 0;
    PackBuilder<Lkel> repaired;
    for (Lkel const& lkel : progPack) {
        if (lkel.Header().GetSettingType() != LkelBasicData::MAP_SETTING) {
            repaired.Append(lkel);
            continue;
        }
        if (lkel.GetSetting(Lkel::Map::Plot) == LkelBasicData::NoPalette) {
            OS_LOG(LookLogContext(), Os::Log::Warning, "Found an invalid plot id in the lkel, removing");
            ++count;
            continue;
        }
        auto const channel = static_cast<ColourChannel>(lkel.GetSetting(Lkel::Map::ColourChannel));
        if (IsValid(channel)) {
            repaired.Append(lkel);
            continue;
        }
        std::uint32_t const funcId = lkel.GetSortKey().funcId;
        // The hook is null until something sets it, so it is tested before the call. Without it
        // the fallback is NoChannel.
        ColourChannel const fallback = defaultColourChannel ? defaultColourChannel(funcId) : NoChannel;
        if (IsValid(fallback)) {
            OS_LOG(LookLogContext(), Os::Log::Warning,
                   "Found an invalid colour channel=" << static_cast<int>(channel)
                                                      << " in the lkel, using default channel="
                                                      << static_cast<int>(fallback) << " for funcId=" << funcId);
            // The loop gives const elements of the pack, so the repair is made on a copy.
            Lkel copy(lkel);
            copy.SetSetting(Lkel::Map::ColourChannel, static_cast<std::uint32_t>(fallback));
            repaired.Append(copy);
            ++count;
        } else {
            OS_LOG(LookLogContext(), Os::Log::Error,
                   "Found an invalid colour channel=" << static_cast<int>(channel)
                                                      << " in the lkel, unable to find default channel for funcId="
                                                      << funcId);
            repaired.Append(lkel);
        }
    }
    // With nothing removed or repaired, the builder's result is discarded and the pack isn't
    // rewritten.
    if (count != 0)
        repaired.Finish(progPack);
    return count;
}

} // namespace Lumadex
