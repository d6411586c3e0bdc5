/*
 * Checks the cache that holds a fade, a delay and a path for each of seven kinds. AddTiming merges
 * the parts a Timing gives into the kinds of a mask, three masks tell which kinds have each part,
 * and CheckExpandSingleKind spreads a part that only one kind has. The death tests cover kinds
 * that have no index.
 */
#include "lightinglayer/lumadex/programming/lumadex_kind_time_cache.h"

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

namespace {

using Lumadex::FadeDelayPath;
using Lumadex::Kind;
using Lumadex::KindTimeCache;
using Lumadex::Timing;

// Marks a part that a timing does not give; merging leaves the stored part as it was.
constexpr unsigned int unset = 0xFFFFFFFF;

// Gives fades alone, so adding it leaves delays and paths untouched.
Timing Fade(unsigned int in, unsigned int out)
{
    return Timing(FadeDelayPath(in, unset, unset), FadeDelayPath(out, unset, unset));
}

// Each kind's (in fade, out fade, in delay, in path).
std::tuple<unsigned int, unsigned int, unsigned int, unsigned int> Of(KindTimeCache const& cache, unsigned int kind)
{
    Timing const& timing = cache.GetTiming(kind);
    return {timing.inTimeData.fade.data, timing.outTimeData.fade.data, timing.inTimeData.delay.data,
            timing.inTimeData.path};
}

TEST(KindTimeCacheTest, TimingsMergeIntoTheKindsOfTheMask)
{
    KindTimeCache cache;
    EXPECT_EQ(Of(cache, Kind::Colour), std::make_tuple(unset, unset, unset, unset));
    cache.AddTiming(KindTimeCache::EveryKind, Timing(FadeDelayPath(1000, 0, 3), FadeDelayPath(2000, 0, 3)));
    // Each kind is one bit, so doubling walks from 1 to Control, the seventh, and all seven
    // together make the mask 0x7F.
    for (unsigned int kind = 1; kind <= Kind::Control; kind <<= 1)
        EXPECT_EQ(Of(cache, kind), std::make_tuple(1000u, 2000u, 0u, 3u)) << kind;
    EXPECT_EQ(cache.GetFadeMask(), 0x7Fu);
    EXPECT_EQ(cache.GetDelayMask(), 0x7Fu);
    EXPECT_EQ(cache.GetPathMask(), 0x7Fu);

    // A fade alone replaces only the fades of its kinds.
    cache.AddTiming(Kind::Position | Kind::Beam, Fade(500, 600));
    EXPECT_EQ(Of(cache, Kind::Position), std::make_tuple(500u, 600u, 0u, 3u));
    EXPECT_EQ(Of(cache, Kind::Beam), std::make_tuple(500u, 600u, 0u, 3u));
    EXPECT_EQ(Of(cache, Kind::Intensity), std::make_tuple(1000u, 2000u, 0u, 3u));

    cache.Reset();
    EXPECT_EQ(Of(cache, Kind::Intensity), std::make_tuple(unset, unset, unset, unset));
    EXPECT_EQ(cache.GetFadeMask(), 0u);
}

TEST(KindTimeCacheTest, ASingleKindsTimingSpreadsToEveryKind)
{
    KindTimeCache cache;
    cache.AddTiming(Kind::Intensity, Fade(3000, 4000));
    // Delays of two kinds stay where they are.
    cache.AddTiming(Kind::Colour, Timing(FadeDelayPath(unset, 100, unset), FadeDelayPath(unset, 200, unset)));
    cache.AddTiming(Kind::Beam, Timing(FadeDelayPath(unset, 300, unset), FadeDelayPath(unset, 300, unset)));
    EXPECT_EQ(cache.GetFadeMask(), unsigned(Kind::Intensity));
    // Only the fades belong to a single kind, so they spread to all seven (127). The delays belong
    // to two kinds and stay there, and no path was given at all.
    cache.CheckExpandSingleKind();
    EXPECT_EQ(cache.GetFadeMask(), 127u);
    EXPECT_EQ(cache.GetDelayMask(), unsigned(Kind::Colour | Kind::Beam));
    EXPECT_EQ(cache.GetPathMask(), 0u);
    for (unsigned int kind = 1; kind <= Kind::Control; kind <<= 1) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(std::get<0>(Of(cache, kind)), 3000u);
        EXPECT_EQ(std::get<1>(Of(cache, kind)), 4000u);
    }
    EXPECT_EQ(std::get<2>(Of(cache, Kind::Colour)), 100u);
    EXPECT_EQ(std::get<2>(Of(cache, Kind::Position)), unset);
}

TEST(KindTimeCacheTest, KindToIndexNumbersTheOneBit)
{
    EXPECT_EQ(KindTimeCache::KindToIndex(Kind::Intensity), 0u);
    // The index is the position of the bit, so the seven kinds give 0 to 6.
    EXPECT_EQ(KindTimeCache::KindToIndex(Kind::Control), 6u);
}

TEST(KindTimeCacheDeathTest, MoreThanOneKindOrAKindPastTheSevenTraps)
{
    KindTimeCache const cache;
    // Volatile, so the value is read at run time and the trap is met in the running call.
    unsigned int volatile two = Kind::Colour | Kind::Beam;
    // The statement runs in a child process, so neither the trap nor the capture touches the other
    // tests. The expected text is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            KindTimeCache::KindToIndex(two);
        },
        "Trap: '_CountBits\\(kind\\) > 1' is TRUE");
    // A single bit, so it passes the first check, but its index 7 is beyond the last one, 6.
    unsigned int volatile eighth = 0x80;
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            cache.GetTiming(eighth);
        },
        "Trap: 'index > lastKindIndex' is TRUE");
}

} // namespace
