#pragma once

#include "dravik/wing/UmWing.h"

namespace Hardware {

// The base of the newer panel generation. Its report kinds are decoded by
// the wing reader beside the classic ones.
class UmZubNextWing : public UmWing {
public:
    // First byte; second byte.
    class KeyboardDrawerEvent : public WingEvent { using WingEvent::WingEvent; };
    class LcdColorEvent : public WingEvent { using WingEvent::WingEvent; };
    class LcdBrightnessEvent : public WingEvent { using WingEvent::WingEvent; };
    // Fader number; level.
    class MotorizedFaderEvent : public WingEvent { using WingEvent::WingEvent; };

    using UmWing::UmWing;
};

} // namespace Hardware
