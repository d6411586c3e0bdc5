/*
 * Fills the static palette and group caches by hand with small entries, resolves elements against
 * them through ResLook and compares the results as raw element bytes. Most tests send one element
 * through ResolveLkel under the cache lock and check two things, the elements it leaves in a
 * LookBuilder and the boolean it answers. Later tests run whole packs through ResolveAll and
 * ResolvePack. Expected elements are built by small helpers that copy an element and change its
 * type, target, timing or palette ids, then packed the same way as the results. The palette ids in
 * the tables refer to the entries the fixture class caches in its constructor, so changing an
 * entry there changes what several tests expect.
 */
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"

#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "system/os/oslock.h"
#include "testsupport/lumadex/FixtureSelection.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Named, so that its helpers stay its own where test files are compiled together.
namespace res_look_test {
namespace {

using namespace Lumadex;
using Basic = LkelBasicData;
using testsupport::MiniShow;
using testsupport::SettingElement;
using testsupport::TimedElement;
using testsupport::ValueElement;
using testsupport::WithPalettes;
using Bytes = std::vector<std::vector<std::uint8_t>>;

// WithPalettes takes the timing, setting and fanning palette in that order, and NoP fills the
// places that name none.
constexpr unsigned int NoP = Basic::NoPalette;
constexpr std::uint32_t Global = Basic::GlobalTarget;
// A group target is the group's id with GroupOrTypeBit set, which keeps group 3 apart from fixture
// 3. Groups 3 and 4 have cache entries in these tests. Group 9 has none and stands for the missing
// one.
constexpr std::uint32_t Group3 = FgtId::GroupOrTypeBit | 3, Group4 = FgtId::GroupOrTypeBit | 4,
                        Group9 = FgtId::GroupOrTypeBit | 9;
constexpr unsigned int I = MiniShow::Intensity, C = MiniShow::Cyan;

// Expected elements go through a Pack of their own before their bytes are taken, so both sides of
// a comparison have passed through the pack's own layout.
Bytes BytesOf(std::vector<Lkel> const& elements)
{
    Pack<Lkel> pack;
    testsupport::BuildPack(pack, elements);
    return testsupport::ElementBytes(pack);
}

// The element is taken by value, so the caller's stays as it was and one source can serve both as
// input and as the base of an expected result.
Lkel Typed(Lkel element, Basic::LkelType type)
{
    element.Header().SetLkelType(type);
    return element;
}

Lkel Targeted(Lkel element, std::uint32_t fgtId)
{
    element.Header().SetFgtId(fgtId);
    return element;
}

// A reference names its palette in the setting place. Reference(EMBEDDING_REF, 5, C, 10) asks
// palette 10 for the cyan of fixture 5.
Lkel Reference(Basic::LkelType type, std::uint32_t fgtId, std::uint32_t funcId, unsigned int palette)
{
    return WithPalettes(SettingElement(type, fgtId, funcId), NoP, palette, NoP);
}

// Keeps the element's setting palette but resets its fanning palette to NoP, so a fanning palette
// has to be put on after this call, not before.
Lkel TimingRef(Lkel const& element, unsigned int palette)
{
    return WithPalettes(element, palette, element.Header().GetSettingPaletteId(), NoP);
}

// Sets the element's own fanning as well as the palette id. An element that merely names a fanning
// palette is made with WithPalettes instead, and resolving it against palette 13 must turn it into
// what this helper gives.
Lkel Fanned(Lkel element, unsigned int palette = NoP)
{
    element.Header().SetFanningType(Basic::FANNING);
    element.Header().SetFanningPaletteId(palette);
    return element;
}

// The layer comes before the programming order in the arguments, and both are plain unsigned
// numbers, so swapping them compiles without a complaint.
Lkel Layered(Basic::LkelType type, std::uint32_t fgtId, std::uint32_t funcId, unsigned int layer,
             unsigned int order = 0)
{
    Lkel element = SettingElement(type, fgtId, funcId);
    element.SetSetting(Lkel::Layered::LayerId, layer);
    element.SetSetting(Lkel::Layered::ProgOrder, order);
    return element;
}

// The release a masked or released element becomes: its header with the
// type, its timing, and the slot's order and layer.
Lkel ReleaseOf(Lkel const& element, Basic::LkelType type, Lkel const& slot)
{
    // The whole header is copied before the type is set, as the copy would otherwise overwrite the
    // new type. Element and slot are the same when masking. For an expanding release the element
    // is the reference and the slot is the palette's element, so targets and timing come from one
    // and order and layer from the other.
    Lkel release;
    release.Header() = element.Header();
    release.Header().SetLkelType(type);
    release.CopyTiming(element);
    release.SetSetting(Lkel::Layered::ProgOrder, slot.GetProgOrder());
    release.SetSetting(Lkel::Layered::LayerId, slot.GetLayerId());
    return release;
}

// An entry of the palette cache, current, holding the elements as they are.
void CachePalette(unsigned int id, std::vector<Lkel> const& elements)
{
    // The lock guards the static cache arrays and is held until the entry is both filled and
    // marked, so another holder of the lock cannot meet a half-made entry.
    Os::Key const hold(ResolvedBodiesLock());
    Look look;
    testsupport::BuildPack(look.progPack, elements);
    ResPaletteBody& entry = ResPaletteBodyArray::array[id];
    entry.SetLook(look);
    entry.SetResolved(true);
}

void CacheGroup(unsigned int id, std::initializer_list<unsigned int> fixtures)
{
    // Same order as for a palette: the selection is complete before the entry is marked current.
    // ResGroupBodyArray answers from a current entry without going back to the group's body, so
    // none has to be stored for groups 3 and 4.
    Os::Key const hold(ResolvedBodiesLock());
    auto resolved = std::make_shared<ResSelection>();
    resolved->ResolveAll(testsupport::SelectionOf(fixtures));
    ResGroupBody& entry = ResGroupBodyArray::array[id];
    entry.selection = std::move(resolved);
    entry.SetResolved(true);
}

// Elements and answer are kept apart because neither follows from the other: an empty group gives
// no element and true, while a dropped type element gives no element and false.
struct Outcome {
    Bytes elements;
    bool answer;
};

// One element through the dispatch, as the entry points run it.
Outcome Resolve(Lkel const& element, ResLook::Flags flags, MaskingMode mode = Disabled, FuncIdSet const& funcs = {})
{
    // Held over the whole dispatch, since the steps read the palette and group caches.
    Os::Key const hold(ResolvedBodiesLock());
    ResLook look;
    LookBuilder builder(false);
    bool const answer = look.ResolveLkel(element, builder, flags, mode, funcs);
    Pack<Lkel> pack;
    builder.Build(pack, nullptr);
    return {testsupport::ElementBytes(pack), answer};
}

// One element resolved with the flags: what it gives and the step's answer.
struct StepCase {
    char const* what;
    Lkel element;
    ResLook::Flags flags;
    // What the builder must hold afterwards, compared as a whole: an element too many fails a case
    // just as a missing one does.
    std::vector<Lkel> expected;
    bool answer;
};

// Runs the cases with masking disabled. The checks are EXPECT, not ASSERT, so a failing case does
// not stop those after it, and the trace names the case in the failure text.
void ExpectSteps(std::vector<StepCase> const& cases)
{
    for (StepCase const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const outcome = Resolve(c.element, c.flags);
        EXPECT_EQ(outcome.elements, BytesOf(c.expected));
        EXPECT_EQ(outcome.answer, c.answer);
    }
}

// Fixtures 1 to 4 are dimmers (type 5), 5 to 7 washes (type 7), 8 to 10
// moving heads (type 9). The cache holds:
// - 10: cyan of fixture 5, of the moving heads and global; global intensity;
// - 11, 12: timing palettes, 11 sending fixture 6 on to 12;
// - 13: a fanning palette;
// - 14, 15, 16: what expanding references and releases meet;
// - 17: settings that neither embeds nor expands;
// - 18: one fixture per setting type an embedding meets;
// - 20 to 22: palettes that lead back to themselves;
// - groups 3 (fixtures 5 and 6) and 4 (none).
class ResLookTest : public ::testing::Test {
protected:
    ResLookTest()
    {
        // The arrays are static and outlive a test. Refilling replaces the ids used below, but an
        // entry left under palette 99 or group 9 would break the cases that need the cache to lack
        // them.
        Clean();
        // The values differ so that a result shows which level answered. For cyan, fixture 5 gets
        // its own 100, fixture 8 the 300 of the moving heads, and fixture 6, a wash without an
        // element here, the global 200. Intensity has just the global 250.
        CachePalette(10, {ValueElement(5, C, 0, 100), ValueElement(Basic::TypeTarget | MiniShow::MovingHead, C, 0, 300),
                          ValueElement(Global, C, 0, 200), ValueElement(Global, I, 0, 250)});
        // Three outcomes in one palette: fixture 5 finds a fade of 1000, fixture 6 is sent on to
        // palette 12 and its 2000, and fixture 7 finds an element that has no timing to give.
        CachePalette(11, {TimedElement(ValueElement(5, C, 0, 1), 1000), TimingRef(ValueElement(6, C, 0, 1), 12),
                          ValueElement(7, C, 0, 1)});
        CachePalette(12, {TimedElement(ValueElement(6, C, 0, 1), 2000)});
        CachePalette(13, {Fanned(ValueElement(5, C, 0, 1))});
        CachePalette(14, {ValueElement(5, I, 0, 1, 3), testsupport::EffectElement(5, I, 1),
                          Layered(Basic::RELEASE, 5, I, 2), SettingElement(Basic::BLANK, 5, MiniShow::Tilt),
                          ValueElement(6, I, 0, 1)});
        CachePalette(15, {testsupport::EffectElement(5, I, 1)});
        CachePalette(16,
                     {ValueElement(5, I, 0, 1), testsupport::EffectElement(5, I, 1), Layered(Basic::RELEASE, 5, I, 2)});
        CachePalette(17, {SettingElement(Basic::EXPANDING_REF, 5, I), SettingElement(Basic::REMOVE, 6, I)});
        CachePalette(18, {ValueElement(1, I, 0, 7), testsupport::EffectElement(2, I, 0),
                          SettingElement(Basic::OFFSET, 3, I), Layered(Basic::RELEASE, 4, I, 0),
                          SettingElement(Basic::BLANK, 5, I), testsupport::PlotElement(6, I, 4),
                          Reference(Basic::EMBEDDING_REF, 7, I, 10)});
        // This reference names no palette of its own, and following it leads into palette 20 again
        // until the depth bound stops it.
        CachePalette(20, {SettingElement(Basic::EMBEDDING_REF, 5, I)});
        CachePalette(21, {TimingRef(ValueElement(5, I, 0, 1), 22)});
        CachePalette(22, {TimingRef(ValueElement(5, I, 0, 1), 21)});
        CacheGroup(3, {6, 5});
        CacheGroup(4, {});
    }
    ~ResLookTest() override { Clean(); }

    static void Clean()
    {
        ResPaletteBodyArray::Cleanup();
        ResGroupBodyArray::Cleanup();
    }

    // Constructed before the constructor's body and destroyed after the destructor's, so the show
    // exists both while the caches are filled and while they are emptied.
    MiniShow m_show;
};

// Where references, groups, types, timing and fanning palettes and masking
// meet on one element, the order of the dispatch decides.
TEST_F(ResLookTest, TheDispatchTakesEachStepInItsOrder)
{
    Lkel const cyan = ValueElement(5, C, 0, 7);
    Lkel const embedCyan = Reference(Basic::EMBEDDING_REF, 5, C, 10);
    Lkel const onGroup = ValueElement(Group3, C, 0, 7);
    Lkel const onType = ValueElement(Basic::TypeTarget | MiniShow::Wash, C, 0, 7);
    Lkel const untargeted = ValueElement(Basic::NoTarget, C, 0, 7);
    Lkel const timingChained = TimingRef(ValueElement(6, C, 0, 7), 11);
    auto timed = [](Lkel const& element, unsigned int fade) { return TimedElement(element, fade); };
    // Two cases on group 3 show the order. A reference is looked up while the target is still the
    // group, which palette 10 has no element for, so both fixtures get the global 200, although
    // fixture 5 has a 100 of its own there. Timing is looked up after the group is split, so
    // fixture 5 gets 1000 from palette 11 and fixture 6 gets 2000 from palette 12.
    ExpectSteps({
        {"a fixture's value is added", cyan, {}, {cyan}, true},
        {"a type element is dropped", onType, {}, {}, false},
        {"a type element is kept with SKIP_TYPES", onType, ResLook::SKIP_TYPES, {onType}, true},
        {"an element without target is dropped", untargeted, {}, {}, false},
        {"an element without target is kept with SKIP_TYPES", untargeted, ResLook::SKIP_TYPES, {untargeted}, true},
        {"a group element goes to each fixture", onGroup, {}, {Targeted(onGroup, 5), Targeted(onGroup, 6)}, true},
        {"a group element stays with SKIP_GROUPS", onGroup, ResLook::SKIP_GROUPS, {onGroup}, true},
        {"an empty group adds nothing", ValueElement(Group4, C, 0, 7), {}, {}, true},
        {"a group the cache lacks", ValueElement(Group9, C, 0, 7), {}, {}, false},
        {"a reference takes the fixture's element",
         embedCyan,
         {},
         {WithPalettes(Typed(ValueElement(5, C, 0, 100), Basic::EMBEDDED_VALUE), NoP, 10, NoP)},
         true},
        {"a reference takes the fixture type's element",
         Reference(Basic::EMBEDDING_REF, 8, C, 10),
         {},
         {WithPalettes(Typed(ValueElement(8, C, 0, 300), Basic::EMBEDDED_VALUE), NoP, 10, NoP)},
         true},
        {"a reference takes the global element",
         Reference(Basic::EMBEDDING_REF, 6, C, 10),
         {},
         {WithPalettes(Typed(ValueElement(6, C, 0, 200), Basic::EMBEDDED_VALUE), NoP, 10, NoP)},
         true},
        {"a reference to a palette the cache lacks", Reference(Basic::EMBEDDING_REF, 5, C, 99), {}, {}, false},
        {"a reference the palette has no element for",
         Reference(Basic::EMBEDDING_REF, 5, MiniShow::Pan, 10),
         {},
         {},
         false},
        {"a group's reference is resolved on the group, then per fixture",
         Reference(Basic::EMBEDDING_REF, Group3, C, 10),
         {},
         {WithPalettes(Typed(ValueElement(5, C, 0, 200), Basic::EMBEDDED_VALUE), NoP, 10, NoP),
          WithPalettes(Typed(ValueElement(6, C, 0, 200), Basic::EMBEDDED_VALUE), NoP, 10, NoP)},
         true},
        {"a timing palette's timing, keeping the palette id",
         TimingRef(cyan, 11),
         {},
         {TimingRef(timed(cyan, 1000), 11)},
         true},
        {"a timing chain followed to its end, the function kept",
         timingChained,
         {},
         {TimingRef(timed(ValueElement(6, C, 0, 7), 2000), 12)},
         true},
        {"a timing palette's element without timing",
         TimingRef(ValueElement(7, C, 0, 7), 11),
         {},
         {ValueElement(7, C, 0, 7)},
         true},
        {"own timing passes over the timing palette",
         TimingRef(timed(cyan, 500), 11),
         {},
         {TimingRef(timed(cyan, 500), 11)},
         true},
        {"a timing palette without the element", TimingRef(ValueElement(9, C, 0, 7), 11), {}, {}, false},
        {"a fanning palette's fanning", Fanned(cyan, 13), {}, {Fanned(cyan, 13)}, true},
        {"a fanning palette", WithPalettes(cyan, NoP, NoP, 13), {}, {Fanned(cyan, 13)}, true},
        {"a group element's timing, per fixture",
         TimingRef(onGroup, 11),
         {},
         {TimingRef(timed(Targeted(onGroup, 5), 1000), 11), TimingRef(timed(Targeted(onGroup, 6), 2000), 12)},
         true},
    });
}

// Palette 18 gives fixtures 1 to 6 a different setting type each, so the fixture number picks the
// type being embedded. The copy keeps the palette's element and changes its type and palette ids,
// and a blank stays a blank.
TEST_F(ResLookTest, AnEmbeddingTakesTheKindOfThePalettesSetting)
{
    struct Case {
        char const* what;
        std::uint32_t fixture;
        Basic::LkelType type;
    };
    Case const cases[] = {
        {"value", 1, Basic::EMBEDDED_VALUE},   {"effect", 2, Basic::EMBEDDED_EFFECT},
        {"offset", 3, Basic::EMBEDDED_OFFSET}, {"release", 4, Basic::EMBEDDED_RELEASE},
        {"no setting", 5, Basic::BLANK},       {"map", 6, Basic::EMBEDDED_MAP},
    };
    // Held across the loop because palette refers into the cache. Resolve takes the same lock
    // again on this thread, so the test relies on a lock that lets its holder in a second time.
    Os::Key const hold(ResolvedBodiesLock());
    Pack<Lkel> const& palette = ResPaletteBodyArray::array[18].GetPack();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The iterator is dereferenced without a check, so each fixture in the table needs an
        // intensity element in palette 18.
        Lkel const source = *palette.find(LkelSortKey{c.fixture, I, 0});
        Outcome const outcome = Resolve(Reference(Basic::EMBEDDING_REF, c.fixture, I, 18), {});
        EXPECT_EQ(outcome.elements, BytesOf({WithPalettes(Typed(source, c.type), NoP, 18, NoP)}));
        EXPECT_TRUE(outcome.answer);
    }
    // An embedding reference in the palette is followed through its own
    // palette, whose id the copy takes.
    Outcome const nested = Resolve(Reference(Basic::EMBEDDING_REF, 7, I, 18), {});
    // Fixture 7 leads from palette 18 to palette 10, which has no intensity for the fixture or its
    // type, so the global 250 is what arrives, under palette id 10.
    EXPECT_EQ(nested.elements,
              BytesOf({WithPalettes(Typed(ValueElement(7, I, 0, 250), Basic::EMBEDDED_VALUE), NoP, 10, NoP)}));
    // Settings without a counterpart are dropped.
    for (std::uint32_t const fixture : {5u, 6u}) {
        // In palette 17 fixture 5 has an expanding reference and fixture 6 a remove.
        Outcome const unknown = Resolve(Reference(Basic::EMBEDDING_REF, fixture, I, 17), {});
        EXPECT_TRUE(unknown.elements.empty());
        EXPECT_FALSE(unknown.answer);
    }
}

TEST_F(ResLookTest, ExpandingReferencesAndReleasesTakeTheTargetsElements)
{
    Lkel const expand = Reference(Basic::EXPANDING_REF, 5, I, 16);
    Lkel const release = Reference(Basic::EXPANDING_RELEASE, 5, I, 14);
    auto expanded = [](Lkel const& source, Basic::LkelType type) {
        return WithPalettes(Typed(source, type), NoP, 16, NoP);
    };
    // A palette without the target counts as resolved to nothing and answers true, while a palette
    // missing from the cache answers false. In palette 14 fixture 5 has a value, an effect and a
    // release on intensity. The first two give a release each, in their own slots, and the release
    // gives none, so two elements are expected.
    ExpectSteps({
        {"every element of the target",
         expand,
         {},
         {expanded(ValueElement(5, I, 0, 1), Basic::EXPANDED_VALUE),
          expanded(testsupport::EffectElement(5, I, 1), Basic::EXPANDED_EFFECT),
          expanded(Layered(Basic::RELEASE, 5, I, 2), Basic::EXPANDED_RELEASE)},
         true},
        {"kept beside its expansion",
         Reference(Basic::EXPANDING_REF, 5, I, 15),
         ResLook::KEEP_EXPANDING_REFS,
         {Reference(Basic::EXPANDING_REF, 5, I, 15),
          WithPalettes(Typed(testsupport::EffectElement(5, I, 1), Basic::EXPANDED_EFFECT), NoP, 15, NoP)},
         true},
        {"a target the palette lacks", Reference(Basic::EXPANDING_REF, 7, I, 16), {}, {}, true},
        {"a target the palette lacks, kept",
         Reference(Basic::EXPANDING_REF, 7, I, 16),
         ResLook::KEEP_EXPANDING_REFS,
         {Reference(Basic::EXPANDING_REF, 7, I, 16)},
         true},
        {"a palette the cache lacks", Reference(Basic::EXPANDING_REF, 5, I, 99), {}, {}, false},
        {"a setting it cannot expand", Reference(Basic::EXPANDING_REF, 5, I, 17), {}, {}, false},
        {"a release passes over releases and blanks",
         release,
         {},
         {ReleaseOf(release, Basic::EXPANDED_RELEASE, ValueElement(5, I, 0, 1, 3)),
          ReleaseOf(release, Basic::EXPANDED_RELEASE, testsupport::EffectElement(5, I, 1))},
         true},
        {"a release of a setting it cannot release", Reference(Basic::EXPANDING_RELEASE, 5, I, 17), {}, {}, false},
    });
}

// Additive masks the functions outside the set and subtractive those inside it, so an empty set
// masks everything in the first mode and nothing in the second. The release keeps the element's
// origin: embedded elements become EMBEDDED_RELEASE, expanded ones EXPANDED_RELEASE and plain ones
// RELEASE.
TEST_F(ResLookTest, MaskingReleasesTheMaskedFunctionsProgramming)
{
    Lkel const cyan = TimedElement(ValueElement(5, C, 0, 7, 2), 300);
    Lkel const effect = testsupport::EffectElement(5, C, 2);
    Lkel const embedded = Typed(ValueElement(5, C, 0, 7), Basic::EMBEDDED_VALUE);
    Lkel const expanded = Typed(testsupport::PlotElement(5, C, 3), Basic::EXPANDED_MAP);
    Lkel const release = Layered(Basic::RELEASE, 5, C, 1);
    Lkel const noFunction = ValueElement(5, Basic::NoFunction, 0, 7);
    FuncIdSet const none;
    FuncIdSet const cyanOnly{FuncId(C)};
    // With this id in the set, an element without a function counts as being in it, and additive
    // masking leaves it alone.
    FuncIdSet const noneId{FuncId(0xFFFFFFFF)};
    struct Case {
        char const* what;
        Lkel element;
        MaskingMode mode;
        // A reference, so the sets must be named variables that outlive the table.
        FuncIdSet const& funcs;
        Lkel expected;
    };
    Case const cases[] = {
        {"additive, empty set: a value", cyan, Additive, none, ReleaseOf(cyan, Basic::RELEASE, cyan)},
        {"additive, empty set: an effect", effect, Additive, none, ReleaseOf(effect, Basic::RELEASE, effect)},
        {"additive, empty set: an embedded value", embedded, Additive, none,
         ReleaseOf(embedded, Basic::EMBEDDED_RELEASE, embedded)},
        {"additive, empty set: an expanded map", expanded, Additive, none,
         ReleaseOf(expanded, Basic::EXPANDED_RELEASE, expanded)},
        {"additive, empty set: a release stays", release, Additive, none, release},
        {"additive, in the set", cyan, Additive, cyanOnly, cyan},
        {"subtractive, in the set", cyan, Subtractive, cyanOnly, ReleaseOf(cyan, Basic::RELEASE, cyan)},
        {"subtractive, not in the set", cyan, Subtractive, none, cyan},
        {"disabled", cyan, Disabled, none, cyan},
        {"a mode above disabled", cyan, static_cast<MaskingMode>(3), none, cyan},
        {"additive: no function is masked", noFunction, Additive, none,
         ReleaseOf(noFunction, Basic::RELEASE, noFunction)},
        {"additive: no function, the set holding none", noFunction, Additive, noneId, noFunction},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const outcome = Resolve(c.element, {}, c.mode, c.funcs);
        EXPECT_EQ(outcome.elements, BytesOf({c.expected}));
        EXPECT_TRUE(outcome.answer);
    }
    // A timing palette's element is masked once it has its timing.
    Lkel const fromPalette = TimingRef(ValueElement(5, C, 0, 7), 11);
    // The expected release has the fade of 1000 from palette 11. Masking before the timing step
    // would build the release from an element that has no timing yet.
    Outcome const timed = Resolve(fromPalette, {}, Additive, none);
    Lkel const withTiming = TimingRef(TimedElement(ValueElement(5, C, 0, 7), 1000), 11);
    EXPECT_EQ(timed.elements, BytesOf({ReleaseOf(withTiming, Basic::RELEASE, withTiming)}));
}

// A palette that leads back to itself ends at the depth bound, with a
// Warning that names it.
TEST_F(ResLookTest, ReferencesThatComeBackEndAtTheDepthBound)
{
    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder const recorder;
    std::string const warning = "Resolution deeper than 16 references dropped an element of palette ID ";
    struct Case {
        char const* what;
        Lkel element;
        std::string palette;
    };
    // In a cycle of two, odd references lead to the first palette and even ones to the second. The
    // 17th is the first past the bound of 16, so the warning names 21 and 23, not 22 and 24.
    Case const cases[] = {
        {"an embedding reference without its own palette", Reference(Basic::EMBEDDING_REF, 5, I, 20), "20"},
        {"a cycle of timing palettes", TimingRef(ValueElement(5, I, 0, 1), 21), "21"},
        {"a cycle of fanning palettes", WithPalettes(ValueElement(5, I, 0, 1), NoP, NoP, 23), "23"},
    };
    // Palettes 23 and 24 name each other for fanning. They have to be cached before the loop,
    // which is where the elements are resolved.
    CachePalette(23, {WithPalettes(ValueElement(5, I, 0, 1), NoP, NoP, 24)});
    CachePalette(24, {WithPalettes(ValueElement(5, I, 0, 1), NoP, NoP, 23)});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case so that the count of one belongs to it alone. One warning is
        // expected for the whole chain, not one for each level it unwinds.
        recorder->Clear();
        Outcome const outcome = Resolve(c.element, {});
        EXPECT_TRUE(outcome.elements.empty());
        EXPECT_FALSE(outcome.answer);
        EXPECT_EQ(recorder->Count(Os::Log::Warning, warning + c.palette), 1u);
    }
}

// Only the cache requests decide the answer; dropped elements do not.
TEST_F(ResLookTest, ResolveAllAnswersWhatTheCachesAnswered)
{
    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder const recorder;
    ResLook look;
    EXPECT_TRUE(look.ResolveAll(Pack<Lkel>(), true, {}, Disabled, {}));
    EXPECT_TRUE(look.pack.empty());

    Pack<Lkel> dropped;
    // Two of the three elements fall away, the first because palette 10 has no pan and the second
    // because it targets a type. Palette 10 itself is in the cache, so the answer is still true.
    testsupport::BuildPack(dropped, {Reference(Basic::EMBEDDING_REF, 5, MiniShow::Pan, 10),
                                     ValueElement(Basic::TypeTarget | 7, C, 0, 1), ValueElement(6, C, 0, 2)});
    EXPECT_TRUE(look.ResolveAll(dropped, true, {}, Disabled, {}));
    EXPECT_EQ(testsupport::ElementBytes(look.pack), BytesOf({ValueElement(6, C, 0, 2)}));
    EXPECT_EQ(recorder->Count(Os::Log::Error, "Resolution of type programming is not currently supported."), 1u);

    // A group without a body: the group cache's false, the element dropped.
    Pack<Lkel> missingGroup;
    testsupport::BuildPack(missingGroup, {ValueElement(Group9, C, 0, 1)});
    EXPECT_FALSE(look.ResolveAll(missingGroup, true, {}, Disabled, {}));
    // The same look still held fixture 6's element from the call before, so this also checks that
    // ResolveAll replaces its pack and does not add to it.
    EXPECT_TRUE(look.pack.empty());
    // With SKIP_GROUPS the group's absence no longer matters: the element stays on its group and
    // the answer is true.
    EXPECT_TRUE(look.ResolveAll(missingGroup, true, ResLook::SKIP_GROUPS, Disabled, {}));
    EXPECT_EQ(testsupport::ElementBytes(look.pack), BytesOf({ValueElement(Group9, C, 0, 1)}));
    // A reference to a palette without a body, and none of its palettes
    // asked for by a value that names them.
    Pack<Lkel> missingPalette;
    testsupport::BuildPack(missingPalette, {Reference(Basic::EMBEDDING_REF, 5, C, 99)});
    EXPECT_FALSE(look.ResolveAll(missingPalette, true, {}, Disabled, {}));
    Pack<Lkel> valueNaming;
    testsupport::BuildPack(valueNaming, {TimingRef(ValueElement(5, C, 0, 1), 99)});
    // The value is still dropped, as its timing step finds no palette 99, yet the answer is true.
    // The answer alone therefore does not tell whether the pack is complete.
    EXPECT_TRUE(look.ResolveAll(valueNaming, true, {}, Disabled, {}));
    EXPECT_TRUE(look.pack.empty());
}

// A look whose elements all stand as they are comes out as it went in,
// through both entry points; one element that needs a step takes the look
// through the steps, the others unchanged beside what it becomes.
TEST_F(ResLookTest, ALookOfPlainElementsResolvesToItself)
{
    // Fixtures 9 and 10 name palettes but have their own fanning and timing, which pass over them.
    // The group element must stay last, because the expected list further down is made by cutting
    // off the end. It stands unchanged just while SKIP_GROUPS is set.
    std::vector<Lkel> const plain = {ValueElement(5, C, 0, 7),
                                     TimedElement(ValueElement(6, I, 0, 9), 500),
                                     testsupport::EffectElement(7, C, 1),
                                     Layered(Basic::RELEASE, 8, I, 1),
                                     Fanned(ValueElement(9, C, 0, 3), 13),
                                     TimingRef(TimedElement(ValueElement(10, C, 0, 1), 300), 11),
                                     ValueElement(Group3, C, 0, 2)};
    Pack<Lkel> pack;
    testsupport::BuildPack(pack, plain);
    struct Case {
        char const* what;
        ResLook::Flags flags;
        MaskingMode mode;
    };
    for (Case const& c : {Case{"groups kept", ResLook::SKIP_GROUPS, Disabled},
                          Case{"nothing masked by an empty subtractive set", ResLook::SKIP_GROUPS, Subtractive}}) {
        SCOPED_TRACE(c.what);
        ResLook all;
        EXPECT_TRUE(all.ResolveAll(pack, true, c.flags, c.mode, {}));
        EXPECT_EQ(testsupport::ElementBytes(all.pack), BytesOf(plain));
        ResLook stood;
        stood.ResolvePack(pack, c.flags, c.mode, {});
        EXPECT_EQ(testsupport::ElementBytes(stood.pack), BytesOf(plain));
    }
    // The group resolved: its fixtures' elements join the others.
    std::vector<Lkel> expected(plain.begin(), plain.end() - 1);
    // Fixture 5 now has cyan from its own element and from the group. The expected list goes
    // through the same pack building as any other, which settles what the two come to.
    expected.push_back(Targeted(plain.back(), 5));
    expected.push_back(Targeted(plain.back(), 6));
    ResLook grouped;
    EXPECT_TRUE(grouped.ResolveAll(pack, true, {}, Disabled, {}));
    EXPECT_EQ(testsupport::ElementBytes(grouped.pack), BytesOf(expected));
    // One masked function: its value becomes a release.
    Pack<Lkel> two;
    testsupport::BuildPack(two, {plain[0], plain[1]});
    ResLook masked;
    // The set holds intensity, so fixture 6's value becomes a release that keeps its fade of 500,
    // and fixture 5's cyan stays.
    EXPECT_TRUE(masked.ResolveAll(two, true, {}, Subtractive, FuncIdSet{FuncId(I)}));
    EXPECT_EQ(testsupport::ElementBytes(masked.pack),
              BytesOf({plain[0], ReleaseOf(plain[1], Basic::RELEASE, plain[1])}));
}

// The Debug lines of dropped elements cost nothing while Debug is off.
TEST_F(ResLookTest, NoLogTextIsBuiltWhileDebugIsOff)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    auto allocations = [](unsigned int elements) {
        std::vector<Lkel> missing;
        // Each reference gets a fixture of its own, so the pack has as many separate elements as
        // asked for, and all of them are dropped because palette 99 is not cached.
        for (unsigned int i = 0; i < elements; ++i)
            missing.push_back(Reference(Basic::EMBEDDING_REF, 1 + i, C, 99));
        Pack<Lkel> pack;
        testsupport::BuildPack(pack, missing);
        ResLook look;
        // Started after the pack and the look are made, so that building the input, which grows
        // with the number of elements, is not counted.
        testsupport::AllocationCounter const counter;
        look.ResolvePack(pack, {}, Disabled, {});
        return counter.Count();
    };
    allocations(1); // the first resolution makes the log context and its statics
    std::size_t const one = allocations(1);
    // Forty dropped elements may allocate no more than one does. A text built for each before the
    // mask is checked would show up here as a higher count.
    EXPECT_EQ(allocations(40), one);
    testsupport::ScopedLogMask const debug("Lumadex.ResLook", Os::Log::All);
    // The counterpart: with Debug on, at least one more allocation per element is expected, which
    // shows that the dropped elements do reach the log lines and that the counter sees them.
    EXPECT_GE(allocations(40), one + 40);
}

} // namespace
} // namespace res_look_test
