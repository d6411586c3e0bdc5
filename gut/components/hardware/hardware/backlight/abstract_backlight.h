#pragma once

#include "system/qorlib/fixed.h"

// The backlights of a console's screens, left, right and centre. Levels are
// percentages: 0 is off, FullScale (100 percent) full. A setter answers
// whether the level reached the screen; a screen the model lacks, or cannot
// set this way, answers true without a change.
class AbstractBacklight {
public:
    static constexpr uires16 FullScale = 100 * 65536;

    virtual ~AbstractBacklight();

    virtual bool SetLeftBacklight(uires16 level) = 0;
    virtual bool SetRightBacklight(uires16 level) = 0;
    virtual bool SetCenterBacklight(uires16 level) = 0;
    // Frequencies are raw fields of the display controller; 0 where the
    // model has none.
    virtual bool SetLeftBacklightFrequency(unsigned int frequency) = 0;
    virtual unsigned int GetLeftBacklightFrequency() = 0;
    virtual bool SetRightBacklightFrequency(unsigned int frequency) = 0;
    virtual unsigned int GetRightBacklightFrequency() = 0;
    virtual bool SetCenterBacklightFrequency(unsigned int frequency) = 0;
    virtual unsigned int GetCenterBacklightFrequency() = 0;
};

namespace Hardware {

class AbstractBacklightFactory {
public:
    // The backlight of this machine's product type: serial flat-panel
    // controllers on the Brannock consoles (Kontron on type 8, Emotion on
    // 15), the hardware-monitor PWM output on the Velden and Quenby consoles
    // (9, 10, 12, 13, 14), the display controllers' registers on every other
    // type. Made on the first call and kept to process exit.
    static AbstractBacklight* GetBacklightController();
};

} // namespace Hardware
