#include "lightinglayer/lumadex/programming/lumadex_res_look.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "system/os/oslock.h"

#include <algorithm>
#include <iterator>

namespace Lumadex {

namespace {

using Basic = LkelBasicData;

constexpr std::uint32_t InvalidLookupId = 0xFFFFFFFF;

// A 16-bit palette id or a 12-bit group number as the lookups take it.
std::uint32_t LookupId(std::uint32_t id, std::uint32_t none)
{
    return id == none ? InvalidLookupId : id;
}

bool IsGroupTarget(std::uint32_t fgtId)
{
    return fgtId != Basic::NoTarget && (fgtId & FgtId::GroupOrTypeBit) && !(fgtId & FgtId::TypeBit);
}

// A type, the global target, or none.
bool IsTypeTarget(std::uint32_t fgtId)
{
    return fgtId == Basic::NoTarget || ((fgtId & FgtId::GroupOrTypeBit) && (fgtId & FgtId::TypeBit));
}

bool RefersToPalettes(Lkel const& lkel)
{
    Basic::SettingType const setting = lkel.Header().GetSettingType();
    return setting == Basic::EMBEDDING_SETTING || setting == Basic::EXPANDING_SETTING;
}

void AddResolved(LookBuilder& builder, Lkel const& lkel)
{
    builder.Add(lkel, 0, LookBuilder::NoCue, false);
}

// The element's header over cleared sections: the start of every copy a
// step makes, in a buffer of the largest element's size on the stack.
Lkel HeaderCopy(Lkel const& lkel)
{
    Lkel copy;
    copy.Header() = lkel.Header();
    return copy;
}

// A release of the element's target and function of that type, with the
// element's timing and fanning, for the slot (programming order and layer)
// of `slot`.
Lkel ReleaseCopy(Lkel const& lkel, Basic::LkelType type, Lkel const& slot)
{
    Lkel copy = HeaderCopy(lkel);
    copy.Header().SetLkelType(type);
    copy.CopyTiming(lkel);
    copy.SetSetting(Lkel::Layered::ProgOrder, slot.GetProgOrder());
    copy.SetSetting(Lkel::Layered::LayerId, slot.GetLayerId());
    copy.CopyFanning(lkel);
    return copy;
}

// The palette's resolved entry, or null (logged) when the cache has none or
// the element came through too many references already.
ResPaletteBody const* FindPalette(std::uint32_t storedId, unsigned int depth)
{
    std::uint32_t const id = LookupId(storedId, Basic::NoPalette);
    if (depth >= ResLook::MaxDepth) {
        OS_LOG(ResLookLogContext(), Os::Log::Warning,
               "Resolution deeper than " << ResLook::MaxDepth << " references dropped an element of palette ID " << id);
        return nullptr;
    }
    auto const& cache = ResPaletteBodyArray::array;
    auto const entry = cache.find(id);
    if (entry == cache.end()) {
        OS_LOG(ResLookLogContext(), Os::Log::Debug, "ResPaletteBody not present for palette ID " << id);
        return nullptr;
    }
    return &entry->second;
}

// The palette's element for the element's slot, or null (logged).
Lkel const* FindElement(ResPaletteBody const& palette, std::uint32_t storedId, LkelSortKey const& key)
{
    auto const found = palette.FindHeld(key);
    if (found == palette.end()) {
        OS_LOG(ResLookLogContext(), Os::Log::Debug,
               "Referenced lkel not present in palette ID " << LookupId(storedId, Basic::NoPalette));
        return nullptr;
    }
    return &*found;
}

void LogUnknownSetting(Basic::SettingType setting)
{
    OS_LOG(ResLookLogContext(), Os::Log::Debug, "Unknown setting type " << Basic::ToString(setting).c_str());
}

constexpr unsigned int UnknownType = Basic::LkelTypeCount;
// By a palette element's setting type, the type of its copy in an embedding
// and in an expansion.
constexpr unsigned int embeddedTypes[] = {UnknownType,
                                          Basic::EMBEDDING_REF,
                                          UnknownType,
                                          Basic::EMBEDDED_VALUE,
                                          Basic::EMBEDDED_EFFECT,
                                          Basic::EMBEDDED_OFFSET,
                                          Basic::EMBEDDED_RELEASE,
                                          Basic::BLANK,
                                          Basic::EMBEDDED_MAP};
constexpr unsigned int expandedTypes[] = {UnknownType,
                                          UnknownType,
                                          UnknownType,
                                          Basic::EXPANDED_VALUE,
                                          Basic::EXPANDED_EFFECT,
                                          Basic::EXPANDED_OFFSET,
                                          Basic::EXPANDED_RELEASE,
                                          Basic::BLANK,
                                          Basic::EXPANDED_MAP};
// By palette type, the release a masked element becomes.
constexpr Basic::LkelType releaseTypes[] = {Basic::RELEASE, Basic::EMBEDDED_RELEASE, Basic::EXPANDED_RELEASE};

// A copy of the element that takes the palette element's setting, of the
// table's type for it, and its setting palette when it names one; false
// (logged) for a setting the table has none for.
bool PaletteCopy(unsigned int const (&types)[9], Lkel const& lkel, Lkel const& source, Lkel& copy)
{
    Basic::SettingType const setting = source.Header().GetSettingType();
    unsigned int const type = setting < std::size(types) ? types[setting] : UnknownType;
    if (type == UnknownType) {
        LogUnknownSetting(setting);
        return false;
    }
    copy = HeaderCopy(lkel);
    if (source.Header().GetSettingPaletteId() != Basic::NoPalette)
        copy.Header().SetSettingPaletteId(source.Header().GetSettingPaletteId());
    copy.Header().SetLkelType(static_cast<Basic::LkelType>(type));
    copy.CopyTiming(lkel);
    copy.CopySetting(source);
    copy.CopyFanning(lkel);
    return true;
}

// Values, effects, offsets and maps, which masking and expanding releases
// release.
bool IsReleasable(Basic::SettingType setting)
{
    return setting == Basic::VALUE_SETTING || setting == Basic::EFFECT_SETTING || setting == Basic::OFFSET_SETTING ||
           setting == Basic::MAP_SETTING;
}

// The palette's elements of the target, in key order.
template <class Visit>
bool VisitTarget(ResPaletteBody const& palette, std::uint32_t target, Visit visit)
{
    auto const& index = palette.GetPack().GetIndex();
    auto at = std::lower_bound(index.begin(), index.end(), LkelSortKey{target, 0, 0},
                               [](auto const& entry, LkelSortKey const& key) { return entry.key < key; });
    for (; at != index.end() && at->key.fgtId == target; ++at)
        if (!visit(Lkel::At(palette.GetPack().GetBytes() + at->offset)))
            return false;
    return true;
}

enum class Expansion {
    Copied,
    Skipped,
    Unknown,
};

// An expanding element: itself first when asked to keep it, then what
// `copyOf` makes of each element of the palette for its target, each
// resolved again; an element it cannot make ends the expansion with false,
// what was added before staying.
template <class CopyOf>
bool Expand(ResLook const& look, Lkel const& lkel, LookBuilder& builder, ResLook::Flags flags, MaskingMode mode,
            FuncIdSet const& funcs, unsigned int depth, CopyOf copyOf)
{
    if (flags & ResLook::KEEP_EXPANDING_REFS)
        AddResolved(builder, lkel);
    std::uint32_t const paletteId = lkel.Header().GetSettingPaletteId();
    ResPaletteBody const* const palette = FindPalette(paletteId, depth);
    if (!palette)
        return false;
    bool usable = true;
    bool const whole = VisitTarget(*palette, lkel.GetSortKey().fgtId, [&](Lkel const& source) {
        Lkel copy;
        switch (copyOf(source, copy)) {
        case Expansion::Copied:
            usable &= look.ResolveLkel(copy, builder, flags, mode, funcs, depth + 1);
            return true;
        case Expansion::Skipped:
            return true;
        case Expansion::Unknown:
            break;
        }
        return false;
    });
    return whole && usable;
}

// The timing or fanning section from the section's palette: the copy takes
// the palette element's section type and, when it names one, its palette,
// so that a chain of palettes is followed; a palette element without the
// section leaves the copy without palette and section.
bool ResolveSectionPalette(ResLook const& look, Basic::Section section, Lkel const& lkel, LookBuilder& builder,
                           ResLook::Flags flags, MaskingMode mode, FuncIdSet const& funcs, unsigned int depth)
{
    std::uint32_t const paletteId = lkel.Header().GetPaletteId(section);
    ResPaletteBody const* const palette = FindPalette(paletteId, depth);
    if (!palette)
        return false;
    Lkel const* const source = FindElement(*palette, paletteId, lkel.GetSortKey());
    if (!source)
        return false;
    Basic const& from = source->Header();
    Lkel copy = HeaderCopy(lkel);
    if (from.GetPaletteId(section) != Basic::NoPalette)
        copy.Header().SetPaletteId(section, from.GetPaletteId(section));
    else if (!from.HasSection(section))
        copy.Header().SetPaletteId(section, Basic::NoPalette);
    copy.Header().CopySectionType(from, section);
    // Timing first: the setting's place follows the timing's size.
    for (Basic::Section const each : Basic::AllSections)
        copy.CopySection(each == section ? *source : lkel, each);
    return look.ResolveLkel(copy, builder, flags, mode, funcs, depth + 1);
}

// What the dispatch does with an element: one of the steps, in the order
// they are tried, or adding it as it stands.
enum class Step {
    EmbeddingRef,
    ExpandingRef,
    ExpandingRelease,
    Groups,
    Types,
    Timing,
    Fanning,
    Masking,
    AsItStands,
};

Step StepOf(ResLook const& look, Lkel const& lkel, ResLook::Flags flags, MaskingMode mode, FuncIdSet const& funcs)
{
    Basic const& header = lkel.Header();
    switch (header.GetLkelType()) {
    case Basic::EMBEDDING_REF:
        return Step::EmbeddingRef;
    case Basic::EXPANDING_REF:
        return Step::ExpandingRef;
    case Basic::EXPANDING_RELEASE:
        return Step::ExpandingRelease;
    default:
        break;
    }
    std::uint32_t const target = header.GetFgtId();
    if (!(flags & ResLook::SKIP_GROUPS) && IsGroupTarget(target))
        return Step::Groups;
    if (!(flags & ResLook::SKIP_TYPES) && IsTypeTarget(target))
        return Step::Types;
    if (header.GetTimingType() == Basic::NO_TIMING && header.GetTimingPaletteId() != Basic::NoPalette)
        return Step::Timing;
    if (header.GetFanningType() == Basic::NO_FANNING && header.GetFanningPaletteId() != Basic::NoPalette)
        return Step::Fanning;
    if (look.IsMasked(lkel, mode, funcs))
        return Step::Masking;
    return Step::AsItStands;
}

// A pack whose every element stands as it is, asking no cache for a
// palette: its index holds each key once, so a builder would give the same
// elements in the same order, and the copy skips its work.
bool StandsAsItIs(ResLook const& look, Pack<Lkel> const& pack, ResLook::Flags flags, MaskingMode mode,
                  FuncIdSet const& funcs)
{
    return std::all_of(pack.begin(), pack.end(), [&](Lkel const& lkel) {
        return !RefersToPalettes(lkel) && StepOf(look, lkel, flags, mode, funcs) == Step::AsItStands;
    });
}

} // namespace

Os::Log::Context const& ResLookLogContext()
{
    static Os::Log::Context const context("ResLook", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

bool ResLook::ResolveAll(Pack<Lkel> const& look, bool, Flags flags, MaskingMode mode, FuncIdSet const& funcs)
{
    if (StandsAsItIs(*this, look, flags, mode, funcs)) {
        pack = look;
        return true;
    }
    Os::Key const hold(ResolvedBodiesLock());
    LookBuilder builder(false);
    bool usable = true;
    for (Lkel const& lkel : look) {
        Basic const& header = lkel.Header();
        if (!(flags & SKIP_GROUPS) && IsGroupTarget(header.GetFgtId()))
            usable &= ResGroupBodyArray::ResolveAll(LookupId(header.GetFgtId() & FgtId::GroupField, FgtId::GroupField));
        if (RefersToPalettes(lkel)) {
            usable &= ResPaletteBodyArray::ResolveAll(LookupId(header.GetTimingPaletteId(), Basic::NoPalette), flags);
            usable &= ResPaletteBodyArray::ResolveAll(LookupId(header.GetSettingPaletteId(), Basic::NoPalette), flags);
            usable &= ResPaletteBodyArray::ResolveAll(LookupId(header.GetFanningPaletteId(), Basic::NoPalette), flags);
        }
        ResolveLkel(lkel, builder, flags, mode, funcs);
    }
    builder.Build(pack, nullptr);
    return usable;
}

void ResLook::ResolvePack(Pack<Lkel> const& look, Flags flags, MaskingMode mode, FuncIdSet const& funcs)
{
    if (StandsAsItIs(*this, look, flags, mode, funcs)) {
        pack = look;
        return;
    }
    Os::Key const hold(ResolvedBodiesLock());
    LookBuilder builder(false);
    for (Lkel const& lkel : look)
        ResolveLkel(lkel, builder, flags, mode, funcs);
    builder.Build(pack, nullptr);
}

bool ResLook::ResolveLkel(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode, FuncIdSet const& funcs,
                          unsigned int depth) const
{
    switch (StepOf(*this, lkel, flags, mode, funcs)) {
    case Step::EmbeddingRef:
        return ResolveEmbeddingRef(lkel, builder, flags, mode, funcs, depth);
    case Step::ExpandingRef:
        return ResolveExpandingRef(lkel, builder, flags, mode, funcs, depth);
    case Step::ExpandingRelease:
        return ResolveExpandingRelease(lkel, builder, flags, mode, funcs, depth);
    case Step::Groups:
        return ResolveGroups(lkel, builder, flags, mode, funcs, depth);
    case Step::Types:
        return ResolveTypes(lkel, builder, flags, mode, funcs, depth);
    case Step::Timing:
        return ResolveTiming(lkel, builder, flags, mode, funcs, depth);
    case Step::Fanning:
        return ResolveFanning(lkel, builder, flags, mode, funcs, depth);
    case Step::Masking:
        return ResolveMasking(lkel, builder, flags, mode, funcs, depth);
    case Step::AsItStands:
        break;
    }
    AddResolved(builder, lkel);
    return true;
}

bool ResLook::ResolveEmbeddingRef(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                                  FuncIdSet const& funcs, unsigned int depth) const
{
    std::uint32_t const paletteId = lkel.Header().GetSettingPaletteId();
    ResPaletteBody const* const palette = FindPalette(paletteId, depth);
    if (!palette)
        return false;
    Lkel const* const source = FindElement(*palette, paletteId, lkel.GetSortKey());
    if (!source)
        return false;
    Lkel copy;
    if (!PaletteCopy(embeddedTypes, lkel, *source, copy))
        return false;
    return ResolveLkel(copy, builder, flags, mode, funcs, depth + 1);
}

bool ResLook::ResolveExpandingRef(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                                  FuncIdSet const& funcs, unsigned int depth) const
{
    return Expand(*this, lkel, builder, flags, mode, funcs, depth, [&lkel](Lkel const& source, Lkel& copy) {
        return PaletteCopy(expandedTypes, lkel, source, copy) ? Expansion::Copied : Expansion::Unknown;
    });
}

bool ResLook::ResolveExpandingRelease(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                                      FuncIdSet const& funcs, unsigned int depth) const
{
    return Expand(*this, lkel, builder, flags, mode, funcs, depth, [&lkel](Lkel const& source, Lkel& copy) {
        Basic::SettingType const setting = source.Header().GetSettingType();
        if (setting == Basic::RELEASE_SETTING || setting == Basic::NO_SETTING)
            return Expansion::Skipped;
        if (!IsReleasable(setting)) {
            LogUnknownSetting(setting);
            return Expansion::Unknown;
        }
        copy = ReleaseCopy(lkel, Basic::EXPANDED_RELEASE, source);
        return Expansion::Copied;
    });
}

bool ResLook::ResolveGroups(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                            FuncIdSet const& funcs, unsigned int depth) const
{
    std::uint32_t const group = LookupId(lkel.Header().GetFgtId() & FgtId::GroupField, FgtId::GroupField);
    auto const& cache = ResGroupBodyArray::array;
    auto const entry = cache.find(group);
    if (entry == cache.end()) {
        OS_LOG(ResLookLogContext(), Os::Log::Debug, "ResGroupBody not present for group ID " << group);
        return false;
    }
    Lkel copy = lkel;
    bool usable = true;
    for (SelEl const& fixture : entry->second.selection->GetPack()) {
        copy.Header().SetFgtId(FgtId(fixture.GetFixId()).id);
        usable &= ResolveLkel(copy, builder, flags, mode, funcs, depth + 1);
    }
    return usable;
}

bool ResLook::ResolveTypes(Lkel const&, LookBuilder&, Flags, MaskingMode, FuncIdSet const&, unsigned int) const
{
    OS_LOG(ResLookLogContext(), Os::Log::Error, "Resolution of type programming is not currently supported.");
    return false;
}

bool ResLook::ResolveTiming(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                            FuncIdSet const& funcs, unsigned int depth) const
{
    return ResolveSectionPalette(*this, Basic::TimingSection, lkel, builder, flags, mode, funcs, depth);
}

bool ResLook::ResolveFanning(Lkel const& lkel, LookBuilder& builder, Flags flags, MaskingMode mode,
                             FuncIdSet const& funcs, unsigned int depth) const
{
    return ResolveSectionPalette(*this, Basic::FanningSection, lkel, builder, flags, mode, funcs, depth);
}

bool ResLook::ResolveMasking(Lkel const& lkel, LookBuilder& builder, Flags, MaskingMode, FuncIdSet const&,
                             unsigned int) const
{
    if (!IsReleasable(lkel.Header().GetSettingType())) {
        AddResolved(builder, lkel);
        return true;
    }
    AddResolved(builder, ReleaseCopy(lkel, releaseTypes[lkel.Header().GetPaletteType()], lkel));
    return true;
}

bool ResLook::IsMasked(Lkel const& lkel, MaskingMode mode, FuncIdSet const& funcs) const
{
    if (mode != Additive && mode != Subtractive)
        return false;
    bool const inSet = funcs.count(FuncId(LookupId(lkel.Header().GetFuncId(), Basic::NoFunction))) != 0;
    return mode == Additive ? !inSet : inSet;
}

} // namespace Lumadex
