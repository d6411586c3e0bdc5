/*
 * Turns a user's colour choice into an RGB value and gives two choices an order. The type tag
 * decides which member is read: a fixed colour goes through its index into a constant table, while
 * custom and automatic colours use the stored RGB. Code that changes the type must therefore leave
 * the matching member filled in. The registrations at the end tie the enum and the class, with its
 * compare function, to their type codes.
 */
#include "lightinglayer/lumadex/basics/lumadex_user_color.h"

namespace Lumadex {

namespace {

struct Rgb8 {
    unsigned char r, g, b;
};

constexpr Rgb8 fixed_colors[UserColor::FixedColorCount] = {
    {255, 192, 180}, {234, 0, 11},    {128, 13, 0},    {255, 255, 0},  {255, 128, 0},
    {128, 77, 0},    {100, 255, 100}, {0, 215, 0},     {0, 110, 35},   {61, 255, 255},
    {0, 128, 255},   {0, 0, 255},     {207, 158, 255}, {143, 31, 255}, {92, 0, 112},
};

// 255 to 0xFFFFFF.
constexpr int FullScale(unsigned char c)
{
    // 65793 is 0x010101, so the byte is repeated in all three places: 128 gives 0x808080.
    return c * 65793;
}

int Sign(int a, int b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

bool UserColor::IsSet() const
{
    switch (type) {
    case UserColor_Custom:
    case UserColor_Fixed:
        return true;
    case UserColor_Auto:
        // An all-black automatic colour counts as not set, whereas a custom black does count.
        return colorValue.r != 0 || colorValue.g != 0 || colorValue.b != 0;
    default:
        return false;
    }
}

void UserColor::setSupportsAuto(bool supports)
{
    m_supportsAuto = supports;
    // Just the tag changes, so GetColor gives the same value as before, but a black automatic
    // colour now counts as set.
    if (!supports && type == UserColor_Auto)
        type = UserColor_Custom;
}

RGB UserColor::GetFixedColor(unsigned int index)
{
    if (index >= FixedColorCount)
        return RGB();
    Rgb8 const& c = fixed_colors[index];
    return RGB{FullScale(c.r), FullScale(c.g), FullScale(c.b)};
}

RGB UserColor::GetColor() const
{
    switch (type) {
    case UserColor_Custom:
    case UserColor_Auto:
        return colorValue;
    case UserColor_Fixed:
        return GetFixedColor(fixedIndex);
    default:
        return RGB();
    }
}

int compare(UserColor const& a, UserColor const& b)
{
    if (a.type != b.type)
        return static_cast<int>(a.type) - static_cast<int>(b.type);
    if (a.type == UserColor_Fixed)
        return static_cast<int>(a.fixedIndex) - static_cast<int>(b.fixedIndex);
    if (a.type != UserColor_Custom)
        return 0;
    // Sign gives 0 for equal components, which lets the next component decide.
    if (int const r = Sign(a.colorValue.r, b.colorValue.r))
        return r;
    if (int const g = Sign(a.colorValue.g, b.colorValue.g))
        return g;
    return Sign(a.colorValue.b, b.colorValue.b);
}

} // namespace Lumadex

XTTI_ENUM(UserColorType, Lumadex::UserColorType, 1230, "UserColorType", 0, 0, 0, L"UserColor_None", L"UserColor_Custom",
          L"UserColor_Fixed", L"UserColor_Auto");

xtti::member_map const Lumadex::UserColor::member_list =
    XTTI_MEMBERS(Lumadex::UserColor, XTTI_MEMBER(type, 1230, 2630), XTTI_MEMBER(fixedIndex, 22, 2631),
                 XTTI_MEMBER(colorValue, 379, 2689));
XTTI_CLASS(UserColor, Lumadex::UserColor, 1228, "UserColor", Lumadex::UserColor::member_list, lifecycle, compare,
           class_text);
