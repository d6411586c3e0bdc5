/*
 * Checks which elements Look::smart_iterator yields under its filters, and how Look::Merge and
 * Look::SetTiming change a look. A test builds a look, takes an iterator, may set a selection mask
 * or a kind mask on it, and then walks it once with Yielded. What comes out is compared as bytes
 * with the list BytesOfElements makes from the expected elements, so order, timing and palette
 * references count as well as values. The fixture keeps a small show with one palette and two user
 * kinds alive for the length of a test, and the log recorders have to exist before the walk whose
 * messages they count.
 */
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Basic = Lumadex::LkelBasicData;
using Lumadex::FOGMapping;
using Lumadex::Lkel;
using Lumadex::Look;
using Lumadex::Timing;
using Lumadex::UserKindId;
using testsupport::MiniShow;
using testsupport::TimedElement;
using testsupport::ValueElement;
using testsupport::WithPalettes;

constexpr std::uint32_t NoPaletteRef = Basic::NoPalette;
// A user kind of the show's own: functions 1, and one past the function ids.
constexpr unsigned int IntensityOnly = 8;

// Advances the caller's iterator, so a second call on the same one goes on from where this one
// stopped. Each element is packed alone, which gives it the same bytes whatever its neighbours
// are. The guard ends the loop after 1000 elements, so an iterator that never becomes invalid
// fails the comparison instead of hanging the test.
std::vector<std::vector<std::uint8_t>> Yielded(Look::smart_iterator& it)
{
    std::vector<std::vector<std::uint8_t>> elements;
    for (unsigned int guard = 0; it.IsValid() && guard < 1000; ++it, ++guard)
        elements.push_back(testsupport::ElementBytes(testsupport::PackOf({*it})).front());
    return elements;
}

// Packs one element at a time just as Yielded does, so that the two lists can be compared
// directly. The order of the arguments is the order the iterator must yield.
std::vector<std::vector<std::uint8_t>> BytesOfElements(std::initializer_list<Lkel> elements)
{
    std::vector<std::vector<std::uint8_t>> all;
    for (Lkel const& element : elements)
        all.push_back(testsupport::ElementBytes(testsupport::PackOf({element})).front());
    return all;
}

qor::vector<FOGMapping> Mappings(std::initializer_list<FOGMapping> mappings)
{
    qor::vector<FOGMapping> all;
    for (FOGMapping const& mapping : mappings)
        all.push_back(mapping);
    return all;
}

// Works on its own copy, so the caller's element keeps its target. Palette references, timing and
// value are left as they were.
Lkel Retargeted(Lkel element, std::uint32_t fgtId)
{
    element.Header().SetFgtId(fgtId);
    return element;
}

// Both the severity and the whole text must match; a line that merely contains the text is not
// counted.
std::size_t LogLines(testsupport::ScopedLogRecorder const& log, Os::Log::Severity severity, std::string const& text)
{
    std::size_t count = 0;
    for (testsupport::LogRecord const& r : log->Records())
        count += r.severity == severity && r.text == text;
    return count;
}

// Palette 4 programs cyan for fixtures 5 and 6 and magenta for fixture 5
// only; user kind 0 holds function 1 and the show's own kind 8 functions 1
// and 9000.
class LookIteratorTest : public ::testing::Test {
protected:
    // The member m_show is complete before this body runs, so its array can be handed to the
    // static reference here.
    LookIteratorTest() { Lumadex::PaletteBody::parray = m_show.Show().Array(Lumadex::PaletteBody::ArrayId); }
    // Runs before m_show is destroyed, so the static reference does not outlive the show it points
    // into.
    ~LookIteratorTest() override { Lumadex::PaletteBody::parray = Comm::ArrayRef(); }

    // Static, so that its address is a plain function pointer the initialiser of m_show can take
    // while the fixture is still being built.
    static void Store(testsupport::CurrentShow& show)
    {
        auto* palette = new Lumadex::PaletteBody;
        // The three values differ from those the tests give their own elements, so a value that
        // came out of the palette can be told from an element's own.
        palette->look =
            testsupport::LookOf({ValueElement(5, MiniShow::Cyan, 0, 0x1111), ValueElement(6, MiniShow::Cyan, 0, 0x2222),
                                 ValueElement(5, MiniShow::Magenta, 0, 0x3333)});
        show.Store(Lumadex::PaletteBody::ArrayId, 4, palette);
        auto* intensity = new Lumadex::UserKind;
        intensity->m_funcIds.insert(Lumadex::FuncId(MiniShow::Intensity));
        show.Store(Lumadex::UserKind::ArrayId, 0, intensity);
        auto* own = new Lumadex::UserKind;
        own->m_funcIds.insert(Lumadex::FuncId(MiniShow::Intensity));
        own->m_funcIds.insert(Lumadex::FuncId(9000));
        show.Store(Lumadex::UserKind::ArrayId, IntensityOnly, own);
    }

    MiniShow m_show{{Lumadex::PaletteBody::ArrayId, Lumadex::UserKind::ArrayId}, &Store};
};

TEST_F(LookIteratorTest, AFreshIteratorYieldsEverythingInKeyOrder)
{
    Look const empty;
    Look::smart_iterator none = empty.GetSmartIterator();
    EXPECT_FALSE(none.IsValid());

    Lkel const a = ValueElement(2, 1, 0, 1), b = ValueElement(5, 1, 0, 2);
    // Given with fixture 5 first; fixture 2 must still come out first.
    Look const look = testsupport::LookOf({b, a});
    Look::smart_iterator it = look.GetSmartIterator();
    EXPECT_EQ(Yielded(it), BytesOfElements({a, b}));
}

// Mapping by mapping in the order given, each source's elements retargeted.
TEST_F(LookIteratorTest, MappingsYieldEachSourceRetargeted)
{
    Lkel const two = ValueElement(2, MiniShow::Intensity, 0, 1);
    Lkel const fiveA = ValueElement(5, MiniShow::Intensity, 0, 2);
    Lkel const fiveB = ValueElement(5, MiniShow::Pan, 0, 3);
    Lkel const seven = ValueElement(7, MiniShow::Intensity, 0, 4);
    Look const look = testsupport::LookOf({two, fiveA, fiveB, seven});
    Look::smart_iterator it = look.GetSmartIterator();
    // Source 5 yields both its elements on fixture 9, source 4 has no elements and yields nothing,
    // and source 2 comes last although its key is the lowest. Fixture 7 is in no mapping and is
    // left out.
    it.SetSelectionMask(Mappings({{5, 9}, {4, 6}, {2, 3}}), false);
    EXPECT_EQ(Yielded(it), BytesOfElements({Retargeted(fiveA, 9), Retargeted(fiveB, 9), Retargeted(two, 3)}));
}

// A palette reference stays where the palette also programs the
// destination; elsewhere the palette's value for the source goes in.
TEST_F(LookIteratorTest, MappedPaletteReferencesNeedTheDestinationInThePalette)
{
    testsupport::ScopedLogRecorder log;
    // The middle one of the three ids is the setting palette. The time of 100 is there to show
    // that timing survives the retargeting.
    Lkel const cyan =
        WithPalettes(TimedElement(ValueElement(5, MiniShow::Cyan, 0, 1), 100), NoPaletteRef, 4, NoPaletteRef);
    Lkel const magenta = WithPalettes(ValueElement(5, MiniShow::Magenta, 0, 1), NoPaletteRef, 4, NoPaletteRef);
    Lkel const missing = WithPalettes(ValueElement(5, MiniShow::Gobo, 0, 7), NoPaletteRef, 42, NoPaletteRef);
    Lkel const unprogrammed = WithPalettes(ValueElement(5, MiniShow::Tilt, 0, 8), NoPaletteRef, 4, NoPaletteRef);
    Look const look = testsupport::LookOf({cyan, magenta, missing, unprogrammed});
    Look::smart_iterator it = look.GetSmartIterator();
    it.SetSelectionMask(Mappings({{5, 6}}), false);
    // Palette 4 programs cyan for fixture 6, so that reference stays. It has magenta for fixture 5
    // alone, so 0x3333 replaces both the reference and the element's own 1. It has no tilt at all,
    // so the element keeps its 8, loses the reference and logs an error. Palette 42 does not
    // exist: the reference is kept and an error logged.
    EXPECT_EQ(Yielded(it), BytesOfElements({ValueElement(6, MiniShow::Tilt, 0, 8), Retargeted(cyan, 6),
                                            ValueElement(6, MiniShow::Magenta, 0, 0x3333), Retargeted(missing, 6)}));
    EXPECT_EQ(LogLines(log, Os::Log::Error, "PaletteBody object not found for ID 42"), 1u);
    EXPECT_EQ(LogLines(log, Os::Log::Error, "No valid programming for lkel in palette ID 4"), 1u);
}

TEST_F(LookIteratorTest, KindMasks)
{
    Lkel const intensity = ValueElement(5, MiniShow::Intensity, 0, 1);
    Lkel const layered = testsupport::EffectElement(5, MiniShow::Cyan, 2);
    Lkel const pan = ValueElement(5, MiniShow::Pan, 0, 1);
    Lkel const noFunction = ValueElement(6, Basic::NoFunction, 0, 1);
    Look const look = testsupport::LookOf({intensity, layered, pan, noFunction});
    struct Case {
        char const* what;
        std::set<UserKindId> kinds;
        std::vector<std::vector<std::uint8_t>> yielded;
        std::size_t warnings;
    };
    // Store puts no user kind 4 or 5 in the show; these ids stand for E and T. Kind 8 holds
    // functions 1 and 9000: the second gives one warning and the first still lets the intensity
    // through. The element without a function passes under T alone.
    Case const cases[] = {
        {"E alone: only layered elements", {UserKindId(4)}, BytesOfElements({layered}), 0},
        {"T alone: no function filter", {UserKindId(5)}, BytesOfElements({intensity, pan, layered, noFunction}), 0},
        {"intensity's functions", {UserKindId(0)}, BytesOfElements({intensity}), 0},
        {"a kind holding a function past the ids", {UserKindId(IntensityOnly)}, BytesOfElements({intensity}), 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // One recorder for each case, created before SetKindMask, so that warnings of an earlier
        // case are not counted again.
        testsupport::ScopedLogRecorder log;
        Look::smart_iterator it = look.GetSmartIterator();
        it.SetKindMask(c.kinds);
        EXPECT_EQ(Yielded(it), c.yielded);
        std::size_t warnings = 0;
        for (testsupport::LogRecord const& r : log->Records())
            warnings += r.severity == Os::Log::Warning && r.context.ends_with("SmartIterator");
        EXPECT_EQ(warnings, c.warnings);
    }
}

// The mini show's parameters have no features: every value is out of range
// there, and other programming needs only the fixture's function.
TEST_F(LookIteratorTest, RangeCheckSkipsTheSecondOfAFunctionPair)
{
    testsupport::ScopedLogRecorder log;
    Lkel const pan = testsupport::SettingElement(Basic::RELEASE, 8, MiniShow::Pan);
    Lkel const gobo = ValueElement(8, MiniShow::Gobo, 0, 1);
    Lkel const rotation = testsupport::SettingElement(Basic::RELEASE, 8, MiniShow::GoboRotation);
    Lkel const missingFunction = testsupport::SettingElement(Basic::RELEASE, 9, 99);
    Lkel const afterPair = testsupport::SettingElement(Basic::RELEASE, 9, MiniShow::GoboRotation);
    Look const look = testsupport::LookOf({pan, gobo, rotation, missingFunction, afterPair});
    Look::smart_iterator it = look.GetSmartIterator();
    // With no mappings the elements keep their own targets, and the range check still applies to
    // them.
    it.SetSelectionMask(qor::vector<FOGMapping>(), true);
    // The gobo value on fixture 8 is skipped as out of range and takes the rotation of the same
    // fixture with it, which adds no range error of its own. The same rotation function on fixture
    // 9 has no skipped gobo before it and passes. Function 99 is skipped with its own message.
    EXPECT_EQ(Yielded(it), BytesOfElements({pan, afterPair}));
    EXPECT_EQ(LogLines(log, Os::Log::Error, "Lkel value is out of range, skipping"), 1u);
    EXPECT_EQ(LogLines(log, Os::Log::Error, "Lkel func ID not found, skipping"), 1u);

    // A destination fixture not in the show fails the walk.
    Look::smart_iterator nowhere = look.GetSmartIterator();
    // The throw comes out of SetSelectionMask itself, before the iterator is read or advanced.
    EXPECT_ANY_THROW(nowhere.SetSelectionMask(Mappings({{8, 77}}), true));
}

TEST_F(LookIteratorTest, MergeAndSetTiming)
{
    Lkel const intensity =
        TimedElement(ValueElement(5, MiniShow::Intensity, 0, 1), Timing({1000, 200, 1}, {1000, 300, 1}));
    Lkel const cyan = TimedElement(ValueElement(5, MiniShow::Cyan, 0, 1), 500);
    Lkel const other = ValueElement(6, MiniShow::Intensity, 0, 1);
    Look const before = testsupport::LookOf({intensity, cyan, other});

    Look look = before;
    Look const empty;
    Look::smart_iterator nothing = empty.GetSmartIterator();
    // Merging from an iterator that is invalid from the start displaces nothing and leaves the
    // look byte for byte as it was.
    Look const displaced = look.Merge(nothing, false, true);
    EXPECT_TRUE(displaced.progPack.empty());
    EXPECT_EQ(testsupport::ElementBytes(look.progPack), testsupport::ElementBytes(before.progPack));

    // The fades of fixture 5's intensity: its delays stay, cyan and
    // fixture 6 are not touched.
    Lumadex::FgtMask targets;
    targets.AddFgt(5);
    // The first flag selects the fades. The target mask keeps fixture 6 out, and user kind 0,
    // which holds function 1, keeps out the cyan of fixture 5.
    look.SetTiming(Timing({3000, 0, 1}, {4000, 0, 1}), true, false, false, &targets, {UserKindId(0)});
    ASSERT_EQ(look.progPack.size(), 3u);
    // The fades of 1000 become 3000 and 4000, while the delays of 200 and 300 stay although the
    // given timing has 0 for both.
    EXPECT_EQ(look.progPack.GetAt(0).GetTiming(), Timing({3000, 200, 1}, {4000, 300, 1}));
    EXPECT_EQ(testsupport::ElementBytes(look.progPack)[1], testsupport::ElementBytes(testsupport::PackOf({cyan}))[0]);
    EXPECT_EQ(testsupport::ElementBytes(look.progPack)[2], testsupport::ElementBytes(testsupport::PackOf({other}))[0]);

    Look unchanged = before;
    // With the three flags off nothing is written, even though no target mask is given and the
    // kind matches two elements.
    unchanged.SetTiming(Timing({3000, 0, 1}, {4000, 0, 1}), false, false, false, nullptr, {UserKindId(0)});
    EXPECT_EQ(testsupport::ElementBytes(unchanged.progPack), testsupport::ElementBytes(before.progPack));
}

} // namespace
