#include "lightinglayer/lumadex/programming/lumadex_mark.h"

#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;

TEST(MarkTest, TheMarkTimeAsBytesAndText)
{
    xtti::type_reg const& reg = xtti::TypeReg(MarkTime::TypeCode);
    struct Case {
        std::int32_t ms;
        std::vector<std::uint8_t> bytes;
        std::wstring text;
    } const cases[] = {
        {1500, {0x00, 0x00, 0x05, 0xDC}, L"1.5s"},
        {61250, {0x00, 0x00, 0xEF, 0x42}, L"1m 1.25s"},
        {0, {0, 0, 0, 0}, L"0s"},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}, L""},
    };
    for (Case const& c : cases) {
        MarkTime const time(c.ms);
        ByteStream out;
        reg.save(out, &time, reg);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.ms;
        ByteStream in(out.Bytes());
        MarkTime back;
        reg.load(in, &back, reg);
        EXPECT_EQ(back, time);
        qor::gtext text(32, 0);
        text << time;
        EXPECT_EQ(std::wstring(text.c_str()), c.text);
    }
    // The empty text reads as 0, not as no time.
    qor::gtext empty(L"");
    MarkTime read;
    empty >> read;
    EXPECT_EQ(read.Millisecs(), 0);
    EXPECT_LT(compare(MarkTime(1000), MarkTime(1500)), 0);
    EXPECT_EQ(compare(MarkTime(1500), MarkTime(1500)), 0);
}

TEST(MarkTest, ANewMarkAndItsRegistration)
{
    Mark const mark;
    EXPECT_EQ(mark.type, MarkType_None);
    EXPECT_EQ(mark.markTime.Millisecs(), -1);
    xtti::type_reg const& reg = xtti::TypeReg(Mark::TypeCode);
    EXPECT_STREQ(reg.name, "Mark");
    EXPECT_TRUE(reg.flags & xtti::type_single_field);
    auto* made = static_cast<Mark*>(reg.ctor(reg));
    EXPECT_EQ(*made, mark);
    reg.dtor(made, reg);
    EXPECT_EQ(std::wstring(xtti::TypeReg(1235).values->get_english(1)), L"Time");

    Mark timed;
    timed.type = MarkType_Time;
    timed.markTime = MarkTime(1500);
    ByteStream out;
    reg.save(out, &timed, reg);
    EXPECT_EQ(out.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x00, 0x00, 0x05, 0xDC}));
}

} // namespace
