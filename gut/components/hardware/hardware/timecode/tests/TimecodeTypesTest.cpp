/*
 * Checks what the type registry holds for the three timecode enumerations: code, name, size, value
 * range and value names. The helpers call the functions of a registry entry on a plain 32-bit
 * variable, so one loop can put all three types through the same checks.
 */
#include "hardware/hardware/timecode/timecode_types.h"

#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring Shown(xtti::type_reg const& reg, std::uint32_t value)
{
    qor::text_base<wchar_t> text(63, 0);
    reg.to_text(text, &value, reg);
    return text.c_str();
}

std::uint32_t ParsedCode(xtti::type_reg const& reg, wchar_t const* name)
{
    // 12345 is no value of these enumerations, so a parser that left the variable untouched would
    // be noticed.
    std::uint32_t value = 12345;
    qor::text_base<wchar_t> text(name);
    reg.from_text(text, &value, reg);
    return value;
}

std::uint32_t Loaded(xtti::type_reg const& reg, std::uint32_t stored)
{
    testsupport::ByteStream in;
    in << stored;
    // Again a start value that cannot be mistaken for a loaded one.
    std::uint32_t value = 12345;
    reg.load(in, &value, reg);
    return value;
}

} // namespace

TEST(TimecodeTypesTest, RegisteredEnumerations)
{
    struct Case {
        xtti::type_code code;
        char const* name;
        std::vector<std::wstring> names;
        // What an unknown name parses to: the value of "Invalid" where there is one, but 2 for
        // VideoFormat, one past its last name.
        std::uint32_t unmatched;
    };
    std::vector<Case> const cases{
        {850, "Hardware::TimecodeType", {L"None", L"LTC", L"VITC", L"MIDI", L"CD", L"Simulated", L"Invalid"}, 6},
        {849, "Hardware::TimecodeFormat", {L"SMPTE 30", L"NTSC 30", L"EBU 25", L"Film 24", L"Invalid"}, 4},
        {851, "Hardware::VideoFormat", {L"PAL", L"NTSC"}, 2},
    };
    EXPECT_EQ(get_type_code<Hardware::TimecodeType>(nullptr), 850u);
    EXPECT_EQ(get_type_code<Hardware::TimecodeFormat>(nullptr), 849u);
    EXPECT_EQ(get_type_code<Hardware::VideoFormat>(nullptr), 851u);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        EXPECT_STREQ(reg.name, c.name);
        EXPECT_EQ(reg.size, 4u);
        // The next lines dereference the pointer, so the test must stop here if it is null.
        ASSERT_NE(reg.values, nullptr);
        EXPECT_EQ(reg.values->first, 0u);
        EXPECT_EQ(reg.values->last, c.names.size() - 1);
        for (std::uint32_t v = 0; v < c.names.size(); ++v) {
            EXPECT_EQ(Shown(reg, v), c.names[v]);
            EXPECT_EQ(ParsedCode(reg, c.names[v].c_str()), v);
            EXPECT_EQ(Loaded(reg, v), v);
        }
        // An unknown name gives the fallback.
        EXPECT_EQ(ParsedCode(reg, L"no such name"), c.unmatched);
        // A new variable holds 0; so does an out-of-range stored value, by the
        // registry's rule for every enumeration.
        std::uint32_t made = 77;
        // Starts from 77 so that the 0 must have been written by the call.
        reg.pctor(&made, reg);
        EXPECT_EQ(made, 0u);
        EXPECT_EQ(Loaded(reg, 1000), 0u);
    }
    // Names match without regard to case.
    EXPECT_EQ(ParsedCode(xtti::TypeReg(849), L"ebu 25"), 2u);
}
