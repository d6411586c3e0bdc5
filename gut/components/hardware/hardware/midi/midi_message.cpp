#include "hardware/hardware/midi/midi_message.h"

namespace Hardware::Midi {

EncodedShortMessage EncodeShortMessage(std::uint32_t message, bool runningStatus, unsigned char lastStatus)
{
    unsigned char const status = static_cast<unsigned char>(message);
    EncodedShortMessage encoded{
        {status, static_cast<unsigned char>(message >> 8), static_cast<unsigned char>(message >> 16)}, 0, 0};
    if (status < 0x80 || status == SysExStart)
        return encoded;
    if (status >= 0xF0) {
        encoded.count = systemMessageLength[status & 0x0F];
        return encoded;
    }
    encoded.count = noteMessageLength[status >> 4];
    if (encoded.count > 1 && runningStatus && status == lastStatus) {
        encoded.offset = 1;
        encoded.count -= 1;
    }
    return encoded;
}

} // namespace Hardware::Midi
