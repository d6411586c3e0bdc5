#include "hardware/hardware/flatpanel_controller/kontron.h"

#include "hardware/hardware/flatpanel_controller/linux/serial.h"
#include "system/os/osrootprefix.h"

namespace Hardware {

namespace {

Os::Log::Context const& KontronLogContext()
{
    static Os::Log::Context context("Kontron", Os::Log::AllButDebug);
    return context;
}

constexpr unsigned char StartByte = 0xBB;
constexpr unsigned char BacklightAdjuster = 5;

} // namespace

Kontron::Kontron() : Kontron(Os::SystemPath("/dev/ttyS0"), DefaultSpeed) {}

Kontron::Kontron(std::string const& device, unsigned int speed) : m_port(new Serial(device.c_str()))
{
    m_port->Open(static_cast<int>(speed), Serial::ParityNone, Serial::FlowControlNone);
}

Kontron::~Kontron() = default;

int Kontron::Send(unsigned char* packet, std::size_t length)
{
    unsigned char sum = 0;
    for (std::size_t i = 1; i + 1 < length; ++i)
        sum = static_cast<unsigned char>(sum + packet[i]);
    packet[length - 1] = sum;
    return SendPacket(*m_port, KontronLogContext(), packet, length);
}

int Kontron::Reset(unsigned char unit)
{
    unsigned char packet[] = {StartByte, unit, 0x00, 0x00, 0};
    return Send(packet, sizeof packet);
}

int Kontron::CallAction(unsigned char unit, unsigned char action)
{
    // Byte 3 stays 0 although one more byte follows: the controller expects it so.
    unsigned char packet[] = {StartByte, unit, 0x16, 0x00, action, 0};
    return Send(packet, sizeof packet);
}

int Kontron::ReadAdjuster(unsigned char unit, unsigned char adjuster, unsigned int)
{
    unsigned char packet[] = {StartByte, unit, 0x0A, 0x02, adjuster, 0x00, 0};
    return Send(packet, sizeof packet);
}

int Kontron::SetAdjuster(unsigned char unit, unsigned char adjuster, unsigned int value)
{
    unsigned char packet[] = {StartByte, unit, 0x0B, 0x03, adjuster, 0x00, static_cast<unsigned char>(value), 0};
    return Send(packet, sizeof packet);
}

int Kontron::SetBacklightLevel(unsigned int level)
{
    return SetAdjuster(0, BacklightAdjuster, level);
}

unsigned int Kontron::GetBacklightLevel()
{
    return 0;
}

} // namespace Hardware
