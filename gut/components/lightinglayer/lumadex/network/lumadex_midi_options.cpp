#include "lightinglayer/lumadex/network/lumadex_midi_options.h"

void MidiOptionsLinkControl() {}

namespace Lumadex {

void MidiOptions::SetDeviceGroupId(unsigned int id)
{
    realtimeDeviceGroupId = id < MinDeviceGroupId ? MinDeviceGroupId : id > MaxDeviceGroupId ? MaxDeviceGroupId : id;
}

char const* OscOptions::getProtocolString(OSC_OUT_PROTOCOL protocol)
{
    switch (protocol) {
    case UDP:
        return "UDP";
    case TCP_SLIP:
        return "TCP/SLIP";
    case TCP_HDR:
        return "TCP/HDR";
    }
    return "?";
}

xtti::member_map const MidiOptions::member_list =
    XTTI_MEMBERS(MidiOptions, XTTI_MEMBER(realtimeDeviceId, 22, 1583), XTTI_MEMBER(realtimeDeviceGroupId, 22, 1927),
                 XTTI_MEMBER(mscComFormat, 975, 1930), XTTI_MEMBER(mscInEnabled, 18, 1581),
                 XTTI_MEMBER(mscOutEnabled, 18, 1829), XTTI_MEMBER(notesTxChannel, 22, 1586),
                 XTTI_MEMBER(notesRxChannel, 22, 1587), XTTI_MEMBER(notesInEnabled, 18, 1585));
xtti::member_map const OscOptions::member_list =
    XTTI_MEMBERS(OscOptions, XTTI_MEMBER(oscInEnabled, 18, 2782), XTTI_MEMBER(oscInPort, 22, 2783),
                 XTTI_MEMBER(oscOutEnabled, 18, 2784), XTTI_MEMBER(oscOutProtocolType, 21, 2785),
                 XTTI_MEMBER(oscOutPort, 22, 2786), XTTI_MEMBER(oscOutAddress, 1135, 2787));
xtti::member_map const ZubRemoteOptions::member_list = XTTI_MEMBERS(ZubRemoteOptions, XTTI_MEMBER(enabled, 18, 2844));

} // namespace Lumadex

XTTI_CLASS(MidiOptions, Lumadex::MidiOptions, 862, "MidiOptions", Lumadex::MidiOptions::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(OscOptions, Lumadex::OscOptions, 1336, "OscOptions", Lumadex::OscOptions::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(ZubRemoteOptions, Lumadex::ZubRemoteOptions, 1383, "ZubRemoteOptions",
           Lumadex::ZubRemoteOptions::member_list, lifecycle, class_compare, class_text);

xtti::data_label_reg CommandFormat_label_reg(1930, L"Command format");
xtti::data_label_reg MscIn_label_reg(1581, L"MSC in");
xtti::data_label_reg MscOut_label_reg(1829, L"MSC out");
xtti::data_label_reg NotesIn_label_reg(1585, L"Notes in");
