/*
 * Checks fixed-point values, in which 16384 stands for 1, and ranges made of a base and an extent.
 * An extent of -1 marks a single value, and this mark runs through the containment, text and
 * storage tests. Text is checked in both directions, since a unit shapes how a range is written
 * and which texts it accepts. Storage depends on the version set on the input stream, so those
 * tests set it before they load.
 */
#include "lightinglayer/lumadex/basics/lumadex_actval.h"

#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using Lumadex::ActVal;
using Lumadex::ActValRange;
using xtti_test::Bytes;
using xtti_test::MemoryStream;

TEST(ActValTest, RangeDefaultsAndEquality)
{
    EXPECT_TRUE(ActValRange().IsInvalid());
    // A base of -1 alone does not make a range invalid.
    EXPECT_FALSE(ActValRange(-1, 0).IsInvalid());
    EXPECT_FALSE(ActValRange().isWrap);
    EXPECT_EQ(ActVal().data, 0);

    ActValRange a(10, 5), b(10, 5);
    // The wrap flag takes no part in equality or containment.
    b.isWrap = true;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.Contains(b));
    EXPECT_TRUE(b.Contains(a));
    EXPECT_FALSE(a == ActValRange(10, 6));
}

TEST(ActValTest, ContainsAndOverlaps)
{
    struct Case {
        ActValRange self, other;
        bool contains, overlaps;
    } const cases[] = {
        {{10, -1}, {10, -1}, true, true},
        {{10, -1}, {10, 0}, false, false},
        {{10, 5}, {10, -1}, true, true},
        {{10, 5}, {15, -1}, true, true},
        {{10, 5}, {16, -1}, false, false},
        {{10, 5}, {9, -1}, false, false},
        {{10, 5}, {12, 10}, false, true},
        {{10, 5}, {15, 5}, false, false},
        {{10, -1}, {10, 5}, false, false},
        {{10, 5}, {10, -1}, true, true},
        {{12, 10}, {10, 5}, false, true},
        {{10, 20}, {12, 3}, true, true},
        // Ends near the top of the range do not wrap round to negative.
        {{INT_MAX - 1, INT_MAX}, {INT_MAX, 1}, true, true},
        {{0, 10}, {5, INT_MAX}, false, true},
        {{INT_MAX, INT_MAX}, {0, 1}, false, false},
    };
    // Order matters for Overlaps: 10+5 overlaps the single value 10, but the single value 10 does
    // not overlap 10+5.
    for (Case const& c : cases) {
        EXPECT_EQ(c.self.Contains(c.other), c.contains) << c.self.baseOrVal.data << "+" << c.self.range.data << " / "
                                                        << c.other.baseOrVal.data << "+" << c.other.range.data;
        EXPECT_EQ(c.self.Overlaps(c.other), c.overlaps) << c.self.baseOrVal.data << "+" << c.self.range.data << " / "
                                                        << c.other.baseOrVal.data << "+" << c.other.range.data;
    }
}

TEST(ActValTest, Text)
{
    struct Case {
        int value;
        unsigned int places;
        wchar_t const* text;
    } const cases[] = {
        {24576, 2, L"1.50"},  {-1, 2, L"-0.00"},   {16384, 2, L"1"},
        {-24576, 1, L"-1.5"}, {4096, 3, L"0.250"}, {16385, 4, L"1.0001"},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> text(63, 0);
        text << Lumadex::ActVal2Text(c.value, c.places);
        EXPECT_STREQ(text.c_str(), c.text) << c.value;
    }
    qor::text_base<wchar_t> two(63, 0);
    two << ActVal(24576);
    // Streaming an ActVal directly uses two places.
    EXPECT_STREQ(two.c_str(), L"1.50");

    qor::text_base<wchar_t> in(L"2.25 rest");
    ActVal v;
    in >> v;
    // 2.25 * 16384 is 36864. Reading stops at the space and leaves the remainder in the text.
    EXPECT_EQ(v.data, 36864);
    EXPECT_STREQ(in.c_str(), L" rest");
    qor::text_base<wchar_t> neg(L"-0.5");
    Lumadex::Text2ActVal t;
    neg >> t;
    EXPECT_EQ(int(t), -8192);
}

TEST(ActValTest, BinaryFormAndVersionNineConversion)
{
    MemoryStream plain;
    ActVal(0x10000).save(plain.stream);
    EXPECT_EQ(plain.Bytes(), Bytes().u32(0x10000).vec());

    // Values stored under version 9 are four times as large and are divided on loading: 0x10000
    // becomes 0x4000. Version 10 and later load unchanged, as does version -1. The division rounds
    // down, so -1 stays -1 and the single-value mark survives.
    struct Case {
        int version;
        int stored, loaded;
    } const cases[] = {
        {9, 0x10000, 0x4000}, {10, 0x10000, 0x10000}, {9, -8, -2}, {0, -1, -1}, {-1, 0x10000, 0x10000}, {18, -8, -8},
    };
    for (Case const& c : cases) {
        MemoryStream in(Bytes().u32(static_cast<unsigned>(c.stored)).vec());
        // The stream serves for input and output, and the cast picks the version of the input
        // side.
        static_cast<qor::istream&>(in.stream).m_version = c.version;
        ActVal v;
        v.load(in.stream);
        EXPECT_EQ(v.data, c.loaded) << "version " << c.version << ", stored " << c.stored;
    }

    // Each value of a range is converted once.
    MemoryStream range(Bytes().u32(0x10000).u32(0x8000).u8(1).vec());
    static_cast<qor::istream&>(range.stream).m_version = 9;
    ActValRange r;
    r.load(range.stream);
    // A second conversion would show here as 0x1000 for the base and 0x800 for the extent.
    EXPECT_EQ(r.baseOrVal.data, 0x4000);
    EXPECT_EQ(r.range.data, 0x2000);
    EXPECT_TRUE(r.isWrap);

    MemoryStream out;
    ActValRange(5, -1).save(out.stream);
    // The stored order is base, extent, then one byte for the wrap flag.
    EXPECT_EQ(out.Bytes(), Bytes().u32(5).u32(0xFFFFFFFF).u8(0).vec());
}

TEST(ActValTest, Registered)
{
    // Codes 190 and 191 lead to the registrations of other codes, 22 and 21.
    EXPECT_EQ(xtti::TypeReg(190).code, 22u);
    EXPECT_EQ(xtti::TypeReg(191).code, 21u);
    EXPECT_STREQ(xtti::TypeReg(192).name, "ActVal");
    EXPECT_STREQ(xtti::TypeReg(1049).name, "ActValRange");
    EXPECT_EQ(get_type_code<ActVal>(nullptr), 192u);
    EXPECT_EQ(get_type_code<ActValRange>(nullptr), 1049u);

    xtti::type_reg const& reg = xtti::TypeReg(1049);
    // The registry functions work on untyped pointers, so the object is made, assigned, compared
    // and destroyed through the same registration.
    void* made = reg.ctor(reg);
    EXPECT_TRUE(static_cast<ActValRange*>(made)->IsInvalid());
    ActValRange const other(3, 4);
    reg.ass(made, &other, reg);
    EXPECT_EQ(reg.compare(made, &other, reg), 0);
    reg.dtor(made, reg);
    Lumadex::ActValLinkControl();
}

TEST(ActValTest, RangeTextInAUnit)
{
    // In units of 16384 the two limits are -400 and 800.
    Lumadex::Unit const percent(L"Percent", L"%", -6553600, 13107200);
    Lumadex::Unit shutter(L"Shutter", L"!", 0, 0);
    // In a discrete unit a value picks a setting by position: 0 is Open and 1 is Closed.
    shutter.type = Lumadex::UnitType::Discrete;
    shutter.AddUnitSetting("Open", Lumadex::Kind());
    shutter.AddUnitSetting("Closed", Lumadex::Kind());

    struct Case {
        Lumadex::Unit const& unit;
        ActValRange range;
        wchar_t const* text;
    } const cases[] = {
        {percent, {16384, 8192}, L"1>1.50%"}, {percent, {16384, 0}, L"1%"}, {percent, {-8192, -1}, L"-0.50%"},
        {percent, {-16384, 32768}, L"-1>1%"}, {shutter, {1, 5}, L"Closed"}, {shutter, {0, -1}, L"Open"},
    };
    for (Case const& c : cases) {
        EXPECT_STREQ(RangeToText(c.range, c.unit).c_str(), c.text);
        // Read back, a base alone as a single value.
        ActValRange back(7, 7);
        ASSERT_TRUE(RangeFromText(back, qor::text_base<wchar_t>(c.text), c.unit)) << c.text;
        // A zero extent, or one in a discrete unit, is not written, so it cannot come back and
        // reads as -1.
        bool const span = c.unit.IsCont() && c.range.range.data > 0;
        EXPECT_EQ(back, ActValRange(c.range.baseOrVal.data, span ? c.range.range.data : -1)) << c.text;
    }

    struct Bad {
        Lumadex::Unit const& unit;
        wchar_t const* text;
    } const bad[] = {
        {percent, L"2>1%"}, {percent, L"%"}, {percent, L"many%"}, {percent, L"1>500%"}, {shutter, L"closed"},
    };
    for (Bad const& b : bad) {
        // The odd starting value shows whether a failed read has written to the range.
        ActValRange kept(7, 7);
        EXPECT_FALSE(RangeFromText(kept, qor::text_base<wchar_t>(b.text), b.unit)) << b.text;
        EXPECT_EQ(kept, ActValRange(7, 7)) << b.text;
    }
}
