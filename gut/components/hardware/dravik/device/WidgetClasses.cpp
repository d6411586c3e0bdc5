/*
 * Gives each device family its node-name pattern and turns a class key back into text. A key
 * travels through the program as an untyped pointer; WidgetFormatString casts it back to reach the
 * pattern, and WidgetClassStem builds on that result. A non-null key must therefore point at a
 * WidgetClassKey.
 */
#include "hardware/dravik/device/WidgetClasses.h"

namespace Hardware {

WidgetClassKey const GUID_DEVINTERFACE_QVXUMEED{"umeeprom%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMLTCD{"umltc%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMDMXD{"umdmx%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMPROGRAMMERWING{"umprogram%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMPLAYBACKWING{"umplayback%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMEXPANSIONWING{"umxwing%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMTOUCHD{"umtouch%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMRX5FPD{"umfp%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING{"umznxtprog%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXTPLAYBACKWING{"umznxtplay%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZUB4TOUCHD{"umzntouch%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMTBALLD{"umtball%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_PLAYBACKWING{"umznxtext%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_EXTERNAL_MIRRIN{"umzmirrin%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_VELDEN{"umznveldn%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_FENNICK{"umzfennick%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_QUENBY{"umqnby%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_TOBBLE{"umtobble%d"};
WidgetClassKey const GUID_DEVINTERFACE_QVXUMZNEXT_TAMSEL{"umtamsel%d"};

qor::string<char> WidgetFormatString(void const* classKey)
{
    if (!classKey)
        return {};
    return qor::string<char>(static_cast<WidgetClassKey const*>(classKey)->m_pattern);
}

// Null needs no check of its own here: WidgetFormatString yields an empty text for it, and the cut
// below leaves that empty.
qor::string<char> WidgetClassStem(void const* classKey)
{
    qor::string<char> const pattern = WidgetFormatString(classKey);
    // In "umdmx%d" the '%' stands at index 5, so the first five characters, "umdmx", remain.
    return pattern.substr(0, pattern.find('%'));
}

} // namespace Hardware
