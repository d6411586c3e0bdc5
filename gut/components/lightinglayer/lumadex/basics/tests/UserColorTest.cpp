#include "lightinglayer/lumadex/basics/lumadex_user_color.h"

#include "system/qorlib/text.h"

#include <gtest/gtest.h>

namespace {

using namespace Lumadex;

UserColor Color(UserColorType type, unsigned int index = 0, RGB value = {})
{
    UserColor c;
    c.type = type;
    c.fixedIndex = index;
    c.colorValue = value;
    return c;
}

TEST(UserColorTest, FixedColorsAreScaledToFullRange)
{
    struct Case {
        unsigned int index;
        RGB rgb;
    } const cases[] = {
        {0, {16777215, 192 * 65793, 180 * 65793}},
        {3, {16777215, 16777215, 0}},
        {11, {0, 0, 16777215}},
        {14, {92 * 65793, 0, 112 * 65793}},
        {15, {0, 0, 0}},
        {0xFFFFFFFF, {0, 0, 0}},
    };
    EXPECT_EQ(UserColor::GetFixedColorCount(), 15u);
    for (Case const& c : cases) {
        EXPECT_EQ(UserColor::GetFixedColor(c.index), c.rgb) << c.index;
        EXPECT_EQ(Color(UserColor_Fixed, c.index).GetColor(), c.rgb) << c.index;
    }
}

TEST(UserColorTest, WhatIsSetAndWhatIsShown)
{
    RGB const teal{0, 0x800000, 0x800000};
    struct Case {
        UserColor color;
        bool set;
        RGB shown;
    } const cases[] = {
        {Color(UserColor_None, 3, teal), false, {}},
        {Color(UserColor_Custom, 3, {}), true, {}},
        {Color(UserColor_Custom, 3, teal), true, teal},
        {Color(UserColor_Fixed, 3, teal), true, {16777215, 16777215, 0}},
        {Color(UserColor_Auto, 3, {}), false, {}},
        {Color(UserColor_Auto, 3, {0, 0, 1}), true, {0, 0, 1}},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.color.IsSet(), c.set) << c.color.type;
        EXPECT_EQ(c.color.GetColor(), c.shown) << c.color.type;
    }
}

TEST(UserColorTest, AnOwnerWithoutAutomaticColoursMakesThemCustom)
{
    UserColor automatic = Color(UserColor_Auto, 0, {1, 2, 3});
    EXPECT_TRUE(automatic.getSupportsAuto());
    automatic.setSupportsAuto(false);
    EXPECT_FALSE(automatic.getSupportsAuto());
    EXPECT_EQ(automatic.type, UserColor_Custom);
    EXPECT_EQ(automatic.colorValue, (RGB{1, 2, 3}));
    UserColor fixed = Color(UserColor_Fixed, 2);
    fixed.setSupportsAuto(false);
    EXPECT_EQ(fixed.type, UserColor_Fixed);

    // The registry's copies carry the flag.
    xtti::type_reg const& reg = xtti::TypeReg(1228);
    std::unique_ptr<UserColor> copy(static_cast<UserColor*>(reg.cpyctor(&automatic, reg)));
    EXPECT_FALSE(copy->getSupportsAuto());
    std::unique_ptr<UserColor> made(static_cast<UserColor*>(reg.ctor(reg)));
    EXPECT_TRUE(made->getSupportsAuto());
    EXPECT_EQ(made->type, UserColor_None);
    reg.ass(made.get(), &automatic, reg);
    EXPECT_FALSE(made->getSupportsAuto());
}

TEST(UserColorTest, TheRegistryComparesByKind)
{
    struct Case {
        UserColor a;
        UserColor b;
        int sign;
    } const cases[] = {
        {Color(UserColor_None), Color(UserColor_Auto), -1},
        {Color(UserColor_Fixed, 9), Color(UserColor_Custom, 1), 1},
        {Color(UserColor_Fixed, 2), Color(UserColor_Fixed, 5), -1},
        {Color(UserColor_Custom, 0, {2, 0, 0}), Color(UserColor_Custom, 0, {1, 9, 9}), 1},
        {Color(UserColor_Custom, 0, {1, 2, 3}), Color(UserColor_Custom, 0, {1, 2, 4}), -1},
        {Color(UserColor_Custom, 0, {-1, 0, 0}), Color(UserColor_Custom, 0, {1, 0, 0}), -1},
        {Color(UserColor_Auto, 0, {1, 2, 3}), Color(UserColor_Auto, 0, {9, 9, 9}), 0},
        {Color(UserColor_None, 1), Color(UserColor_None, 2), 0},
    };
    xtti::type_reg const& reg = xtti::TypeReg(1228);
    for (Case const& c : cases) {
        int const got = reg.compare(&c.a, &c.b, reg);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a.type << " " << c.b.type;
    }
    EXPECT_STREQ(xtti::enum_name(1230, UserColor_Auto), L"UserColor_Auto");
}

} // namespace
