#pragma once

#include "hardware/hardware/backlight/abstract_backlight.h"
#include "system/os/oslog.h"
#include "system/os/osrootprefix.h"
#include "system/qorlib/text.h"

namespace Hardware {

// "Bn4Backlight", where each level sent is logged at Debug.
Os::Log::Context const& Bn4BacklightLogContext();

// The side screens' backlights through two flat-panel controllers of make T
// (Kontron or Emotion), the left on "/dev/ttyS0" and the right on
// "/dev/ttyS1" (under the root prefix), both at the make's speed and open for
// the object's life. There is no centre screen and no frequency to set.
template <class T>
class Bn4Backlight : public AbstractBacklight {
public:
    Bn4Backlight()
        : m_left(Os::SystemPath("/dev/ttyS0"), T::DefaultSpeed), m_right(Os::SystemPath("/dev/ttyS1"), T::DefaultSpeed)
    {}

    // True once the controller has the whole packet.
    bool SetLeftBacklight(uires16 level) override { return Send(m_left, level); }
    bool SetRightBacklight(uires16 level) override { return Send(m_right, level); }
    bool SetCenterBacklight(uires16) override { return true; }
    bool SetLeftBacklightFrequency(unsigned int) override { return true; }
    unsigned int GetLeftBacklightFrequency() override { return 0; }
    bool SetRightBacklightFrequency(unsigned int) override { return true; }
    unsigned int GetRightBacklightFrequency() override { return 0; }
    bool SetCenterBacklightFrequency(unsigned int) override { return true; }
    unsigned int GetCenterBacklightFrequency() override { return 0; }

private:
    static bool Send(T& controller, uires16 level)
    {
        // The controllers' scale is 0 to 255.
        unsigned int const value = level * 255 / FullScale;
        OS_LOG(Bn4BacklightLogContext(), Os::Log::Debug,
               "Setting backlight to " << qor::ctext().add_hex(value).c_str());
        return controller.SetBacklightLevel(value) == 0;
    }

    // Destroyed right first, then left.
    T m_left;
    T m_right;
};

} // namespace Hardware
