#include "hardware/hardware/backlight/abstract_backlight.h"

#include "hardware/hardware/backlight/bn4_backlight.h"
#include "hardware/hardware/backlight/linux/vd4_backlight.h"
#include "hardware/hardware/backlight/linux/zub4_backlight.h"
#include "hardware/hardware/flatpanel_controller/emotion.h"
#include "hardware/hardware/flatpanel_controller/kontron.h"
#include "system/os/osplatform.h"

AbstractBacklight::~AbstractBacklight() = default;

namespace Hardware {

AbstractBacklight* AbstractBacklightFactory::GetBacklightController()
{
    static AbstractBacklight* const backlight = []() -> AbstractBacklight* {
        switch (Os::Platform().GetQorProductType()) {
        case Os::ProductBrannock4: {
            static Bn4Backlight<Kontron> kontron;
            return &kontron;
        }
        case Os::ProductBrannock4B: {
            static Bn4Backlight<Emotion> emotion;
            return &emotion;
        }
        case Os::ProductVelden4:
        case Os::ProductQuenby4:
        case Os::ProductQuenby4N:
        case Os::ProductQuenby4S:
        case Os::ProductQuenby4X: {
            static Velden4Backlight velden;
            return &velden;
        }
        default: {
            static Zub4Backlight zub4;
            return &zub4;
        }
        }
    }();
    return backlight;
}

} // namespace Hardware
