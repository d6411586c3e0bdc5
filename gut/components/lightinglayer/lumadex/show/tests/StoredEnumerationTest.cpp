// Every value of every registered enumeration, in the plain, tagged and text
// forms: each reads back as itself. Built from the registry, so that an
// enumeration is covered as soon as it is registered.

#include "lightinglayer/lumadex/library/link/lumadex_link.h"
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger.h"
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;

std::uint64_t Stored(std::uint64_t value, xtti::type_reg const& reg)
{
    std::uint64_t held = 0;
    std::memcpy(&held, &value, reg.size);
    return held;
}

// The value written in the form and read back into storage that held
// another value before.
std::uint64_t RoundTrip(testsupport::TempDir const& dir, xtti::type_reg const& reg, std::uint64_t value, int form)
{
    std::uint64_t const out = Stored(value, reg);
    std::uint64_t back = Stored(~value, reg);
    if (form == 0) {
        xtti_test::MemoryStream plain;
        reg.save(plain.stream, &out, reg);
        plain.Rewind();
        reg.load(plain.stream, &back, reg);
        EXPECT_TRUE(plain.stream.igood());
        return back;
    }
    bool const text = form == 2;
    std::string const file = xtti_test::WriteArchive(
        dir, "value", [&](xtti::xtti_file_ostream& s) { xtti_test::SaveAs(s, &out, reg, text); }, text);
    xtti_test::ReadArchive(dir.WriteFile("read", file), [&](xtti::xtti_file_istream& s) {
        xtti_test::LoadAs(s, &back, reg, text);
        EXPECT_TRUE(s.igood());
    });
    return back;
}

TEST(StoredEnumerationTest, EveryValueReadsBackAsItselfInEveryForm)
{
    testsupport::TempDir dir;
    unsigned enumerations = 0;
    for (std::uint32_t code = 0; code < xtti::numTypes; ++code) {
        xtti::type_reg const* reg = xtti::find_type(static_cast<xtti::type_code>(code));
        if (!reg || reg->code != code || !reg->values)
            continue;
        ++enumerations;
        xtti::value_map const& map = *reg->values;
        for (std::uint32_t v = map.first; v <= map.last; ++v)
            for (int form : {0, 1, 2})
                EXPECT_EQ(RoundTrip(dir, *reg, v, form), v) << reg->name << " value " << v << " in form "
                                                            << (form == 0   ? "plain"
                                                                : form == 1 ? "tagged"
                                                                            : "text");
    }
    EXPECT_GT(enumerations, 80u);
}

// The values objects are made with, past the named ones.
TEST(StoredEnumerationTest, TheValuesBeyondTheNamesAreInTheirMaps)
{
    struct Case {
        xtti::type_code code;
        std::uint32_t value;
    } const cases[] = {
        {892, TriggerMacroType_Unset},
        {1217, MacroEventType_Plain},
        {1113, ClockRecurranceDaysOfWeek_None},
        {1347, CommandType_None},
    };
    for (Case const& c : cases) {
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        EXPECT_TRUE(reg.values->in_range(c.value)) << reg.name << " " << c.value;
        EXPECT_EQ(reg.values->get_english(c.value), nullptr) << reg.name << " " << c.value;
    }
    EXPECT_EQ(TriggerMacro().type, TriggerMacroType_Unset);
}

} // namespace
