#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/containers.h"

void TimecodeOptionsLinkControl() {}

namespace Lumadex {

Os::Log::Context const& TimecodeOptionsLogContext()
{
    static Os::Log::Context const context("TimecodeOptions", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

void TimecodeOptions::SetType(PhysicalDevice::Type physical)
{
    switch (physical) {
    case PhysicalDevice::TimecodeSimulated:
        type = Hardware::TimecodeTypeSimulated;
        return;
    case PhysicalDevice::TimecodeCdAudio:
        type = Hardware::TimecodeTypeCd;
        return;
    case PhysicalDevice::TimecodeLtcUsbExternal:
        type = Hardware::TimecodeTypeLtc;
        return;
    case PhysicalDevice::TimecodeMidi:
        type = Hardware::TimecodeTypeMidi;
        return;
    default:
        type = Hardware::TimecodeTypeNone;
        return;
    }
}

void TimecodeOptions::LoadBinary(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    if (nFreeWheelFrames == 0)
        nFreeWheelFrames = 1;
}

xtti::member_map const TimecodeOptions::member_list = XTTI_MEMBERS(
    TimecodeOptions, XTTI_MEMBER(type, 850, 1593), XTTI_MEMBER(isEnabled, 18, 2182),
    XTTI_MEMBER(nRegenFrames, 22, 1594), XTTI_MEMBER(nFreeWheelFrames, 22, 2114), XTTI_MEMBER(regenForever, 18, 1607),
    XTTI_MEMBER(format, 849, 1596), XTTI_MEMBER(jump1Frame, 402, 1597), XTTI_MEMBER(jump2Frame, 402, 1598),
    XTTI_MEMBER(jump3Frame, 402, 1599), XTTI_MEMBER(jump4Frame, 402, 2768), XTTI_MEMBER(jump5Frame, 402, 2769),
    XTTI_MEMBER(jump6Frame, 402, 2770));

} // namespace Lumadex

namespace {

void TimecodeOptions_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::TimecodeOptions*>(p)->LoadBinary(s);
}

} // namespace

XTTI_CLASS(TimecodeOptions, Lumadex::TimecodeOptions, 863, "TimecodeOptions", Lumadex::TimecodeOptions::member_list,
           lifecycle, class_compare, class_text, user_load);
XTTI_STD_MAP_OF(std_mapTVirtualDevice_Id_TimecodeOptionsT, Lumadex::TimecodeOptionsMap, 1330,
                "std::map<VirtualDevice::Id XCOMMA TimecodeOptions>", 1160, 863);

xtti::data_label_reg TimecodeType_label_reg(1593, L"Type");
xtti::data_label_reg RegenForever_label_reg(1607, L"Regenerate forever");
xtti::data_label_reg TimecodeFormat_label_reg(1596, L"Format");
xtti::data_label_reg Jump1_label_reg(1597, L"Jump 1");
xtti::data_label_reg Jump2_label_reg(1598, L"Jump 2");
xtti::data_label_reg Jump3_label_reg(1599, L"Jump 3");
xtti::data_label_reg Jump4_label_reg(2768, L"Jump 4");
xtti::data_label_reg Jump5_label_reg(2769, L"Jump 5");
xtti::data_label_reg Jump6_label_reg(2770, L"Jump 6");
