#pragma once

#include "hardware/hardware/flatpanel_controller/backlight_controller.h"

#include <memory>
#include <string>

namespace Hardware {

class Serial;

// A Kontron flat-panel controller. Its packets start with 0xBB, carry the
// unit in byte 1 and the command in byte 2, and end with the low 8 bits of
// the sum of every byte between the start byte and the checksum. The
// backlight is adjuster 5 of unit 0.
class Kontron : public BacklightController {
public:
    static constexpr unsigned int DefaultSpeed = 57600;

    // "/dev/ttyS0" (under the root prefix) at the default speed.
    Kontron();
    // The line is opened at once, no parity, no flow control; a controller
    // whose line failed to open exists all the same and fails every send.
    Kontron(std::string const& device, unsigned int speed);
    ~Kontron() override;

    int Reset(unsigned char unit);
    int CallAction(unsigned char unit, unsigned char action);
    // Only asks: the controller's answer is not read, so the value is unused.
    int ReadAdjuster(unsigned char unit, unsigned char adjuster, unsigned int value);
    // Only the low 8 bits of the value are sent.
    int SetAdjuster(unsigned char unit, unsigned char adjuster, unsigned int value);

    int SetBacklightLevel(unsigned int level) override;
    unsigned int GetBacklightLevel() override;

private:
    int Send(unsigned char* packet, std::size_t length);

    std::unique_ptr<Serial> m_port;
};

} // namespace Hardware
