/*
 * Checks how a LookBuilder merges elements from several sources into one ordered set, and what it
 * then hands on as a CueState or a Pack. Several tests add or merge elements with a source index
 * and a cue id, then read the builder back through Contents, which flattens its iterator into
 * plain Held records. Tests that depend on functions and fixtures run on a MiniShow; one fills a
 * small show of its own and points the static parray references at it. Where FixupTiming is used,
 * it comes after the merges, whose timings it works on, and before Build.
 */
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"

#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Lumadex::CueState;
using Lumadex::Lkel;
using Lumadex::LookBuilder;
using Lumadex::Pack;
using Lumadex::Timing;
using LookBuilderBasic = Lumadex::LkelBasicData;
using testsupport::MiniShow;
using testsupport::ValueElement;

// An Add with this cue id does less than others: it does not remove excluded functions, and a
// value that releases effects leaves them alone as long as its key is new.
constexpr std::uint32_t noCue = LookBuilder::NoCue;

// Effects keep their layer under a setting of their own, so the setting to write is chosen by
// type. There is no timing, fanning or palette, which leaves the type and the parts of the key as
// the only differences between elements made here.
Lkel Layered(LookBuilderBasic::LkelType type, std::uint32_t fgt, std::uint32_t funcId, unsigned int layer)
{
    Lkel element;
    element.Header().Set(LookBuilderBasic::NO_TIMING, type, LookBuilderBasic::NO_FANNING, fgt, funcId,
                         LookBuilderBasic::NoPalette, LookBuilderBasic::NoPalette, LookBuilderBasic::NoPalette);
    if (type == LookBuilderBasic::EFFECT)
        element.SetSetting(Lkel::Effect::LayerId, layer);
    else
        element.SetSetting(Lkel::Layered::LayerId, layer);
    return element;
}

using testsupport::PackOf;

// Fade first, then delay; both are plain numbers, so a swap compiles.
Lkel Timed(Lkel const& element, unsigned int fade, unsigned int delay)
{
    return testsupport::TimedElement(element, fade, delay);
}

// What the builder holds, in its order: key, value, source and cue.
struct Held {
    Lumadex::LkelSortKey key;
    unsigned int type;
    unsigned int value;
    std::uint32_t index;
    std::uint32_t cueId;
    bool operator==(Held const&) const = default;
};

// Follows the builder's own iterator, so the records come in the builder's order. The value is
// read only where the element has a value setting and is 0 otherwise; tell such elements apart by
// type, index or cue.
std::vector<Held> Contents(LookBuilder const& builder)
{
    std::vector<Held> all;
    for (auto it = builder.begin(); !it.is_end(); ++it)
        all.push_back(
            {it->GetSortKey(), it->Header().GetLkelType(),
             it->Header().GetSettingType() == LookBuilderBasic::VALUE_SETTING ? it->GetSetting(Lkel::Value::Data) : 0,
             it.GetSourceIndex(), it.GetCueId()});
    return all;
}

// The higher source index wins whatever the order of the adds. Within a source the higher
// programming order wins, and on a tie the element already held stays unless the add asks to
// replace it.
TEST(LookBuilderTest, TheWinnerOfAKeyKeepsItsSourceAndCue)
{
    struct Step {
        unsigned int index;
        unsigned int progOrder;
        bool replace;
        unsigned int value;
    };
    struct Case {
        char const* what;
        std::vector<Step> steps;
        unsigned int value;
        std::uint32_t cueId;
    };
    // Each step is cue 100 plus its value.
    Case const cases[] = {
        {"a later source", {{0, 0, false, 1}, {1, 0, false, 2}}, 2, 102},
        {"an earlier source after a later one", {{1, 0, false, 1}, {0, 0, false, 2}}, 1, 101},
        {"the greater programming order within a source", {{0, 1, false, 1}, {0, 2, false, 2}}, 2, 102},
        {"the lesser programming order within a source", {{0, 2, false, 1}, {0, 1, false, 2}}, 1, 101},
        {"equal order: the first stays", {{0, 1, false, 1}, {0, 1, false, 2}}, 1, 101},
        {"equal order replaced", {{0, 1, false, 1}, {0, 1, true, 2}}, 2, 102},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LookBuilder builder(false);
        // All steps share one target and function, so they compete for one key. A step with value
        // 2 arrives as cue 102, so a winner left with the loser's cue would show.
        for (Step const& s : c.steps)
            builder.Add(ValueElement(3, 12, 0, s.value, s.progOrder), s.index, 100 + s.value, s.replace);
        std::vector<Held> const held = Contents(builder);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].value, c.value);
        EXPECT_EQ(held[0].cueId, c.cueId);
    }
}

// Random adds against a plain map of the same rules: the builder's walk
// from its cursors must find every key wherever the adds jump, past either
// end of a list too (a group's members function by function, or the other
// way round).
TEST(LookBuilderTest, AddsInAnyOrderKeepEachKeyOnceInOrder)
{
    // The fixed seed repeats the same adds on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        // True skips the exclusion check, so no add can remove another key and the model needs no
        // rule for it.
        LookBuilder builder(true);
        // Holds source index, programming order and cue id for each key. The programming order
        // stays 0 and is not compared.
        std::map<Lumadex::LkelSortKey, std::tuple<unsigned int, unsigned int, unsigned int>> model;
        unsigned int index = 0;
        for (int i = 0; i < 300; ++i) {
            // The index only grows, about once in 50 adds. No add comes from an earlier source
            // than the one held, so the model needs a single comparison.
            if (random() % 50 == 0)
                ++index;
            std::uint32_t fgt = 0;
            std::uint32_t funcId = 0;
            // The keys come from 8 targets, 6 functions and 3 layers, 144 at most, so 300 adds are
            // bound to hit keys that are already held.
            switch (round % 3) {
            case 0:
                // Mostly in key order, with jumps back and forth.
                fgt = random() % 4 == 0 ? random() % 8 : (i / 40) % 8;
                funcId = random() % 6;
                break;
            case 1:
                // Each function over every target in order.
                fgt = i % 8;
                // Adds 0 to 7 put the first function on targets 0 to 7, adds 8 to 15 the second;
                // after 48 adds the pattern starts over.
                funcId = (i / 8) % 6;
                break;
            default:
                // Downwards, both.
                fgt = 7 - i % 8;
                // Add 0 is target 7 with funcId 5, add 7 target 0 with funcId 5, and add 8 target
                // 7 again with funcId 4.
                funcId = 5 - (i / 8) % 6;
                break;
            }
            // Passed as the cue id, so the cueId check at the end tells which add won.
            unsigned int const value = random() % 1000;
            Lkel const element = Layered(LookBuilderBasic::EFFECT, fgt, funcId + 1, random() % 3);
            builder.Add(element, index, value, false);
            // try_emplace leaves an existing entry untouched, which is the rule that the first add
            // stays within a source.
            auto [at, added] = model.try_emplace(element.GetSortKey(), index, 0, value);
            if (!added && index > std::get<0>(at->second))
                at->second = {index, 0, value};
        }
        std::vector<Held> const held = Contents(builder);
        // Must hold before the loop below, which advances the map iterator once per held element
        // and would otherwise run past its end.
        ASSERT_EQ(held.size(), model.size());
        auto expected = model.begin();
        for (Held const& h : held) {
            EXPECT_EQ(h.key, expected->first);
            EXPECT_EQ(h.index, std::get<0>(expected->second));
            EXPECT_EQ(h.cueId, std::get<2>(expected->second));
            ++expected;
        }
    }
}

// The nodes of the pools that someone holds.
template <class Node>
unsigned int InUse()
{
    // Capacity less the free nodes: 2 blocks of 100 nodes with 30 free would mean 170 in use.
    return Node::pool.CountBlocks() * Node::PerBlock - Node::pool.CountFree();
}

TEST(LookBuilderTest, EveryNodeGoesBackToItsPool)
{
    // The pools are static members of the node types and so shared by all builders; the test
    // counts from what is in use now, not from zero.
    unsigned int const lkels = InUse<Lumadex::BuilderLkelNode>();
    unsigned int const fgts = InUse<Lumadex::BuilderFgtNode>();
    {
        LookBuilder builder(false);
        // One function on each of 300 targets, so each add takes both an element node and a target
        // node.
        for (std::uint32_t fgt = 0; fgt < 300; ++fgt)
            builder.Add(ValueElement(fgt, 1, 0, 1), 0, noCue, false);
        EXPECT_EQ(InUse<Lumadex::BuilderLkelNode>(), lkels + 300);
        EXPECT_EQ(InUse<Lumadex::BuilderFgtNode>(), fgts + 300);
        // The element nodes must be back right after Clean; the target nodes are only checked once
        // the builder is gone. The adds that follow use the cleaned builder again and leave its
        // destructor something to free.
        builder.Clean();
        EXPECT_EQ(InUse<Lumadex::BuilderLkelNode>(), lkels);
        for (std::uint32_t fgt = 0; fgt < 3; ++fgt)
            builder.Add(ValueElement(fgt, 1, 0, 1), 0, noCue, false);
    }
    EXPECT_EQ(InUse<Lumadex::BuilderLkelNode>(), lkels);
    EXPECT_EQ(InUse<Lumadex::BuilderFgtNode>(), fgts);
}

// The value turns the effects on its own target and function into releases, while the one on
// function 3 stays an effect. In key order the value comes first, then layers 1 and 2, then
// function 3, which is why the layer number can serve as the index below.
TEST(LookBuilderTest, AValueReleasingEffectsReleasesTheLayersOfItsFunctionInPlace)
{
    Lkel value = Timed(ValueElement(4, 2, 0, 0x8000, 5), 2000, 0);
    value.SetSetting(Lkel::Value::ReleaseFx, 1);
    Pack<Lkel> const effects =
        PackOf({Layered(LookBuilderBasic::EFFECT, 4, 2, 1), Layered(LookBuilderBasic::EFFECT, 4, 2, 2),
                Layered(LookBuilderBasic::EFFECT, 4, 3, 1)});

    LookBuilder builder(false);
    builder.MergeLeaveTime(effects, 0, 10);
    builder.Add(value, 1, 11, false);
    std::vector<Lkel> all;
    for (auto it = builder.begin(); !it.is_end(); ++it)
        all.push_back(*it);
    std::vector<Held> const held = Contents(builder);
    ASSERT_EQ(held.size(), 4u);
    for (unsigned int layer : {1u, 2u}) {
        SCOPED_TRACE(layer);
        Lkel const& released = all[layer];
        EXPECT_EQ(released.Header().GetLkelType(), LookBuilderBasic::RELEASE);
        EXPECT_EQ(released.GetLayerId(), layer);
        // Programming order, timing, source and cue are the value's own, not those of the effects,
        // which came from source 0 with cue 10.
        EXPECT_EQ(released.GetProgOrder(), 5u);
        EXPECT_EQ(released.GetTiming(), value.GetTiming());
        EXPECT_EQ(held[layer].index, 1u);
        EXPECT_EQ(held[layer].cueId, 11u);
    }
    EXPECT_EQ(held[3].type, LookBuilderBasic::EFFECT);
    EXPECT_EQ(held[3].cueId, 10u);

    // Without a cue a new key is only placed; replacing a key releases all the same.
    LookBuilder quiet(false);
    quiet.MergeLeaveTime(effects, 0, 10);
    Lkel const& noLayer = value;
    quiet.Add(noLayer, 1, noCue, false);
    EXPECT_EQ(Contents(quiet)[1].type, LookBuilderBasic::EFFECT);
    // Source 2 beats the source 1 value already held, so this add replaces a key.
    quiet.Add(noLayer, 2, noCue, false);
    EXPECT_EQ(Contents(quiet)[1].type, LookBuilderBasic::RELEASE);
}

// For tests where exclusion or timing by kind depends on the functions and fixtures of a show.
// Each test gets a fresh one.
class LookBuilderShowTest : public ::testing::Test {
protected:
    MiniShow m_show;
};

TEST_F(LookBuilderShowTest, AnExclusiveFunctionIsRemovedOnItsFixtureOnly)
{
    testsupport::ScopedLogRecorder log;
    // The comma expression calls the context function first and passes on only the name, so the
    // context exists before its mask is set.
    testsupport::ScopedLogMask const debug((Lumadex::LookBuilderAddLogContext(), "Lumadex.LookBuilder.Add"),
                                           Os::Log::All);
    Pack<Lkel> const wheel =
        PackOf({ValueElement(5, MiniShow::ColourWheel, 0, 1), ValueElement(6, MiniShow::ColourWheel, 0, 1),
                ValueElement(0x4001007, MiniShow::ColourWheel, 0, 1)});
    struct Case {
        char const* what;
        std::uint32_t target;
        bool skipMutex;
        std::uint32_t cueId;
        std::size_t left;
    };
    // Three wheel elements and the new cyan make 4. Only the first case drops one, fixture 5's own
    // wheel element, and ends with 3.
    Case const cases[] = {
        {"on fixture 5", 5, false, 1, 3},
        {"with the check skipped", 5, true, 1, 4},
        {"without a cue", 5, false, noCue, 4},
        {"on a type", 0x4001007, false, 1, 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        log->Clear();
        LookBuilder builder(c.skipMutex);
        builder.MergeLeaveTime(wheel, 0, 1);
        builder.Add(ValueElement(c.target, MiniShow::Cyan, 0, 2), 1, c.cueId, false);
        std::vector<Held> const held = Contents(builder);
        EXPECT_EQ(held.size(), c.left);
        bool const removed = c.left == 3;
        EXPECT_EQ(log->Count(Os::Log::Debug, "Found match, deleting lkel"), removed ? 1u : 0u);
        EXPECT_EQ(log->Count(Os::Log::Debug, "Checking mutex on func ID 11"), removed ? 1u : 0u);
        for (Held const& h : held)
            if (h.key.funcId == MiniShow::ColourWheel) {
                // When nothing was removed, the comparison is with a target that none of the
                // elements has, and the size check above carries the case.
                EXPECT_NE(h.key.fgtId, removed ? 5u : 0xFFFFFFFFu);
            }
    }
}

// A parameter that excludes its own function removes that function's other
// layers, never the element being added.
TEST(LookBuilderExclusionTest, TheAddedElementSurvivesItsOwnExclusion)
{
    testsupport::CurrentShow show{{Lumadex::Fixture::ArrayId, Lumadex::Parameter::ArrayId}};
    auto* parameter = new Lumadex::Parameter;
    parameter->funcId = 4;
    // One exclusion bit, set. The fixture below shares only this parameter, so the parameter
    // excludes itself.
    parameter->mutexParams.resize(1, true);
    show.Store(Lumadex::Parameter::ArrayId, 40, parameter);
    auto* fixture = new Lumadex::Fixture(1, Lumadex::UserNum(2));
    Lumadex::SharedParamId shared;
    shared.paramId = 40;
    shared.funcId = 4;
    fixture->sharedParamIds.push_back(shared);
    show.Store(Lumadex::Fixture::ArrayId, 2, fixture);
    show.Open();
    Lumadex::Fixture::parray = show.Array(Lumadex::Fixture::ArrayId);
    Lumadex::Parameter::parray = show.Array(Lumadex::Parameter::ArrayId);
    {
        LookBuilder builder(false);
        // Layers go in as 1, 3, 2, with a cue so that the exclusion runs. Other layers thus lie on
        // both sides of the one being added, and only layer 2 may be left.
        builder.Add(Layered(LookBuilderBasic::EFFECT, 2, 4, 1), 0, 1, false);
        builder.Add(Layered(LookBuilderBasic::EFFECT, 2, 4, 3), 0, 1, false);
        builder.Add(Layered(LookBuilderBasic::EFFECT, 2, 4, 2), 1, 1, false);
        // The cursor stayed on a live element: more adds still place right.
        builder.Add(Layered(LookBuilderBasic::EFFECT, 2, 5, 0), 1, noCue, false);
        std::vector<Held> const held = Contents(builder);
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held[0].key.order, 2u);
        EXPECT_EQ(held[1].key.funcId, 5u);
    }
    // These references are static and outlive the local show, so they are emptied before it goes,
    // and after the builder's scope has ended.
    Lumadex::Fixture::parray = Comm::ArrayRef();
    Lumadex::Parameter::parray = Comm::ArrayRef();
}

// When only one kind is timed, each kind slot gets its fade without the delay: 3000 and 1000 on
// tilt become 3000 and 0. The older cue's elements take that in place of their 9000, and its
// untimed cyan gains it. The cue time still counts the delay, 3000 + 1000 = 4000. With nothing
// timed, all of these drop to 0.
TEST_F(LookBuilderShowTest, FixupTimingGivesEachKindTheTimingOfTheCue)
{
    // An older cue's intensity, position and colour elements, timed.
    Pack<Lkel> const older =
        PackOf({Timed(ValueElement(1, MiniShow::Intensity, 0, 1), 9000, 0),
                Timed(ValueElement(8, MiniShow::Pan, 0, 1), 9000, 0), ValueElement(8, MiniShow::Cyan, 0, 1)});
    struct Case {
        char const* what;
        Pack<Lkel> cue;
        Timing others;
        unsigned int cueTime;
    };
    Timing const none({0, 0, 1}, {0, 0, 1});
    Timing const position({3000, 0, 1}, {3000, 0, 1});
    Case const cases[] = {
        {"only position timed", PackOf({Timed(ValueElement(9, MiniShow::Tilt, 0, 2), 3000, 1000)}), position, 4000},
        {"nothing timed", PackOf({ValueElement(9, MiniShow::Tilt, 0, 2)}), none, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LookBuilder builder(false);
        builder.MergeLeaveTime(older, 0, 20);
        builder.MergeAdjustingTime(c.cue, 1, 21);
        builder.FixupTiming();
        for (unsigned int slot = 0; slot < LookBuilder::KindSlots; ++slot)
            EXPECT_EQ(builder.GetKindTiming(slot), c.others);
        EXPECT_EQ(builder.GetCueTime(), c.cueTime);
        for (auto it = builder.begin(); !it.is_end(); ++it)
            if (it.GetCueId() == 20) {
                EXPECT_EQ(it->GetTiming(), c.others);
            }
    }
}

// The cue's own elements keep their timing even when none of them gave a
// kind timing: the timing cue is set before any element is looked at.
TEST_F(LookBuilderShowTest, TheCueWithoutKindTimingsKeepsItsOwnTiming)
{
    LookBuilder builder(false);
    builder.MergeLeaveTime(PackOf({Timed(ValueElement(1, MiniShow::Intensity, 0, 1), 5000, 0)}), 0, 20);
    // Function 99 is none of the show's, so it gives no kind timing.
    builder.MergeAdjustingTime(PackOf({Timed(ValueElement(2, 99, 0, 1), 7000, 2000)}), 1, 21);
    builder.FixupTiming();
    std::vector<Timing> timings;
    for (auto it = builder.begin(); !it.is_end(); ++it)
        timings.push_back(it->GetTiming());
    ASSERT_EQ(timings.size(), 2u);
    // The older cue's fade of 5000 falls to 0, as cue 21 gave no kind timing to take over.
    EXPECT_EQ(timings[0], Timing({0, 0, 1}, {0, 0, 1}));
    EXPECT_EQ(timings[1], Timing({7000, 2000, 1}, {7000, 2000, 1}));
}

// The fades are 2000, 500, 1000 and 3000, so the release fade is 500. The longest time includes
// the delay: pan's 500 + 3000 = 3500 beats gobo's 3000.
TEST_F(LookBuilderShowTest, TheStateCarriesTheCueTimeAndTheLeastReleaseFade)
{
    LookBuilder builder(false);
    builder.MergeAdjustingTime(PackOf({Timed(ValueElement(1, MiniShow::Intensity, 0, 1), 2000, 0),
                                       Timed(ValueElement(8, MiniShow::Pan, 0, 1), 500, 3000),
                                       Timed(ValueElement(8, MiniShow::Cyan, 0, 1), 1000, 0),
                                       Timed(ValueElement(8, MiniShow::Gobo, 0, 1), 3000, 0)}),
                               0, 7);
    builder.FixupTiming();
    EXPECT_EQ(builder._GetReleaseFade(), 500u);
    CueState state;
    builder.Build(state);
    EXPECT_EQ(state.releaseFade, 500u);
    EXPECT_EQ(state.longestTime, 3500u);
    ASSERT_EQ(state.entries.size(), 1u);
    EXPECT_EQ(state.entries.front().look.size(), 4u);
}

TEST(LookBuilderTest, AStateHoldsOneEntryPerSourceInSourceOrder)
{
    LookBuilder builder(false);
    // Source 2 programs the lowest target, so it is met first; a cue 65535
    // is a cue, and indexes past 16 bits stay apart.
    builder.MergeLeaveTime(PackOf({ValueElement(1, 1, 0, 2)}), 2, 65535);
    builder.MergeLeaveTime(PackOf({ValueElement(3, 1, 0, 1), ValueElement(4, 1, 0, 1)}), 1, 31);
    builder.MergeLeaveTime(PackOf({ValueElement(2, 1, 0, 0), ValueElement(5, 1, 0, 0)}), 0, 30);
    // Cut to 16 bits this index would be 2, and the element would fall in with source 2.
    builder.MergeLeaveTime(PackOf({ValueElement(6, 1, 0, 9)}), 0x10002, 40);
    CueState state;
    builder.Build(state);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t>> entries;
    for (Lumadex::CueStateEntry const& entry : state.entries)
        entries.emplace_back(entry.mergeIndex, entry.cueId, entry.look.size());
    using E = std::tuple<std::uint32_t, std::uint32_t, std::size_t>;
    EXPECT_EQ(entries, (std::vector<E>{E{0, 30, 2}, E{1, 31, 2}, E{2, 65535, 1}, E{0x10002, 40, 1}}));

    // Merged again, the entries take indexes from the counter, each one.
    LookBuilder again(false);
    unsigned int index = 5;
    // Four entries starting at 5 take 5, 6, 7 and 8 and leave the counter at 9. The old indexes
    // are not carried over, but the order of the entries is.
    again.Merge(state, index);
    EXPECT_EQ(index, 9u);
    CueState back;
    again.Build(back);
    ASSERT_EQ(back.entries.size(), 4u);
    EXPECT_EQ(back.entries.back().mergeIndex, 8u);
    EXPECT_EQ(back.entries.back().cueId, 40u);
    EXPECT_EQ(back.entries.front().cueId, 30u);

    // An empty builder still gives its times, and no entries.
    LookBuilder empty(false);
    // The state still holds four entries here, so Build has to replace them and not add to them.
    empty.Build(back);
    EXPECT_TRUE(back.entries.empty());
}

// Pack and flag start out wrong, so the Build of an empty builder has to overwrite both. Build
// leaves the elements in the builder, hence 2 and then 3 after one more add. The flag pointer may
// be null.
TEST(LookBuilderTest, BuildingAPackTellsWhetherTheLastNodeIsAType)
{
    Pack<Lkel> pack = PackOf({ValueElement(9, 1, 0, 1)});
    bool greedy = true;
    LookBuilder builder(false);
    builder.Build(pack, &greedy);
    EXPECT_TRUE(pack.empty());
    EXPECT_FALSE(greedy);
    builder.Add(ValueElement(2, 1, 0, 1), 0, noCue, false);
    builder.Add(ValueElement(LookBuilderBasic::TypeTarget | 5, 1, 0, 1), 0, noCue, false);
    builder.Build(pack, &greedy);
    EXPECT_EQ(pack.size(), 2u);
    EXPECT_TRUE(greedy);
    builder.Add(ValueElement(LookBuilderBasic::NoTarget, 1, 0, 1), 0, noCue, false);
    builder.Build(pack, nullptr);
    EXPECT_EQ(pack.size(), 3u);
    EXPECT_EQ(pack.GetAt(2).Header().GetFgtId(), LookBuilderBasic::NoTarget);
}

} // namespace
