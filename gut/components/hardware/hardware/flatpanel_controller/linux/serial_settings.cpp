/*
 * Edits a termios structure in memory, one aspect of a serial line per function; no descriptor is
 * touched, so reading the settings from a line and writing them back is left to the caller. The
 * functions share the same flag words and leave the bits they do not name as they were. Order
 * matters where they overlap: SetRaw clears IXON, so it has to run before SetFlowControl when
 * XON/XOFF is wanted.
 */
#include "hardware/hardware/flatpanel_controller/linux/serial_settings.h"

#include <iterator>

namespace Hardware::SerialSettings {

namespace {

struct SpeedRow {
    int speed;
    speed_t constant;
};

constexpr SpeedRow speeds[] = {
    {300, B300},     {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

} // namespace

speed_t SpeedConstant(int speed)
{
    for (SpeedRow const& row : speeds)
        if (row.speed == speed)
            return row.constant;
    return B0;
}

void SetRaw(termios& settings)
{
    settings.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_oflag &= ~tcflag_t(OPOST);
    settings.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CSIZE is a field of several bits, so it is emptied before CS8 goes in; or-ing alone could
    // mix two sizes.
    settings.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

void SetLocal(termios& settings, bool local)
{
    if (local)
        settings.c_cflag |= CLOCAL;
    else
        settings.c_cflag &= ~tcflag_t(CLOCAL);
}

void SetOneStopBit(termios& settings)
{
    settings.c_cflag &= ~tcflag_t(CSTOPB);
}

void SetEightDataBits(termios& settings)
{
    settings.c_cflag &= ~tcflag_t(CSIZE);
    settings.c_cflag |= CS8;
}

bool SetParity(termios& settings, int parity)
{
    switch (parity) {
    case 0:
        settings.c_cflag &= ~tcflag_t(PARENB | PARODD);
        return true;
    case 1:
        settings.c_cflag |= PARENB;
        // PARODD has to go, or a line that was odd before would stay odd.
        settings.c_cflag &= ~tcflag_t(PARODD);
        return true;
    case 2:
        settings.c_cflag |= PARENB | PARODD;
        return true;
    default:
        return false;
    }
}

bool SetFlowControl(termios& settings, int flowControl)
{
    switch (flowControl) {
    case 0:
        settings.c_cflag &= ~tcflag_t(CRTSCTS);
        settings.c_iflag |= IXON | IXOFF;
        return true;
    case 1:
        settings.c_cflag &= ~tcflag_t(CRTSCTS);
        settings.c_iflag &= ~tcflag_t(IXON | IXOFF);
        return true;
    default:
        return false;
    }
}

bool SetSpeed(termios& settings, int speed)
{
    speed_t const constant = SpeedConstant(speed);
    // B0 doubles as the mark for no match, as for 14400. Leaving here keeps both speeds as they
    // were; B0 as an output speed would mean hang up.
    if (constant == B0)
        return false;
    cfsetispeed(&settings, constant);
    cfsetospeed(&settings, constant);
    return true;
}

} // namespace Hardware::SerialSettings
