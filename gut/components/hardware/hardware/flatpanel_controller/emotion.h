#pragma once

#include "hardware/hardware/flatpanel_controller/backlight_controller.h"

#include <memory>
#include <string>

namespace Hardware {

class Serial;

// An Emotion flat-panel controller. Every operation is one 16-byte packet
// with two checksums: a 16-bit little-endian sum in bytes 7-8 and a last
// byte that makes all sixteen add up to 0 modulo 256.
class Emotion : public BacklightController {
public:
    static constexpr unsigned int DefaultSpeed = 115200;

    // "/dev/ttyS0" (under the root prefix) at the default speed.
    Emotion();
    // The line is opened at once, no parity, no flow control; a controller
    // whose line failed to open exists all the same and fails every send.
    Emotion(std::string const& device, unsigned int speed);
    ~Emotion() override;

    // Sends the operation's two arguments and the low 16 bits of the value.
    int SetOperation(unsigned char operation, unsigned char target, unsigned int value);

    int SetBacklightLevel(unsigned int level) override;
    unsigned int GetBacklightLevel() override;

private:
    std::unique_ptr<Serial> m_port;
};

} // namespace Hardware
