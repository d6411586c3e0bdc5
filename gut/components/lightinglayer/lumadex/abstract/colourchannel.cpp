#include "lightinglayer/lumadex/abstract/colourspaces.h"

#include "system/xtti/glue.h"

namespace Lumadex {

bool IsValid(ColourChannel channel)
{
    return channel >= HsvHueChannel && channel <= AlphaChannel;
}

} // namespace Lumadex

// Code and names are shared by every stored show: never change them.
XTTI_ENUM(Lumadex_ColourChannel, Lumadex::ColourChannel, 1520, "ColourChannel", 0, 0, 0, L"NoChannel", L"HsvHueChannel",
          L"HsvSaturationChannel", L"HsvValueChannel", L"HslHueChannel", L"HslSaturationChannel",
          L"HslLightnessChannel", L"CyanChannel", L"MagentaChannel", L"YellowChannel", L"BlackChannel", L"WhiteChannel",
          L"RedChannel", L"GreenChannel", L"BlueChannel", L"AlphaChannel");

void ColourChannelLinkControl() {}
