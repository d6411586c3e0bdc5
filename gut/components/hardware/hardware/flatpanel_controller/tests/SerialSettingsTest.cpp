/*
 * Checks the termios edits on plain structures, without a device. Most checks start from a
 * structure with known bits, apply one function and compare both the bits it should change and
 * those it should leave. Starting with all flags set shows what is cleared, starting with none
 * shows what is set, and refused values must leave the start as it was.
 */
#include "hardware/hardware/flatpanel_controller/linux/serial_settings.h"

#include <gtest/gtest.h>

namespace {

namespace Settings = Hardware::SerialSettings;

// Every flag set, so that each change shows what it clears as well as what it sets.
termios AllSet()
{
    // The control characters stay zero here, so a VMIN of 1 found later was put there by SetRaw.
    termios settings{};
    settings.c_iflag = ~tcflag_t(0);
    settings.c_oflag = ~tcflag_t(0);
    settings.c_cflag = ~tcflag_t(0);
    settings.c_lflag = ~tcflag_t(0);
    return settings;
}

TEST(SerialSettingsTest, ParityAndFlowControlSetExactlyTheirFlags)
{
    struct Case {
        int value;
        bool valid;
        tcflag_t parity; // PARENB | PARODD as set
        tcflag_t flow;   // IXON | IXOFF as set
    };
    Case const parities[] = {
        {0, true, 0, 0}, {1, true, PARENB, 0}, {2, true, PARENB | PARODD, 0}, {3, false, 0, 0}, {-1, false, 0, 0},
    };
    for (Case const& c : parities) {
        SCOPED_TRACE(c.value);
        // Each value runs from both extremes: even parity, for instance, must clear PARODD in the
        // full structure and set PARENB in the empty one.
        for (termios start : {AllSet(), termios{}}) {
            termios settings = start;
            EXPECT_EQ(Settings::SetParity(settings, c.value), c.valid);
            // For a refused value the expected bits are those of the start, not zero.
            tcflag_t const expected = c.valid ? c.parity : start.c_cflag & (PARENB | PARODD);
            EXPECT_EQ(settings.c_cflag & (PARENB | PARODD), expected);
            // The rest of the word, data bits and stop bits included, must come through untouched.
            EXPECT_EQ(settings.c_cflag & ~tcflag_t(PARENB | PARODD), start.c_cflag & ~tcflag_t(PARENB | PARODD));
        }
    }

    Case const flows[] = {
        {0, true, 0, IXON | IXOFF},
        {1, true, 0, 0},
        {2, false, 0, 0},
    };
    for (Case const& c : flows) {
        SCOPED_TRACE(c.value);
        termios settings = AllSet();
        EXPECT_EQ(Settings::SetFlowControl(settings, c.value), c.valid);
        if (!c.valid) {
            EXPECT_EQ(settings.c_cflag, AllSet().c_cflag);
            EXPECT_EQ(settings.c_iflag, AllSet().c_iflag);
            continue;
        }
        // Neither setting leaves the hardware handshake on.
        EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), c.flow);
        // The full structure cannot show that XON/XOFF is switched on, as both bits were set
        // already; this one starts without them.
        termios cleared{};
        cleared.c_cflag = CRTSCTS;
        Settings::SetFlowControl(cleared, c.value);
        EXPECT_EQ(cleared.c_iflag & (IXON | IXOFF), c.flow);
    }
}

TEST(SerialSettingsTest, RawModeEightBitsAndOneStopBit)
{
    termios settings = AllSet();
    Settings::SetRaw(settings);
    EXPECT_EQ(settings.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB), tcflag_t(CS8));
    EXPECT_EQ(settings.c_cc[VMIN], 1);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    // What raw mode does not name stays: input flow control, modem lines.
    EXPECT_NE(settings.c_iflag & IXOFF, 0u);
    EXPECT_NE(settings.c_cflag & CLOCAL, 0u);

    // Starts with seven bits, two stop bits and parity on. The exact comparison shows that the
    // size is replaced, CSTOPB goes and PARENB survives.
    termios bits{};
    bits.c_cflag = CS7 | CSTOPB | PARENB;
    Settings::SetEightDataBits(bits);
    Settings::SetOneStopBit(bits);
    EXPECT_EQ(bits.c_cflag, tcflag_t(CS8 | PARENB));

    Settings::SetLocal(bits, true);
    EXPECT_NE(bits.c_cflag & CLOCAL, 0u);
    Settings::SetLocal(bits, false);
    EXPECT_EQ(bits.c_cflag & CLOCAL, 0u);
}

TEST(SerialSettingsTest, SpeedsMapToTheirConstants)
{
    struct Case {
        int speed;
        speed_t constant;
    };
    Case const cases[] = {
        {300, B300},       {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
        {460800, B460800}, {14400, B0},     {0, B0},         {-9600, B0},       {921600, B0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(Settings::SpeedConstant(c.speed), c.constant);
        termios settings{};
        // A known speed to fall back on: 14400 is refused and must leave B2400 in both directions,
        // while 9600 must replace it in both.
        cfsetospeed(&settings, B2400);
        cfsetispeed(&settings, B2400);
        EXPECT_EQ(Settings::SetSpeed(settings, c.speed), c.constant != B0);
        speed_t const expected = c.constant != B0 ? c.constant : B2400;
        EXPECT_EQ(cfgetospeed(&settings), expected);
        EXPECT_EQ(cfgetispeed(&settings), expected);
    }
}

} // namespace
