#pragma once

#include <termios.h>

namespace Hardware::SerialSettings {

// The changes a serial port makes to a line's terminal settings, apart from
// the device so that each flag can be checked: a pseudo-terminal, the only
// line a test has, keeps eight data bits and no parity bit whatever is set.

// The POSIX constant of a speed in bits per second; B0 for a speed outside
// 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800.
speed_t SpeedConstant(int speed);

// Classic raw mode: no input or output processing, no echo, no signals,
// eight data bits without parity; a read returns once one byte is there.
void SetRaw(termios& settings);
// Modem status lines ignored (CLOCAL) or heeded.
void SetLocal(termios& settings, bool local);
void SetOneStopBit(termios& settings);
void SetEightDataBits(termios& settings);
// 0 none, 1 even, 2 odd; false, with nothing changed, for any other value.
bool SetParity(termios& settings, int parity);
// 0 XON/XOFF, 1 none, both without RTS/CTS; false, with nothing changed,
// for any other value.
bool SetFlowControl(termios& settings, int flowControl);
// Input and output speed; false, with nothing changed, for an unsupported one.
bool SetSpeed(termios& settings, int speed);

} // namespace Hardware::SerialSettings
