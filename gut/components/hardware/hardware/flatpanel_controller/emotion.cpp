#include "hardware/hardware/flatpanel_controller/emotion.h"

#include "hardware/hardware/flatpanel_controller/linux/serial.h"
#include "system/os/osrootprefix.h"

namespace Hardware {

namespace {

Os::Log::Context const& EmotionLogContext()
{
    static Os::Log::Context context("Emotion", Os::Log::AllButDebug);
    return context;
}

constexpr unsigned char BacklightOperation = 0x81;
constexpr unsigned char BacklightTarget = 0x6B;

} // namespace

Emotion::Emotion() : Emotion(Os::SystemPath("/dev/ttyS0"), DefaultSpeed) {}

Emotion::Emotion(std::string const& device, unsigned int speed) : m_port(new Serial(device.c_str()))
{
    m_port->Open(static_cast<int>(speed), Serial::ParityNone, Serial::FlowControlNone);
}

Emotion::~Emotion() = default;

int Emotion::SetOperation(unsigned char operation, unsigned char target, unsigned int value)
{
    unsigned char packet[16] = {0x10,
                                0xFF,
                                0x01,
                                operation,
                                0x03,
                                0x06,
                                0x00,
                                0,
                                0,
                                0x01,
                                0x00,
                                target,
                                0x00,
                                static_cast<unsigned char>(value),
                                static_cast<unsigned char>(value >> 8),
                                0};
    // Taken while bytes 7, 8 and 15 are still 0.
    unsigned int sum = 0;
    for (int i = 2; i < 16; ++i)
        sum += packet[i];
    packet[7] = static_cast<unsigned char>(sum);
    packet[8] = static_cast<unsigned char>(sum >> 8);
    unsigned char total = 0;
    for (int i = 0; i < 15; ++i)
        total = static_cast<unsigned char>(total + packet[i]);
    packet[15] = static_cast<unsigned char>(-total);
    return SendPacket(*m_port, EmotionLogContext(), packet, sizeof packet);
}

int Emotion::SetBacklightLevel(unsigned int level)
{
    return SetOperation(BacklightOperation, BacklightTarget, level);
}

unsigned int Emotion::GetBacklightLevel()
{
    return 0;
}

} // namespace Hardware
