#include "hardware/hardware/flatpanel_controller/backlight_controller.h"

#include "hardware/hardware/flatpanel_controller/linux/serial.h"

#include <cerrno>

namespace Hardware {

BacklightController::~BacklightController() = default;

std::string BacklightController::PacketToString(unsigned char const* packet, int length)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    if (length <= 0)
        return text;
    text.reserve(3 * static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        text += digits[packet[i] >> 4];
        text += digits[packet[i] & 0x0F];
        text += ' ';
    }
    return text;
}

int BacklightController::SendPacket(Serial& port, Os::Log::Context const& context, unsigned char const* packet,
                                    std::size_t length)
{
    OS_LOG(context, Os::Log::Debug, "Packet " << PacketToString(packet, static_cast<int>(length)).c_str());
    int const written = port.Write(packet, length);
    if (written < 0)
        return -written;
    // A controller takes a packet whole or not at all; a torn one is a failure.
    return static_cast<std::size_t>(written) == length ? 0 : EIO;
}

} // namespace Hardware
