#pragma once

#include "hardware/hardware/backlight/abstract_backlight.h"

// The right screen's backlight through PWM output 3 of the w83627ehf
// hardware monitor (under the root prefix), written as a decimal 0 to 255
// that runs against the level: 255 is off, 0 full. The file is opened and
// closed for each change. The other screens and the frequencies have
// nothing to set.
class Velden4Backlight : public AbstractBacklight {
public:
    static constexpr char const* PwmFile = "/sys/devices/platform/w83627ehf.656/pwm3";

    // True once the whole value is written and the file closed.
    bool SetRightBacklight(uires16 level) override;
    bool SetLeftBacklight(uires16) override { return true; }
    bool SetCenterBacklight(uires16) override { return true; }
    bool SetLeftBacklightFrequency(unsigned int) override { return true; }
    unsigned int GetLeftBacklightFrequency() override { return 0; }
    bool SetRightBacklightFrequency(unsigned int) override { return true; }
    unsigned int GetRightBacklightFrequency() override { return 0; }
    bool SetCenterBacklightFrequency(unsigned int) override { return true; }
    unsigned int GetCenterBacklightFrequency() override { return 0; }
};
