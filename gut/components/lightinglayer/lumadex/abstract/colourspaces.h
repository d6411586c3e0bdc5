#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/object/comm_object.h"
#include "system/xtti/xtti.h"

#include <cstdint>

// Colour values of the show model in res24 fixed point: 24 fraction bits,
// 1.0 = 0x1000000; RGB and CMY components take 0xFFFFFF as full scale. Hue
// is a fraction of a full turn. Every conversion but RGBtoXfHS is integer
// arithmetic over constant tables; none allocates.
namespace Lumadex {

using GDsires24 = int;
using GDuires24 = unsigned int;

constexpr int Res24One = 0x1000000;
constexpr int Res24Full = 0xFFFFFF;

// CIE 1976 u'v' chromaticity.
struct UV {
    int u = 0;
    int v = 0;
    static xtti::member_map const member_list;
    friend bool operator==(UV const&, UV const&) = default;
};

struct CMY {
    int c = 0;
    int m = 0;
    int y = 0;
    static xtti::member_map const member_list;
    friend bool operator==(CMY const&, CMY const&) = default;
};

// Hue following the outline of the visible gamut in u'v'.
struct XfHS {
    int h = 0;
    int s = 0;
    static xtti::member_map const member_list;
    friend bool operator==(XfHS const&, XfHS const&) = default;
};

// Hue with the primaries at 0, 120 and 240 degrees.
struct SymHS {
    int h = 0;
    int s = 0;
    static xtti::member_map const member_list;
    friend bool operator==(SymHS const&, SymHS const&) = default;
};

struct RGB {
    int r = 0;
    int g = 0;
    int b = 0;
    static xtti::member_map const member_list;
    friend bool operator==(RGB const&, RGB const&) = default;
};

// Two of the three components in 7 bits each; the smallest is dropped and
// decodes as 0. Bits 15..14 name the dropped one (00 c, 01 m, 10 y, 11 all).
class CMYCompact {
public:
    CMYCompact() = default;
    CMYCompact(int c, int m, int y) { Set(c, m, y); }
    explicit CMYCompact(CMY const& cmy) { Set(cmy); }

    void Set(int c, int m, int y);
    void Set(CMY const& cmy) { Set(cmy.c, cmy.m, cmy.y); }
    CMY ConvertToCMY() const;
    int GetC() const;
    int GetM() const;
    int GetY() const;

    std::uint16_t storedValue = 0;
    static xtti::member_map const member_list;
    friend bool operator==(CMYCompact const&, CMYCompact const&) = default;
};

// u' and v' in a byte each, 0..255 covering 0..0.6375. Not persistent.
class UVCompact {
public:
    UVCompact() = default;
    explicit UVCompact(UV const& uv);
    int GetU() const;
    int GetV() const;

    std::uint8_t bytes[2] = {0, 0};
};

enum WhitePoint : std::int32_t {
    Arc = 0,
    Tungsten = 1
};

enum ColourChannel : std::int32_t {
    NoChannel = 0,
    HsvHueChannel = 1,
    HsvSaturationChannel = 2,
    HsvValueChannel = 3,
    HslHueChannel = 4,
    HslSaturationChannel = 5,
    HslLightnessChannel = 6,
    CyanChannel = 7,
    MagentaChannel = 8,
    YellowChannel = 9,
    BlackChannel = 10,
    WhiteChannel = 11,
    RedChannel = 12,
    GreenChannel = 13,
    BlueChannel = 14,
    AlphaChannel = 15,
};

// The show's white point, object 1 of the root array.
class WhitePointChoice : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 904;
    static xtti::member_map const member_list;

    ~WhitePointChoice() override = default;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    WhitePoint choice = Arc;
};

// Whether a stream of this archive version stores the calibration and the
// lookup grid packed (from version 5 on); a stream without one is of the newest.
inline bool IsPackedVersion(std::int32_t version)
{
    return version < 0 || version >= 5;
}

// The gamut outline walked by the hue spaces, closed from vertex 10 to 0.
extern UV const _POINT_UV_VALUE[11];

// The table entry; anything but Tungsten gives Arc.
UV GetWhitePoint(WhitePoint point);
// The current show's; Arc when no show is set or it holds no choice.
UV GetWhitePoint();

XfHS UVtoXfHS(UV const& colour, UV const& white);
XfHS UVtoXfHS(UV const& colour, WhitePoint white);
XfHS UVtoXfHS(UV const& colour);
// Hues wrap modulo 1.0; saturations outside [0, 1.0] are clamped.
UV XfHStoUV(XfHS const& hs);
XfHS SymHStoXfHS(SymHS const& hs);
SymHS XfHStoSymHS(XfHS const& hs);
RGB SymHStoRGB(SymHS const& hs);
RGB XfHStoRGB(XfHS const& hs);
// Grey and black, which have no hue, give (0, 0).
XfHS RGBtoXfHS(RGB const& rgb);

RGB RGBMathAdd(RGB const& a, RGB const& b);
RGB RGBMathMul(RGB const& a, unsigned int k);
RGB RGBInterpolate(RGB const& a, RGB const& b, unsigned int t);

unsigned int UVdist(UV const& a, UV const& b);
// Square root of an unsigned res24 value by the foundation's root tables.
unsigned int SqrtRes24(unsigned int value);

CMYCompact CMYtoCMYCompact(CMY const& cmy);
CMY CMYCompacttoCMY(CMYCompact const& compact);
UVCompact UVtoUVCompact(UV const& uv);
UV UVCompacttoUV(UVCompact const& compact);

bool IsValid(ColourChannel channel);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UV);
XTTI_DECLARE(Lumadex::CMY);
XTTI_DECLARE(Lumadex::CMYCompact);
XTTI_DECLARE(Lumadex::XfHS);
XTTI_DECLARE(Lumadex::SymHS);
XTTI_DECLARE(Lumadex::RGB);
XTTI_DECLARE(Lumadex::WhitePoint);
XTTI_DECLARE(Lumadex::WhitePointChoice);
XTTI_DECLARE(Lumadex::ColourChannel);

void ColourChannelLinkControl();
