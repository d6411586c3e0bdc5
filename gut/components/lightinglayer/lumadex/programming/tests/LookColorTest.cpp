/*
 * Checks how a Look turns the elements of one target into an RGB colour, and how it picks one
 * colour for the whole look. StoreUnits gives the show the units that raw values are read in, and
 * Target and LookOf assemble looks from short lists of values. GetColor reads a single target and
 * moves the caller's iterator on, while GetFirstColor and GetDominantColor go over the targets and
 * pass by those without a colour.
 */
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Basic = Lumadex::LkelBasicData;
using Lumadex::Lkel;
using Lumadex::Look;
using Lumadex::RGB;
using testsupport::ValueElement;

constexpr int Full = 0xFFFFFF;
constexpr unsigned int Cyan = 9, Magenta = 10, Yellow = 11, Slot = 15, Hue = 29, Saturation = 30, Red = 172,
                       Green = 173, Blue = 174;
// Unit values of the percent unit; the slot unit's settings 0 "open" and 1 "red".
constexpr unsigned int Zero = 0, Hundred = 0xFFFF;
constexpr unsigned int Open = 0, RedSlot = 1;

// Percent (0 to 100), degrees (0 to 360) and the colour slots, on the
// actual scale of 14 fraction bits.
void StoreUnits(testsupport::CurrentShow& show)
{
    // One whole unit is 1 << 14, so 100 percent is 1638400.
    show.Store(Lumadex::Unit::ArrayId, 0, new Lumadex::Unit(L"Percent", L"%", 0, 100 << 14));
    show.Store(Lumadex::Unit::ArrayId, 1, new Lumadex::Unit(L"Degrees", L"deg", 0, 360 << 14));
    // Settings are numbered in the order they are added, which has to agree with Open = 0 and
    // RedSlot = 1.
    auto* slotUnit = new Lumadex::Unit(L"Slot", nullptr, 0, 0);
    slotUnit->AddUnitSetting("open", Lumadex::Kind(0));
    slotUnit->AddUnitSetting("red", Lumadex::Kind(0));
    show.Store(Lumadex::Unit::ArrayId, 13, slotUnit);
}

struct Value {
    unsigned int funcId;
    unsigned int value;
};

// One target's values, on fixture `fixture`.
std::vector<Lkel> Target(std::uint32_t fixture, std::initializer_list<Value> values)
{
    std::vector<Lkel> elements;
    for (Value const& v : values)
        elements.push_back(ValueElement(fixture, v.funcId, 0, v.value));
    return elements;
}

Look LookOf(std::initializer_list<std::vector<Lkel>> targets)
{
    std::vector<Lkel> all;
    for (std::vector<Lkel> const& target : targets)
        all.insert(all.end(), target.begin(), target.end());
    Look look;
    testsupport::BuildPack(look.progPack, all);
    return look;
}

class LookColorTest : public ::testing::Test {
protected:
    testsupport::MiniShow m_show{{}, &StoreUnits};
};

// A slot other than the open one rules out a colour, whatever the mix says. A mix needs all its
// parts: cyan and magenta without yellow give nothing, nor does a cyan that is only an embedded
// value. White from one mix gives way to a colour from the other, so CMY at zero with full red is
// red. The value 0x8000 counts as a whole 50 percent, 50 * 16777215 / 100 = 8388607.
TEST_F(LookColorTest, TheColourOfATarget)
{
    Lkel embedded = ValueElement(5, Cyan, 0, Hundred);
    embedded.Header().SetLkelType(Basic::EMBEDDED_VALUE);
    struct Case {
        char const* what;
        std::vector<Lkel> elements;
        std::optional<RGB> colour;
    };
    Case const cases[] = {
        {"an open slot and full cyan", Target(5, {{Slot, Open}, {Cyan, Hundred}, {Magenta, Zero}, {Yellow, Zero}}),
         RGB{0, Full, Full}},
        {"another slot", Target(5, {{Slot, RedSlot}, {Cyan, Hundred}, {Magenta, Zero}, {Yellow, Zero}}), std::nullopt},
        {"white mixed, then red",
         Target(5, {{Cyan, Zero}, {Magenta, Zero}, {Yellow, Zero}, {Red, Hundred}, {Green, Zero}, {Blue, Zero}}),
         RGB{Full, 0, 0}},
        {"white alone", Target(5, {{Red, Hundred}, {Green, Hundred}, {Blue, Hundred}}), RGB{Full, Full, Full}},
        {"half red", Target(5, {{Red, 0x8000}, {Green, Zero}, {Blue, Zero}}), RGB{50 * Full / 100, 0, 0}},
        {"cyan and magenta only", Target(5, {{Cyan, Hundred}, {Magenta, Hundred}}), std::nullopt},
        {"hue and saturation", Target(5, {{Hue, Zero}, {Saturation, Hundred}}),
         Lumadex::XfHStoRGB(Lumadex::XfHS{0, 1 << 24})},
        {"an embedded value",
         {embedded, ValueElement(5, Magenta, 0, Zero), ValueElement(5, Yellow, 0, Zero)},
         std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A second target after this one.
        Look const look = LookOf({c.elements, {ValueElement(9, 1, 0, 1)}});
        // GetColor moves this iterator past the target's elements whether or not it finds a
        // colour, so afterwards it must stand on fixture 9.
        auto at = look.progPack.begin();
        // A start value that no case expects, so a colour reported but not written would show.
        RGB colour{1, 2, 3};
        EXPECT_EQ(look.GetColor(at, colour), c.colour.has_value());
        if (c.colour) {
            EXPECT_EQ(colour, *c.colour);
        }
        ASSERT_NE(at, look.progPack.end());
        EXPECT_EQ(at->Header().GetFgtId(), 9u);
    }
}

TEST_F(LookColorTest, TheMixIsLogged)
{
    Look const look = LookOf({Target(5, {{Slot, Open}, {Cyan, Hundred}, {Magenta, Zero}, {Yellow, Zero}})});
    RGB colour;
    // Makes the contexts, so that their masks can be set.
    ASSERT_TRUE(look.GetFirstColor(colour));
    testsupport::ScopedLogMask const slot("Lumadex.Look.Color.Slot", Os::Log::All);
    testsupport::ScopedLogMask const cmy("Lumadex.Look.Color.CMY", Os::Log::All);
    // Created after the first call, so only the lines of the second are counted. The text gives
    // cyan, magenta and yellow in percent, after the slot.
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(look.GetFirstColor(colour));
    std::vector<std::string> lines;
    for (testsupport::LogRecord const& r : log->Records())
        if (r.severity == Os::Log::Debug && r.context.starts_with("Lumadex.Look.Color."))
            lines.push_back(r.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"Found slot open", "Found CMY 100.0.0"}));
}

TEST_F(LookColorTest, TheFirstAndTheDominantColour)
{
    std::vector<Lkel> const red = {ValueElement(0, Red, 0, Hundred), ValueElement(0, Green, 0, Zero),
                                   ValueElement(0, Blue, 0, Zero)};
    // Takes the elements by value, so the templates on fixture 0 stay as they are and can be used
    // for several fixtures.
    auto on = [](std::vector<Lkel> elements, std::uint32_t fixture) {
        for (Lkel& element : elements)
            element.Header().SetFgtId(fixture);
        return elements;
    };
    std::vector<Lkel> const blue = Target(0, {{Red, Zero}, {Green, Zero}, {Blue, Hundred}});
    std::vector<Lkel> const none = Target(0, {{Cyan, Hundred}});
    struct Case {
        char const* what;
        Look look;
        RGB first;
        RGB dominant;
    };
    // Fixture 1 has cyan alone and is passed by, so the first colour is fixture 2's blue, while
    // red wins the count two to one. In the tie both count one, and blue, which got there first,
    // stays.
    Case const cases[] = {
        {"two red and one blue", LookOf({on(none, 1), on(blue, 2), on(red, 3), on(red, 4)}), RGB{0, 0, Full},
         RGB{Full, 0, 0}},
        {"a tie: the first to the count", LookOf({on(blue, 2), on(red, 3)}), RGB{0, 0, Full}, RGB{0, 0, Full}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RGB colour;
        ASSERT_TRUE(c.look.GetFirstColor(colour));
        EXPECT_EQ(colour, c.first);
        ASSERT_TRUE(c.look.GetDominantColor(colour));
        EXPECT_EQ(colour, c.dominant);
    }
    RGB colour;
    Look const colourless = LookOf({on(none, 1)});
    EXPECT_FALSE(colourless.GetFirstColor(colour));
    EXPECT_FALSE(colourless.GetDominantColor(colour));
}

} // namespace
