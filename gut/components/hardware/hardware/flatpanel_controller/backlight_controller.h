#pragma once

#include "system/os/oslog.h"

#include <cstddef>
#include <string>

namespace Hardware {

class Serial;

// A flat-panel controller on a serial line that sets a screen's backlight.
// Controllers only send: no reply is read and nothing is retried. Operations
// answer 0 when the whole packet went out, else an error number: the port's
// errno, or EIO for a packet cut short.
class BacklightController {
public:
    virtual ~BacklightController();
    // The level on the controller's own scale, 0 to 255.
    virtual int SetBacklightLevel(unsigned int level) = 0;
    // 0: the controllers are never asked for their level.
    virtual unsigned int GetBacklightLevel() = 0;

    // Each byte as two upper-case hexadecimal digits and a blank; empty for
    // a length of 0 or less.
    static std::string PacketToString(unsigned char const* packet, int length);

protected:
    // Logs the packet at Debug in the make's context, then writes it in one call.
    static int SendPacket(Serial& port, Os::Log::Context const& context, unsigned char const* packet,
                          std::size_t length);
};

} // namespace Hardware
