/*
 * Pins down the arithmetic, texts, lists, archive forms and name lookup of a unit. A continuous
 * unit maps stored values from 0 to 0xFFFF onto a scale of actual values given by a minimum and a
 * range; a discrete unit treats the actual value as an index into its settings. Most tests run
 * tables of inputs and expected results against units built by two small helpers. The archive
 * tests write a unit in a chosen version and read the same file back, and the lookup tests search
 * a show's units by name.
 */
#include "lightinglayer/lumadex/library/lumadex_unit.h"

#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lumadex::ActVal;
using Lumadex::Kind;
using Lumadex::Unit;
using Lumadex::UnitControlData;
using Lumadex::UnitSetting;
using Lumadex::UnitType;
using xtti_test::Bytes;

// Stands for "no unit" in name lookups, and for "no such value" in GetUnitZero's output.
constexpr unsigned int unitNone = 0xFFFFFFFF;
// Actual values count 16384 to one whole, so -400 * 16384 = -6553600; the range of 800 gives
// 13107200.
constexpr int percentMin = -6553600;
constexpr int percentRange = 13107200;

Unit Scale(int min, int range)
{
    return Unit(L"Test", L"t", min, range);
}

// The settings get the actual values 0, 1, 2 and so on in the order of the names. The scale stays
// 0 and 0, as the value is an index and not a point on a scale.
Unit UnitDiscrete(std::initializer_list<char const*> names)
{
    Unit unit(L"Shutter", nullptr, 0, 0);
    unit.type = UnitType::Discrete;
    for (char const* name : names)
        unit.AddUnitSetting(name, Kind(Kind::Beam));
    return unit;
}

// Each conversion of one value on one scale.
struct Conversion {
    char const* what;
    int min, range;
    enum {
        Val2Act,
        Act2Val,
        Range2Act,
        Act2Range,
        Offset2Act,
        Act2Offset
    } op;
    // Signed for both sides of the conversion, since actual values may be negative; Convert()
    // casts it where the unit expects an unsigned value.
    int in;
    int out;
};

int Convert(Unit const& unit, Conversion const& c)
{
    switch (c.op) {
    case Conversion::Val2Act:
        return unit.UnitVal2ActVal(static_cast<unsigned>(c.in));
    case Conversion::Act2Val:
        return static_cast<int>(unit.ActVal2UnitVal(c.in));
    case Conversion::Range2Act:
        return unit.UnitRange2ActVal(static_cast<unsigned>(c.in));
    case Conversion::Act2Range:
        return static_cast<int>(unit.ActVal2UnitRange(c.in));
    case Conversion::Offset2Act:
        return unit.UnitOffset2ActVal(static_cast<unsigned>(c.in));
    case Conversion::Act2Offset:
        return static_cast<int>(unit.ActVal2UnitOffset(c.in));
    }
    // Reached only by an op outside the enumeration, which no row of the table has.
    return 0;
}

TEST(UnitTest, ConversionsOnBuiltInAndExtremeScales)
{
    using C = Conversion;
    // On the percent scale one step is 13107200 / 65536 = 200, so stored 1 gives min + 200. Going
    // back, the fraction is dropped: min + 199 gives 0, min + 200 gives 1. Inputs outside the
    // scale are held at 0 or 0xFFFF, and 0xFFFF converts to the exact top. Offsets have their zero
    // at 0x8000: 6553600 is half the range, so it adds half of 0x8000 and gives 0xC000. In the
    // "past the top" rows INT_MAX lies 10 above the minimum, and 10 * 65536 / 100 = 6553.6 gives
    // 6553.
    Conversion const cases[] = {
        // Percent, -400.0 to +400.0.
        {"percent", percentMin, percentRange, C::Val2Act, 0, percentMin},
        {"percent", percentMin, percentRange, C::Val2Act, 1, percentMin + 200},
        {"percent", percentMin, percentRange, C::Val2Act, 0x8000, 0},
        {"percent", percentMin, percentRange, C::Val2Act, 0xFFFE, 6553600 - 400},
        {"percent", percentMin, percentRange, C::Val2Act, 0xFFFF, 6553600},
        {"percent", percentMin, percentRange, C::Act2Val, 0, 0x8000},
        {"percent", percentMin, percentRange, C::Act2Val, percentMin, 0},
        {"percent", percentMin, percentRange, C::Act2Val, percentMin - 1, 0},
        {"percent", percentMin, percentRange, C::Act2Val, INT_MIN, 0},
        {"percent", percentMin, percentRange, C::Act2Val, percentMin + 200, 1},
        {"percent", percentMin, percentRange, C::Act2Val, percentMin + 199, 0},
        {"percent", percentMin, percentRange, C::Act2Val, 6553599, 0xFFFF},
        {"percent", percentMin, percentRange, C::Act2Val, 6553600, 0xFFFF},
        {"percent", percentMin, percentRange, C::Act2Val, INT_MAX, 0xFFFF},
        {"percent", percentMin, percentRange, C::Range2Act, 0, 0},
        {"percent", percentMin, percentRange, C::Range2Act, 0x8000, 6553600},
        {"percent", percentMin, percentRange, C::Range2Act, 0xFFFF, percentRange},
        {"percent", percentMin, percentRange, C::Act2Range, -1, 0},
        {"percent", percentMin, percentRange, C::Act2Range, 6553600, 0x8000},
        {"percent", percentMin, percentRange, C::Act2Range, percentRange, 0xFFFF},
        {"percent", percentMin, percentRange, C::Offset2Act, 0, -percentRange},
        {"percent", percentMin, percentRange, C::Offset2Act, 0x8000, 0},
        {"percent", percentMin, percentRange, C::Offset2Act, 0xFFFF, percentRange},
        {"percent", percentMin, percentRange, C::Act2Offset, 0, 0x8000},
        {"percent", percentMin, percentRange, C::Act2Offset, -percentRange, 0},
        {"percent", percentMin, percentRange, C::Act2Offset, -percentRange - 1, 0},
        {"percent", percentMin, percentRange, C::Act2Offset, percentRange, 0xFFFF},
        {"percent", percentMin, percentRange, C::Act2Offset, 6553600, 0xC000},
        // Hertz and Degrees.
        {"hertz", 0, 1638400, C::Val2Act, 0xFFFF, 1638400},
        {"degrees", -11796480, 23592960, C::Offset2Act, 0, -23592960},
        // An empty range: nothing to divide, every value at its one point.
        {"empty", 100, 0, C::Act2Val, 99, 0},
        {"empty", 100, 0, C::Act2Val, 100, 0xFFFF},
        {"empty", 100, 0, C::Act2Val, INT_MAX, 0xFFFF},
        {"empty", 100, 0, C::Val2Act, 0x8000, 100},
        {"empty", 100, 0, C::Val2Act, 0xFFFF, 100},
        {"empty", 100, 0, C::Act2Range, -1, 0},
        {"empty", 100, 0, C::Act2Range, 0, 0xFFFF},
        {"empty", 100, 0, C::Act2Offset, -1, 0},
        {"empty", 100, 0, C::Act2Offset, 0, 0xFFFF},
        {"empty", 100, 0, C::Offset2Act, 0x8000, 0},
        // The widest scale: a - actMin exceeds 32 bits.
        {"widest", INT_MIN, INT_MAX, C::Val2Act, 0xFFFF, -1},
        {"widest", INT_MIN, INT_MAX, C::Act2Val, INT_MAX, 0xFFFF},
        {"widest", INT_MIN, INT_MAX, C::Act2Val, -2, 0xFFFF},
        {"widest", INT_MIN, INT_MAX, C::Act2Val, INT_MIN + 1073741823, 0x7FFF},
        {"widest", 0, INT_MAX, C::Offset2Act, 0, -INT_MAX},
        {"widest", 0, INT_MAX, C::Offset2Act, 0xFFFF, INT_MAX},
        {"widest", 0, INT_MAX, C::Act2Offset, 0, 0x8000},
        {"widest", 0, INT_MAX, C::Act2Offset, INT_MIN, 0},
        // A scale whose top lies past the largest actual value: actMin +
        // actRange is not wrapped round to a negative number.
        {"past the top", INT_MAX - 10, 100, C::Act2Val, INT_MAX, 6553},
        {"past the top", INT_MAX - 10, 100, C::Act2Val, INT_MAX - 11, 0},
        {"past the top", INT_MAX - 10, 100, C::Val2Act, 0xFFFF, INT_MAX},
        {"past the top", INT_MAX - 10, 100, C::Val2Act, 0, INT_MAX - 10},
    };
    for (Conversion const& c : cases) {
        Unit const unit = Scale(c.min, c.range);
        // The op is printed as its position in the enumeration, counted from 0 for Val2Act.
        EXPECT_EQ(Convert(unit, c), c.out) << c.what << " op " << c.op << " of " << c.in;
    }
}

TEST(UnitTest, ZeroIsInsideTheScaleOnly)
{
    // Zero must lie strictly between the two ends. With -100 and 100 the top is exactly 0, so it
    // does not count; with 101 it does, at 100 * 65536 / 101 = 64887 = 0xFD77. A position of 0 is
    // still a valid answer: on the scale from -1 with range INT_MAX, 65536 / INT_MAX rounds down
    // to 0.
    struct Case {
        int min, range;
        bool inside;
        unsigned int zero;
    } const cases[] = {
        {percentMin, percentRange, true, 0x8000},
        {0, 262144000, false, unitNone},
        {-100, 100, false, unitNone},
        {-100, 101, true, 0xFD77},
        {INT_MIN, INT_MAX, false, unitNone},
        {-1, INT_MAX, true, 0},
    };
    for (Case const& c : cases) {
        // 7 is no expected result, so an output that GetUnitZero leaves unwritten shows up. Even
        // when it returns false it has to write unitNone.
        unsigned int zero = 7;
        EXPECT_EQ(Scale(c.min, c.range).GetUnitZero(zero), c.inside) << c.min << "+" << c.range;
        EXPECT_EQ(zero, c.zero) << c.min << "+" << c.range;
    }
}

TEST(UnitTest, ValuesToText)
{
    Unit const percent = Scale(percentMin, percentRange);
    Unit const shutter = UnitDiscrete({"Open", "Closed"});
    // 24576 / 16384 = 1.5 prints with two decimals, while 16384, a whole 1, prints with none. The
    // unit's symbol is not part of the text. For the discrete unit the value picks the setting,
    // and an index below 0 or past the end gives an empty text.
    struct Case {
        Unit const& unit;
        int value;
        wchar_t const* text;
    } const cases[] = {
        {percent, 24576, L"1.50"}, {percent, 16384, L"1"}, {percent, -8192, L"-0.50"}, {shutter, 0, L"Open"},
        {shutter, 1, L"Closed"},   {shutter, 2, L""},      {shutter, -1, L""},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(c.unit.ActVal2Str(ActVal(c.value)).c_str(), c.text) << c.value;
}

TEST(UnitTest, TextToValues)
{
    Unit const lumens(L"Lumens", L"L", 0, 262144000);
    Unit const shutter = UnitDiscrete({"Open", "Closed"});
    Unit const bare = UnitDiscrete({});
    // 16000 * 16384 = 262144000 is the top of the scale and still accepted. 0.00007 * 16384 is
    // about 1.1, which puts the next row one step above it; such a value is rejected and not held
    // at the top. Leading blanks before a number are skipped. Setting names must match in case and
    // to the last character, so "closed" and "Closed " both fail.
    struct Case {
        Unit const& unit;
        wchar_t const* text;
        int value;
    } const cases[] = {
        {lumens, L"16000", 262144000},
        // The smallest value above the top, 1/16384 more.
        {lumens, L"16000.00007", ActVal::invalid},
        {lumens, L"0", 0},
        {lumens, L" 2.5", 40960},
        {lumens, L"-1", ActVal::invalid},
        {lumens, L"", ActVal::invalid},
        {lumens, L"bright", ActVal::invalid},
        {shutter, L"Closed", 1},
        {shutter, L"Open", 0},
        {shutter, L"closed", ActVal::invalid},
        {shutter, L"Closed ", ActVal::invalid},
        {bare, L"Open", ActVal::invalid},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> text(c.text);
        EXPECT_EQ(c.unit.Str2ActVal(text), c.value) << std::wstring(c.text).size() << " chars";
    }

    // Both read from the text's read position.
    qor::text_base<wchar_t> tail(L"was Closed");
    // Drops "was ", so that the reading has to start at "Closed" and not at the beginning of the
    // buffer.
    tail.extract(4);
    EXPECT_EQ(shutter.Str2ActVal(tail), 1);
    qor::text_base<wchar_t> number(L"12.25 lm");
    // 12.25 * 16384 = 200704. Reading stops behind the number and leaves the rest to the caller.
    EXPECT_EQ(lumens.Str2ActVal(number), 200704);
    EXPECT_STREQ(number.c_str(), L" lm");
}

TEST(UnitTest, SettingsAndControlData)
{
    Unit unit = UnitDiscrete({"Open"});
    EXPECT_TRUE(unit.IsDiscrete());
    EXPECT_FALSE(unit.IsCont());
    // A name already in the list is refused even with another kind, and the first entry keeps its
    // own kind. "open" below counts as a new name, because case matters.
    EXPECT_FALSE(unit.AddUnitSetting(UnitSetting(L"Open", Kind(Kind::Colour))));
    ASSERT_EQ(unit.settings.size(), 1u);
    EXPECT_EQ(unit.settings[0].kind, Kind(Kind::Beam));
    EXPECT_TRUE(unit.AddUnitSetting(UnitSetting(L"open", Kind(Kind::Colour))));
    // One wide character per narrow byte.
    EXPECT_TRUE(unit.AddUnitSetting("90\xB0", Kind()));
    // Where char is signed, the byte 0xB0 is negative; widened as it is, it would be sign-extended
    // and no longer be U+00B0.
    EXPECT_EQ(unit.settings[2].name, L"90\u00B0");
    EXPECT_EQ(unit.settings[2].kind.data, Kind::Default);
    EXPECT_TRUE(unit.SettingIsValid(2));
    EXPECT_FALSE(unit.SettingIsValid(3));

    // 2 is neither of the two types. Both questions must answer no, so neither may be written as
    // the opposite of the other.
    unit.type = static_cast<UnitType>(2);
    EXPECT_FALSE(unit.IsCont());
    EXPECT_FALSE(unit.IsDiscrete());

    for (unsigned int places : {1u, 2u, 3u})
        unit.controlDataVec.push_back(UnitControlData{places, 0x10000, 0x1999});
    // The index counts from 0, so entry 2 is the third one. An index past the end gives 0 places
    // or a default entry and no failure.
    EXPECT_EQ(unit.GetDecimalPlaces(2), 3u);
    EXPECT_EQ(unit.GetDecimalPlaces(5), 0u);
    EXPECT_EQ(unit.GetControlData(1).decimalPlaces, 2u);
    EXPECT_EQ(unit.GetControlData(5), UnitControlData());

    // Set() takes the minimum and the maximum, unlike the constructor, which takes the minimum and
    // the range: 300 - (-100) = 400.
    unit.Set(-100, 300, L"Range");
    EXPECT_EQ(unit.actMin.data, -100);
    EXPECT_EQ(unit.actRange.data, 400);
    EXPECT_EQ(unit.GetName(), L"Range");
}

// A copy has lists of its own, and the registry copies through the class.
TEST(UnitTest, CopiesOwnTheirLists)
{
    auto source = std::make_unique<Unit>(UnitDiscrete({"Open", "Closed"}));
    source->controlDataVec.push_back(UnitControlData{2, 1, 1});
    std::unique_ptr<Unit> clone(static_cast<Unit*>(source->Clone()));
    // The source is gone before the clone is looked at, so lists shared between the two would not
    // survive to pass the checks.
    source.reset();
    ASSERT_EQ(clone->settings.size(), 2u);
    EXPECT_EQ(clone->settings[1].name, L"Closed");
    EXPECT_EQ(clone->controlDataVec[0].decimalPlaces, 2u);
    EXPECT_EQ(clone->GetTypeCode_private(), 200u);
}

class UnitArchiveTest : public ::testing::Test {
protected:
    // A discrete unit with a fade type of its own and two control-data entries.
    static Unit Stored()
    {
        // fadeType is not set and stays Continuous while type is Discrete. The difference shows
        // whether a reader took the fade type from the archive or derived it from the type.
        Unit unit = UnitDiscrete({"Open", "Closed"});
        unit.name = L"DmxInteger";
        unit.actMin.data = 0x100;
        // 0x3FD is 1021, no multiple of 4, so that dividing by 4 and multiplying again loses
        // something that can be seen.
        unit.actRange.data = 0x3FD;
        unit.controlDataVec.push_back(UnitControlData{2, 0x50000, 0x10000});
        unit.controlDataVec.push_back(UnitControlData{4, 1, 1});
        return unit;
    }

    // Replaces the file "unit" of the fixture's directory and also returns its bytes, so that a
    // test can search them. Read() always takes the file written last, and its text flag has to
    // match the one given here.
    std::string Write(Unit const& unit, bool text, int version)
    {
        return xtti_test::WriteArchive(
            m_dir, "unit",
            [&](xtti::xtti_file_ostream& out) {
                if (text)
                    xtti::save_object_text(out, &unit, 200, 200);
                else
                    xtti::save_object(out, &unit, 200, 200);
            },
            text, version);
    }

    std::unique_ptr<Unit> Read(bool text = false)
    {
        std::unique_ptr<Unit> unit;
        xtti_test::ReadArchive(m_dir / "unit", [&](xtti::xtti_file_istream& in) {
            // The loader hands over a new object, which the unique_ptr owns from here on; 200 is
            // the unit's type code, as in Write().
            unit.reset(static_cast<Unit*>(text ? xtti::load_object_text(in, 200) : xtti::load_object(in, 200)));
            EXPECT_TRUE(in.igood());
        });
        return unit;
    }

    testsupport::TempDir m_dir;
};

// The member's header as a tagged archive holds it.
std::string Header(unsigned int type, unsigned int member)
{
    // Six bytes: three 16-bit words, of which only the type and the member number vary. Finding
    // them in a file shows that the member was written.
    return Bytes().u16(0xD731).u16(type).u16(member).str();
}

// Version 3 holds control-data entry 0 as members 113, 115 and 116, and no
// fade type of its own.
TEST_F(UnitArchiveTest, VersionThreeCarriesTheFormerMembers)
{
    Unit const unit = Stored();
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::string const file = Write(unit, text, 3);
        if (!text) {
            // Member 113 is stored with type 22, the other two with type 45; a wrong type makes
            // the search fail.
            for (unsigned int member : {113u, 115u, 116u})
                EXPECT_NE(file.find(Header(member == 113 ? 22 : 45, member)), std::string::npos) << member;
            EXPECT_EQ(file.find(Header(835, 1403)), std::string::npos);
        }
        std::unique_ptr<Unit> const back = Read(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type, UnitType::Discrete);
        // The stored unit had Continuous here. Version 3 cannot say so, and the reader takes over
        // the unit's type instead.
        EXPECT_EQ(back->fadeType, UnitType::Discrete);
        // Of the two entries stored only entry 0 has a place in version 3; the second is lost.
        ASSERT_EQ(back->controlDataVec.size(), 1u);
        EXPECT_EQ(back->controlDataVec[0], unit.controlDataVec[0]);
        ASSERT_EQ(back->settings.size(), 2u);
        EXPECT_EQ(back->settings[1], unit.settings[1]);
    }

    // The current version holds the list and no former members.
    std::string const current = Write(unit, false, 18);
    EXPECT_EQ(current.find(Header(22, 113)), std::string::npos);
    EXPECT_NE(current.find(Header(835, 1403)), std::string::npos);
    std::unique_ptr<Unit> const back = Read();
    ASSERT_TRUE(back);
    // Here the fade type comes from the archive itself, so it differs from the Discrete type
    // again.
    EXPECT_EQ(back->fadeType, UnitType::Continuous);
    EXPECT_EQ(back->controlDataVec.size(), 2u);
}

// Old archives held a "DmxInteger" unit's range four times too small once
// actual values lose their two extra fraction bits.
TEST_F(UnitArchiveTest, DmxIntegerRangeUpToVersionNine)
{
    // Up to version 9, 0x3FD comes back as 1021 / 4 = 255 = 0xFF. For the exact name "DmxInteger"
    // that is multiplied by 4 again, giving 1020 = 0x3FC, and the lost remainder does not return.
    // Another case or a trailing blank in the name leaves 0xFF. From version 10 on nothing is
    // changed.
    struct Case {
        wchar_t const* name;
        int version;
        int range;
    } const cases[] = {
        {L"DmxInteger", 9, 0x3FC}, {L"DmxInteger", 10, 0x3FD}, {L"DmxInteger", 4, 0x3FC},
        {L"dmxinteger", 9, 0xFF},  {L"DmxInteger ", 9, 0xFF},
    };
    for (Case const& c : cases) {
        Unit unit = Stored();
        unit.name = c.name;
        Write(unit, false, c.version);
        std::unique_ptr<Unit> const back = Read();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->actRange.data, c.range) << c.version;
        // The minimum is divided whatever the name, 0x100 / 4 = 0x40; the correction for
        // "DmxInteger" touches the range alone.
        EXPECT_EQ(back->actMin.data, c.version <= 9 ? 0x40 : 0x100) << c.version;
    }
}

TEST(UnitLookupTest, NameToIdIsExactAndFindsTheLowestId)
{
    testsupport::CurrentShow show({Unit::ArrayId});
    // The higher id is stored first, so the lookup has to go by id and not by the order of
    // storing.
    show.Store(Unit::ArrayId, 7, new Unit(L"Pct", L"%", 0, 1));
    show.Store(Unit::ArrayId, 3, new Unit(L"Pct", L"%", 0, 1));
    show.Store(Unit::ArrayId, 5, new Unit(L"Hz", L"Hz", 0, 1));
    show.Open();
    // Neither case nor trailing blanks are forgiven, and an empty or null name finds no unit.
    struct Case {
        wchar_t const* name;
        unsigned int id;
    } const cases[] = {{L"Pct", 3},         {L"Hz", 5},      {L"pct", unitNone},
                       {L"Pct ", unitNone}, {L"", unitNone}, {nullptr, unitNone}};
    for (Case const& c : cases)
        EXPECT_EQ(Unit::Name2Id(show.Database(), c.name), c.id) << (c.name ? c.name : L"(null)");
}

TEST(UnitLookupTest, NameToIdWithoutUnitsLogsAndFindsNone)
{
    testsupport::ScopedLogRecorder log;
    // The empty list leaves the database without a units array, which is a logged error, unlike a
    // name that is merely not found.
    testsupport::CurrentShow show({});
    show.Open();
    EXPECT_EQ(Unit::Name2Id(show.Database(), L"Pct"), unitNone);
    EXPECT_EQ(log->Count(Os::Log::Error, "Unit array not found"), 1u);
}

} // namespace
