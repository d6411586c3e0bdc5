/*
 * Exercises Serial on the slave side of a pseudo-terminal, with the test acting as the far end and
 * reading the line's settings independently of the port. Most tests first give the line settings
 * unlike those a port needs, then check what Open, the setters, Reset and Close make of them, and
 * that descriptors are not leaked. The rest cover byte transfer, failures, a node that is no
 * terminal, waiting for input and the debug log. Open, Close, Reset and the setters return 0 or a
 * positive errno value, while a failed Write returns a negative one.
 */
#include "hardware/hardware/flatpanel_controller/linux/serial.h"

#include "testsupport/hardware/PseudoTerminal.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Hardware::Serial;
using testsupport::PseudoTerminal;
using Bytes = std::vector<unsigned char>;

// Counts the entries of /proc/self/fd. The descriptor that opendir itself uses is among them, so
// the result is one too high each time and is only good for comparing with another count.
int OpenDescriptorCount()
{
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    // Gives back the descriptor of the listing; left open, it would raise the next count by one.
    closedir(directory);
    return count;
}

// A line left "cooked" the way a terminal starts, with every flag that the
// port must clear or set turned the other way, at a speed of its own.
termios CookedLine(PseudoTerminal const& line)
{
    // Only builds the settings; the caller has to apply them with SetSettings. Starting from the
    // line's own values keeps the flags not named here as the terminal has them.
    termios settings = line.Settings();
    settings.c_iflag |= ICRNL | IXON | IXOFF | BRKINT;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    settings.c_cflag |= CSTOPB | PARODD | CRTSCTS;
    settings.c_cflag &= ~tcflag_t(CLOCAL);
    // Unlike the 1 and 0 that an open port uses, so both a missing change and a missing restore
    // show up.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 7;
    // No test here opens a port at 2400, so finding this speed again means that the old settings
    // came back.
    cfsetispeed(&settings, B2400);
    cfsetospeed(&settings, B2400);
    return settings;
}

// A byte sent to the line is readable at once, and nothing is echoed.
void RawLine(PseudoTerminal const& line)
{
    termios settings = line.Settings();
    // Without this the line would be canonical, and a lone 0x42 would not count as readable until
    // a line end followed. Echo would also send the byte back and make the master side readable.
    cfmakeraw(&settings);
    line.SetSettings(settings);
}

void ExpectSameLine(termios const& actual, termios const& expected)
{
    // Compared field by field, so that a failure names the part that differs and padding in the
    // structure plays no role.
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
    EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
    EXPECT_EQ(std::memcmp(actual.c_cc, expected.c_cc, sizeof actual.c_cc), 0);
}

// Opens a fresh, deliberately cooked line for each case and reads the settings back from the
// terminal, so that what is checked is what reached the line and not what the port believes.
TEST(SerialTest, OpenConfiguresTheRealLine)
{
    struct Case {
        int speed;
        Serial::parity_e parity;
        Serial::flowcontrol_e flow;
        speed_t constant;
    };
    // A pseudo-terminal keeps eight data bits and drops the parity enable
    // bit whatever is set, so parity shows here as the odd bit alone.
    Case const cases[] = {
        {57600, Serial::ParityNone, Serial::FlowControlNone, B57600},
        {115200, Serial::ParityOdd, Serial::FlowControlXonXoff, B115200},
        {9600, Serial::ParityEven, Serial::FlowControlNone, B9600},
        {460800, Serial::ParityNone, Serial::FlowControlXonXoff, B460800},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.speed);
        PseudoTerminal line;
        // Has to come before Open: on a line that already had the right flags, the checks below
        // would pass without Open doing anything.
        line.SetSettings(CookedLine(line));
        Serial port(line.SlavePath().c_str());
        ASSERT_EQ(port.Open(c.speed, c.parity, c.flow), 0);
        ASSERT_TRUE(port.IsValid());

        termios const s = line.Settings();
        EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
        EXPECT_EQ(s.c_oflag & OPOST, 0u);
        // IXON is left out of this list because the flow control decides it; it is checked
        // together with IXOFF below.
        EXPECT_EQ(s.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL), 0u);
        EXPECT_EQ(s.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(s.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(s.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(s.c_cflag & CLOCAL, 0u);
        // Even parity and no parity look the same here, both with PARODD clear, although the line
        // started with it set.
        EXPECT_EQ((s.c_cflag & PARODD) != 0, c.parity == Serial::ParityOdd);
        bool const xon = c.flow == Serial::FlowControlXonXoff;
        EXPECT_EQ((s.c_iflag & IXON) != 0, xon);
        EXPECT_EQ((s.c_iflag & IXOFF) != 0, xon);
        EXPECT_EQ(s.c_cc[VMIN], 1);
        EXPECT_EQ(s.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetospeed(&s), c.constant);
        EXPECT_EQ(cfgetispeed(&s), c.constant);
        // Reads and writes block once the port is open.
        EXPECT_EQ(fcntl(port.GetDeviceHandle(), F_GETFL) & O_NONBLOCK, 0);
    }
}

// Each row spoils one argument and keeps the others valid, so the error belongs to that argument.
// A refusal must leave no descriptor open and no setting changed.
TEST(SerialTest, OpenRefusesBadArgumentsAndLeavesTheLineAlone)
{
    PseudoTerminal line;
    termios const before = CookedLine(line);
    line.SetSettings(before);
    // The temporary directory object ends with this statement and only the path text is kept; no
    // node was created at it.
    std::string const missing = testsupport::TempDir() / "no-such-node";
    struct Case {
        std::string name;
        int speed;
        int parity;
        int flow;
        int expected;
    };
    Case const cases[] = {
        {"", 57600, 0, 1, EINVAL},
        {line.SlavePath(), 14400, 0, 1, EINVAL},
        {line.SlavePath(), 0, 0, 1, EINVAL},
        {line.SlavePath(), 57600, 3, 1, EINVAL},
        {line.SlavePath(), 57600, -1, 1, EINVAL},
        {line.SlavePath(), 57600, 0, 2, EINVAL},
        {missing, 57600, 0, 1, ENOENT},
    };
    // Taken once the terminal exists, so its own descriptors are part of the baseline and each
    // refused Open has to come back to this number.
    int const descriptors = OpenDescriptorCount();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.speed) + " " + std::to_string(c.parity) + " " +
                     std::to_string(c.flow));
        Serial port(c.name.c_str());
        // The casts let values outside the enumerations, such as parity 3 or flow control 2, reach
        // the checks in Open.
        EXPECT_EQ(
            port.Open(c.speed, static_cast<Serial::parity_e>(c.parity), static_cast<Serial::flowcontrol_e>(c.flow)),
            c.expected);
        EXPECT_FALSE(port.IsValid());
        EXPECT_EQ(port.GetDeviceHandle(), Serial::InvalidHandle);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        ExpectSameLine(line.Settings(), before);
    }
}

TEST(SerialTest, CloseAndReopenPutTheEarlierLineBack)
{
    PseudoTerminal line;
    termios const before = CookedLine(line);
    line.SetSettings(before);
    int const descriptors = OpenDescriptorCount();

    Serial port(line.SlavePath().c_str());
    ASSERT_EQ(port.Open(57600, Serial::ParityNone, Serial::FlowControlNone), 0);
    // Opening again closes the first descriptor and saves the line as it
    // was before the first open, not as the first open left it.
    ASSERT_EQ(port.Open(115200, Serial::ParityOdd, Serial::FlowControlXonXoff), 0);
    // One more than at the start, not two: the second Open must not leave the first descriptor
    // behind.
    EXPECT_EQ(OpenDescriptorCount(), descriptors + 1);
    termios const open = line.Settings();
    EXPECT_EQ(cfgetospeed(&open), speed_t(B115200));

    EXPECT_EQ(port.Close(), 0);
    EXPECT_FALSE(port.IsValid());
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    // Compared with the settings from before the first Open. Had the second Open saved what it
    // found on a line still set up by the first, 57600 would come back here instead of 2400.
    ExpectSameLine(line.Settings(), before);
    // Closing a closed port counts as success, unlike Reset and the setters, which answer EINVAL.
    EXPECT_EQ(port.Close(), 0);

    // The destructor closes the same way.
    {
        Serial scoped(line.SlavePath().c_str());
        ASSERT_EQ(scoped.Open(9600, Serial::ParityNone, Serial::FlowControlNone), 0);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    ExpectSameLine(line.Settings(), before);
}

TEST(SerialTest, ResetPutsTheEarlierLineBackAndKeepsThePortOpen)
{
    PseudoTerminal line;
    termios const before = CookedLine(line);
    line.SetSettings(before);
    Serial port(line.SlavePath().c_str());
    // Nothing has been opened yet, so there are no saved settings to put back.
    EXPECT_EQ(port.Reset(), EINVAL);

    ASSERT_EQ(port.Open(57600, Serial::ParityNone, Serial::FlowControlNone), 0);
    EXPECT_EQ(port.Reset(), 0);
    EXPECT_TRUE(port.IsValid());
    ExpectSameLine(line.Settings(), before);
    // A later change builds on the line as it now is.
    ASSERT_EQ(port.SetSpeed(19200), 0);
    // The expected line is the cooked one with only the speed replaced. If SetSpeed brought back
    // the settings made by Open, the raw flags would return and the comparison would fail.
    termios after = before;
    cfsetispeed(&after, B19200);
    cfsetospeed(&after, B19200);
    ExpectSameLine(line.Settings(), after);
}

TEST(SerialTest, BytesPassThroughTheLineUnchanged)
{
    PseudoTerminal line;
    // Starts cooked, so the bytes can only pass unchanged because of what Open did.
    line.SetSettings(CookedLine(line));
    Serial port(line.SlavePath().c_str());
    ASSERT_EQ(port.Open(57600, Serial::ParityNone, Serial::FlowControlNone), 0);

    // Line ends, flow-control and signal characters, and a byte above 127,
    // which a cooked line would translate, act on or strip.
    Bytes const bytes = {0x0A, 0x0D, 0x11, 0x13, 0x03, 0x1A, 0x7F, 0xFF, 0x00, 0xBB};
    EXPECT_EQ(port.Write(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
    EXPECT_EQ(line.ReadSent(bytes.size()), bytes);
    // Nothing may follow the ten bytes; a line feed expanded to two characters, for instance,
    // would leave one over.
    EXPECT_TRUE(line.Drain().empty());

    ASSERT_TRUE(line.Receive(bytes));
    Bytes received;
    unsigned char chunk[64];
    // One read may return only part of the bytes, so they are gathered until all ten are there.
    // Each wait is limited to two seconds, and a timeout or an empty read ends the test instead of
    // looping on.
    while (received.size() < bytes.size()) {
        ASSERT_EQ(Serial::WaitForInput({port.GetDeviceHandle()}, 2000000), 1);
        int const count = port.Read(chunk, sizeof chunk);
        ASSERT_GT(count, 0);
        received.insert(received.end(), chunk, chunk + count);
    }
    EXPECT_EQ(received, bytes);
}

TEST(SerialTest, FailedReadsAndWritesAreReportedAsFailures)
{
    Serial port;
    unsigned char bytes[] = {1, 2, 3};
    // On a port that is not open, Write returns the negated errno value, whereas Read returns a
    // plain -1.
    EXPECT_EQ(port.Write(bytes, sizeof bytes), -EBADF);
    EXPECT_EQ(port.Read(bytes, sizeof bytes), -1);

    // The far end gone: the line reads as ended, and a write fails rather
    // than passing for a count of bytes.
    auto line = std::make_unique<PseudoTerminal>();
    Serial hungUp(line->SlavePath().c_str());
    // The port has to be open before the terminal is destroyed, as the slave path is of no use
    // afterwards.
    ASSERT_EQ(hungUp.Open(57600, Serial::ParityNone, Serial::FlowControlNone), 0);
    line.reset();
    // A hang-up is not a read error: the result is 0, as at the end of a file.
    EXPECT_EQ(hungUp.Read(bytes, sizeof bytes), 0);
    EXPECT_EQ(hungUp.Write(bytes, sizeof bytes), -EIO);
}

TEST(SerialTest, SettersChangeTheOpenLineOrRefuse)
{
    PseudoTerminal line;
    Serial port(line.SlavePath().c_str());
    // A closed port refuses every change.
    EXPECT_EQ(port.SetRaw(), EINVAL);
    EXPECT_EQ(port.SetLocal(true), EINVAL);
    EXPECT_EQ(port.SetStopBits(), EINVAL);
    EXPECT_EQ(port.SetDataBits(), EINVAL);
    EXPECT_EQ(port.SetParity(Serial::ParityOdd), EINVAL);
    EXPECT_EQ(port.SetFlowControl(Serial::FlowControlNone), EINVAL);
    EXPECT_EQ(port.SetSpeed(9600), EINVAL);

    ASSERT_EQ(port.Open(57600, Serial::ParityNone, Serial::FlowControlNone), 0);
    // One setter call, its expected result, and a condition that the line's settings must meet
    // afterwards. The lambdas capture nothing and so convert to plain function pointers.
    struct Case {
        char const* what;
        int (*change)(Serial&);
        int result;
        bool (*holds)(termios const&);
    };
    // The rows run in order on one open port, and a refusal is checked against the state the row
    // before it left: after 14400 is refused the speed must still be 9600, and after parity 3 is
    // refused the parity must still be odd. Moving a row can break its neighbours.
    Case const cases[] = {
        {"speed 9600", [](Serial& p) { return p.SetSpeed(9600); }, 0,
         [](termios const& s) { return cfgetospeed(&s) == B9600 && cfgetispeed(&s) == B9600; }},
        {"speed 14400 refused", [](Serial& p) { return p.SetSpeed(14400); }, EINVAL,
         [](termios const& s) { return cfgetospeed(&s) == B9600; }},
        {"odd parity", [](Serial& p) { return p.SetParity(Serial::ParityOdd); }, 0,
         [](termios const& s) { return (s.c_cflag & PARODD) != 0; }},
        {"parity 3 refused", [](Serial& p) { return p.SetParity(static_cast<Serial::parity_e>(3)); }, EINVAL,
         [](termios const& s) { return (s.c_cflag & PARODD) != 0; }},
        {"even parity", [](Serial& p) { return p.SetParity(Serial::ParityEven); }, 0,
         [](termios const& s) { return (s.c_cflag & PARODD) == 0; }},
        {"XON/XOFF", [](Serial& p) { return p.SetFlowControl(Serial::FlowControlXonXoff); }, 0,
         [](termios const& s) { return (s.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF); }},
        {"flow control 2 refused", [](Serial& p) { return p.SetFlowControl(static_cast<Serial::flowcontrol_e>(2)); },
         EINVAL, [](termios const& s) { return (s.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF); }},
        {"modem lines heeded", [](Serial& p) { return p.SetLocal(false); }, 0,
         [](termios const& s) { return (s.c_cflag & CLOCAL) == 0; }},
        {"modem lines ignored", [](Serial& p) { return p.SetLocal(true); }, 0,
         [](termios const& s) { return (s.c_cflag & CLOCAL) != 0; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.change(port), c.result);
        EXPECT_TRUE(c.holds(line.Settings()));
    }

    // Raw mode, one stop bit and eight data bits come back on a line that
    // something else has changed since.
    termios changed = line.Settings();
    changed.c_lflag |= ICANON | ECHO;
    changed.c_cflag |= CSTOPB;
    line.SetSettings(changed);
    EXPECT_EQ(port.SetRaw(), 0);
    EXPECT_EQ(port.SetStopBits(), 0);
    EXPECT_EQ(port.SetDataBits(), 0);
    termios const s = line.Settings();
    EXPECT_EQ(s.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(s.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(s.c_cflag & CSIZE, tcflag_t(CS8));
}

TEST(SerialTest, NodeThatIsNotATerminalIsAPlainByteChannel)
{
    testsupport::TempDir dir;
    std::string const path = dir.WriteFile("node", "");
    Serial port(path.c_str());
    ASSERT_EQ(port.Open(57600, Serial::ParityNone, Serial::FlowControlNone), 0);
    // Succeeds although a regular file has no speed, while the parity change and Reset report
    // ENOTTY. Code that relies on the result of SetSpeed cannot tell a terminal from a file by it.
    EXPECT_EQ(port.SetSpeed(9600), 0);
    // There is no line to change.
    EXPECT_EQ(port.SetParity(Serial::ParityOdd), ENOTTY);
    EXPECT_EQ(port.Reset(), ENOTTY);
    unsigned char const bytes[] = {0xBB, 0x0A, 0x00};
    EXPECT_EQ(port.Write(bytes, sizeof bytes), 3);
    EXPECT_EQ(port.Close(), 0);
    // The length is given because the last byte is zero; without it the string would end after two
    // bytes.
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), std::string("\xBB\x0A\x00", 3));
}

TEST(SerialTest, WaitForInputWaitsForTheTimeOutOrAReadyDescriptor)
{
    using Clock = std::chrono::steady_clock;
    // Never shorter than asked, also below a millisecond and between two.
    for (unsigned int microseconds : {1u, 999u, 1500u, 250000u}) {
        SCOPED_TRACE(microseconds);
        Clock::time_point const start = Clock::now();
        // With no descriptors to watch, the call is a plain sleep and reports 0 ready.
        EXPECT_EQ(Serial::WaitForInput({}, microseconds), 0);
        auto const waited = Clock::now() - start;
        // The lower bound is strict, so 1500 microseconds may not be cut to one whole millisecond.
        // The upper bound is loose to allow for a busy machine.
        EXPECT_GE(waited, std::chrono::microseconds(microseconds));
        EXPECT_LT(waited, std::chrono::seconds(2));
    }

    PseudoTerminal line;
    RawLine(line);
    Clock::time_point const start = Clock::now();
    // A descriptor of -1 is passed over, neither failing the call nor counting as ready. The slave
    // has nothing to read yet, so the full 20 milliseconds go by.
    EXPECT_EQ(Serial::WaitForInput({-1, line.Slave()}, 20000), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));

    ASSERT_TRUE(line.Receive({0x42}));
    // The result is the number of ready descriptors: the slave has the byte, -1 is skipped, and
    // the master has nothing to read because the raw line does not echo.
    EXPECT_EQ(Serial::WaitForInput({-1, line.Slave(), line.Master()}, 2000000), 1);
}

TEST(SerialTest, WaitForInputTakesDescriptorsBeyondTheSelectLimit)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit const before = limit;
    // Above 1024, the usual size of the descriptor set that select can take.
    constexpr int high = 1500;
    // The limit is one more than the highest number allowed, so descriptor 1500 needs at least
    // 1501; hence the comparison includes equality.
    if (limit.rlim_cur <= high) {
        if (limit.rlim_max <= high)
            GTEST_SKIP() << "the descriptor limit is below " << high;
        // A process may raise its soft limit up to the hard one without privileges.
        limit.rlim_cur = limit.rlim_max;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    PseudoTerminal line;
    RawLine(line);
    // Gives the slave a second, high number. Both numbers refer to the same line, so a byte sent
    // to the line makes this one readable too.
    ASSERT_EQ(dup2(line.Slave(), high), high);
    EXPECT_EQ(Serial::WaitForInput({high}, 10000), 0);
    ASSERT_TRUE(line.Receive({0x42}));
    EXPECT_EQ(Serial::WaitForInput({high}, 2000000), 1);
    close(high);
    // The limit belongs to the whole process, so it is put back for the tests that run after this
    // one.
    setrlimit(RLIMIT_NOFILE, &before);
}

TEST(SerialTest, DebugLinesNameWhatTheLineWasGiven)
{
    // Recorder and mask come first, so that every message from the calls below is caught. The
    // texts are compared as one ordered list, and moving or adding a call changes it.
    testsupport::ScopedLogRecorder recorder;
    testsupport::ScopedLogMask debug(Hardware::SerialLogContext().GetFullName(), Os::Log::All);
    PseudoTerminal line;
    Serial port(line.SlavePath().c_str());
    // A port without a name is refused with one message, and so is the bad speed that follows. The
    // successful Open after them logs three: speed, parity and flow control.
    Serial().Open(57600, Serial::ParityNone, Serial::FlowControlNone);
    port.Open(14400, Serial::ParityNone, Serial::FlowControlNone);
    port.Open(57600, Serial::ParityEven, Serial::FlowControlXonXoff);
    port.SetFlowControl(static_cast<Serial::flowcontrol_e>(2));
    port.SetParity(static_cast<Serial::parity_e>(7));
    port.SetSpeed(115200);
    Serial missing("/nonexistent/ttyS0");
    missing.Open(9600, Serial::ParityOdd, Serial::FlowControlNone);
    unsigned char byte = 0;
    missing.Write(&byte, 1);

    // The number after "Baud found" is the speed_t constant and not the speed itself: 4097 is
    // B57600 and 4098 is B115200. Parity and flow control appear as their enumeration values.
    std::vector<std::string> const expected = {
        "Device name cannot be empty",
        "Invalid baud rate 14400",
        "Baud found, baudparam 4097",
        "Parity set to even 1",
        "Flow control set to XonXoff 0",
        "Invalid flow control 2",
        "Invalid parity 7",
        "Baud found, baud 4098",
        "Failed to open device /nonexistent/ttyS0, baud 9600, parity 2, flow control 1, error: " +
            std::string(std::strerror(ENOENT)),
        "Failed to write to /nonexistent/ttyS0 error " + std::string(std::strerror(EBADF)),
    };
    EXPECT_EQ(recorder->Texts(), expected);
    for (testsupport::LogRecord const& record : recorder->Records()) {
        EXPECT_EQ(record.context, "Serial");
        EXPECT_EQ(record.severity, Os::Log::Debug);
    }
}

} // namespace
