#pragma once

#include "system/qorlib/string.h"

// The widget classes: each names the device-node pattern of one device
// family, a printf-style text with one "%d" for the node's index. A class is
// known by its key, the address of its constant object.
namespace Hardware {

struct WidgetClassKey {
    char const* m_pattern;
};

extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMEED;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMLTCD;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMDMXD;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMPROGRAMMERWING;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMPLAYBACKWING;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMEXPANSIONWING;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMTOUCHD;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMRX5FPD;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZUB4TOUCHD;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMTBALLD;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_TOBBLE;
extern WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL;

// The class's node pattern ("umdmx%d"); empty for a null key.
qor::string<char> WidgetFormatString(void const* classKey);
// The pattern up to its first "%": the text every node name of the class
// contains. Empty for a null key.
qor::string<char> WidgetClassStem(void const* classKey);

} // namespace Hardware
