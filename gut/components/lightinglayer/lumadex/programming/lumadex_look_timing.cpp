/*
 * Sums up the timing in a look and writes summed-up timing into a copy of one. GetCachedTiming
 * gathers the times and the longest totals, following timing palettes under a lock.
 * GenerateKindTimeCache reduces the elements' own timing to one slot per function kind, with masks
 * for the fields on which a kind agrees, and CopyAndModify applies such slots to the elements of
 * another look. The last two get the kind of an element from KindIndexes.
 */
#include "lightinglayer/lumadex/basics/lumadex_sorted_once.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/programming/lumadex_kind_time_cache.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "system/os/oslock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

namespace Lumadex {

namespace {

// The kind index of each function found, looked up once per walk.
class KindIndexes {
public:
    // Both are negative, so a caller with no use for the difference can test for below 0.
    static constexpr int Missing = -1;
    static constexpr int NoKind = -2;

    // The kind index of the element's function; Missing, logged, for a
    // function that is not in the show, NoKind for one whose kind is no
    // single letter.
    int Find(Lkel const& lkel)
    {
        std::uint32_t const funcId = lkel.Header().GetFuncId();
        std::int8_t& known = m_indexes[funcId];
        if (known != unknown)
            return known;
        std::uint32_t const id = lkel.GetSortKey().funcId;
        auto const function = FindObject<Function>(Function::parray.get(), id);
        if (!function) {
            OS_LOG(LookLogContext(), Os::Log::Error, "Function object for ID " << id << " not found");
            // Not remembered in m_indexes, so the next element with this function searches and
            // logs again.
            return Missing;
        }
        unsigned int const index = KindTimeCache::KindToIndex(function->kind.data);
        known = static_cast<std::int8_t>(index < KindTimeCache::KindCount ? static_cast<int>(index) : NoKind);
        return known;
    }

private:
    // Must differ from the values that Find stores, which are the indexes from 0 up and NoKind.
    static constexpr std::int8_t unknown = -3;
    std::array<std::int8_t, LkelBasicData::NoFunction + 1> m_indexes = Unknown();

    static std::array<std::int8_t, LkelBasicData::NoFunction + 1> Unknown()
    {
        std::array<std::int8_t, LkelBasicData::NoFunction + 1> all;
        // A std::array starts without set values, and zeros would pass for kind index 0.
        all.fill(unknown);
        return all;
    }
};

// Once two elements of a kind differ in a field, the kind has no one value.
template <class Field>
void Mix(Timing& slot, Timing const& timing, unsigned int bit, unsigned int& mask, unsigned int& mixed, Field field)
{
    // With fades 2, 2 and 3, the third element sets the slot's fade to TimeNotSet, clears the mask
    // bit and sets the mixed bit. A fourth with 2 is then no longer compared, so the kind cannot
    // become uniform again.
    if (mixed & bit)
        return;
    if (field(slot.inTimeData) == field(timing.inTimeData) && field(slot.outTimeData) == field(timing.outTimeData))
        return;
    using Value = std::remove_reference_t<decltype(field(slot.inTimeData))>;
    field(slot.inTimeData) = Value(TimeNotSet);
    field(slot.outTimeData) = Value(TimeNotSet);
    mask &= ~bit;
    mixed |= bit;
}

} // namespace

void Look::AddTimingToCache(Timing const& timing, TimeCache& cache)
{
    FadeDelayPath const& in = timing.inTimeData;
    FadeDelayPath const& out = timing.outTimeData;
    InsertSortedOnce(cache.fadeTimes, SplitTime(in.fade.data, out.fade.data));
    InsertSortedOnce(cache.delayTimes, SplitTime(in.delay.data, out.delay.data));
    InsertSortedOnce(cache.paths, SplitPath(in.path, out.path));
    // The total is the longest delay plus fade of a single element, not the sum of the longest of
    // each: delay 1 with fade 3 and delay 2 with fade 1 give 4, not 5.
    cache.totalTimeIn.data = std::max(cache.totalTimeIn.data, in.delay.data + in.fade.data);
    cache.totalTimeOut.data = std::max(cache.totalTimeOut.data, out.delay.data + out.fade.data);
}

void Look::AddTimingToCache(Lkel const& lkel, TimeCache& cache)
{
    AddTimingToCache(lkel.GetTiming(), cache);
}

void Look::GetCachedTiming(TimeCache& cache) const
{
    cache = TimeCache();
    // Held across the walk: a palette element found is read before any
    // change can drop its entry.
    Os::Key const hold(ResolvedBodiesLock());
    for (auto at = progPack.begin(); at != progPack.end(); ++at) {
        LkelBasicData const& header = at->Header();
        // An element's own timing goes before a timing palette, which is looked up only when there
        // is none.
        if (header.GetTimingType() != LkelBasicData::NO_TIMING) {
            AddTimingToCache(*at, cache);
        } else if (std::uint32_t const id = header.GetTimingPaletteId(); id != LkelBasicData::NoPalette) {
            ResPaletteBodyArray::ResolveAll(id, {});
            auto const& palettes = ResPaletteBodyArray::array;
            // A palette that was not resolved, or has no element for this key, adds nothing.
            if (auto const palette = palettes.find(id); palette != palettes.end())
                if (auto const found = palette->second.FindHeld(at.GetSortKey()); found != palette->second.end())
                    AddTimingToCache(*found, cache);
        }
    }
    // A look with elements but no timing found counts as having the default timing, so these lists
    // stay empty only for an empty look.
    if (cache.fadeTimes.empty() && cache.delayTimes.empty() && cache.paths.empty() && !progPack.empty())
        AddTimingToCache(Timing(), cache);
}

void Look::GenerateKindTimeCache(KindTimeCache& cache) const
{
    cache.Reset();
    KindIndexes kinds;
    Timing kindTimings[KindTimeCache::KindCount];
    unsigned int seen = 0, fadeMask = 0, delayMask = 0, pathMask = 0;
    unsigned int mixedFade = 0, mixedDelay = 0, mixedPath = 0;
    for (Lkel const& lkel : progPack) {
        // Elements that take their timing from a palette are passed over here too, unlike in
        // GetCachedTiming.
        if (lkel.Header().GetTimingType() == LkelBasicData::NO_TIMING)
            continue;
        int const kind = kinds.Find(lkel);
        if (kind < 0)
            continue;
        auto const index = static_cast<unsigned int>(kind);
        Timing const timing = lkel.GetTiming();
        unsigned int const bit = 1u << index;
        Timing& slot = kindTimings[index];
        // The first element of a kind fills the slot and claims all three fields as uniform; Mix
        // withdraws the claim field by field.
        if (!(seen & bit)) {
            slot = timing;
            seen |= bit;
            fadeMask |= bit;
            delayMask |= bit;
            pathMask |= bit;
            continue;
        }
        Mix(
            slot, timing, bit, fadeMask, mixedFade, [](auto& half) -> auto& { return half.fade; });
        Mix(
            slot, timing, bit, delayMask, mixedDelay, [](auto& half) -> auto& { return half.delay; });
        Mix(
            slot, timing, bit, pathMask, mixedPath, [](auto& half) -> auto& { return half.path; });
    }
    // A kind seen but mixed still gets its slot. With fades 2 and 3 and delays 1 and 1, the delay
    // stays usable while the fade is TimeNotSet and its mask bit is clear, so readers must ask the
    // masks.
    for (unsigned int index = 0; index < KindTimeCache::KindCount; ++index)
        if (seen >> index & 1)
            cache.SetSlot(index, kindTimings[index]);
    cache.SetMasks(fadeMask, delayMask, pathMask);
    cache.CheckExpandSingleKind();
}

void Look::CopyAndModify(Look const& source, KindTimeCache const& cache)
{
    KindIndexes kinds;
    PackBuilder<Lkel> builder;
    for (Lkel const& lkel : source.progPack) {
        int const kind = kinds.Find(lkel);
        // An element whose function is not in the show is left out of the copy.
        if (kind == KindIndexes::Missing)
            continue;
        Timing timing = lkel.GetTiming();
        // A function of no single kind keeps the element's own times.
        if (kind >= 0) {
            auto const index = static_cast<unsigned int>(kind);
            unsigned int const bit = 1u << index;
            Timing const& slot = cache.GetSlot(index);
            // Only uniform fields are taken from the slot; for a mixed one the element keeps its
            // own value.
            if (cache.GetFadeMask() & bit) {
                timing.inTimeData.fade = slot.inTimeData.fade;
                timing.outTimeData.fade = slot.outTimeData.fade;
            }
            if (cache.GetDelayMask() & bit) {
                timing.inTimeData.delay = slot.inTimeData.delay;
                timing.outTimeData.delay = slot.outTimeData.delay;
            }
            if (cache.GetPathMask() & bit) {
                timing.inTimeData.path = slot.inTimeData.path;
                timing.outTimeData.path = slot.outTimeData.path;
            }
        }
        Lkel copy;
        copy.CtorCopyWithTiming(lkel, timing);
        builder.Append(copy);
    }
    // The pack is replaced only once the source has been walked to its end.
    builder.Finish(progPack);
    hasEmbedded = source.hasEmbedded;
    hasGreedy = source.hasGreedy;
}

} // namespace Lumadex
