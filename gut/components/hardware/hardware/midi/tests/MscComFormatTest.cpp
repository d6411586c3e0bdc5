/*
 * Checks how the show control format enum is registered: type code, value range, names, default
 * value and parsing of text.
 */
#include "hardware/hardware/midi/msc_com_format.h"

#include "hardware/hardware/midi/midi_device.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"

#include <gtest/gtest.h>

TEST(MscComFormatTest, Registration)
{
    // Called before the registry is looked up, and links in the file that registers the type.
    Hardware_LinkControl();
    EXPECT_EQ(get_type_code<Hardware::MscComFormat>(nullptr), 975u);
    xtti::type_reg const& reg = xtti::TypeReg(975);
    EXPECT_STREQ(reg.name, "Hardware::MscComFormat");
    EXPECT_EQ(reg.size, 4u);
    EXPECT_EQ(reg.values->first, 1u);
    EXPECT_EQ(reg.values->last, 7u);
    wchar_t const* const names[] = {L"01: General Lighting", L"02: Moving Lights", L"03: Colour Changers",
                                    L"04: Strobes",          L"05: Lasers",        L"06: Chasers",
                                    L"MscComFormat_MAX"};
    // Values start at 1, so value v has name v - 1.
    for (std::uint32_t v = 1; v <= 7; ++v) {
        qor::text_base<wchar_t> text(63, 0);
        reg.to_text(text, &v, reg);
        EXPECT_STREQ(text.c_str(), names[v - 1]);
    }
    std::uint32_t made = 0;
    reg.pctor(&made, reg);
    EXPECT_EQ(made, 1u);
    std::uint32_t parsed = 0;
    qor::text_base<wchar_t> unknown(L"Fog");
    reg.from_text(unknown, &parsed, reg);
    // An unknown name gives 127, outside the range 1 to 7.
    EXPECT_EQ(parsed, 127u);
}
