#include "hardware/hardware/flatpanel_controller/serial_buffer.h"

#include "hardware/hardware/flatpanel_controller/linux/serial.h"
#include "testsupport/hardware/PseudoTerminal.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Hardware::Serial;
using Hardware::SerialBuffer;
using testsupport::PseudoTerminal;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

class SerialBufferTest : public ::testing::Test {
protected:
    SerialBufferTest() : m_line(std::make_unique<PseudoTerminal>()), m_port(m_line->SlavePath().c_str())
    {
        EXPECT_EQ(m_port.Open(115200, Serial::ParityNone, Serial::FlowControlNone), 0);
    }

    // Reads until a byte comes, for at most two seconds: a refill waits only
    // the block duration, which a loaded machine may need more than once.
    static int NextByte(SerialBuffer& buffer)
    {
        int byte = -1;
        for (auto const end = Clock::now() + std::chrono::seconds(2); byte == -1 && Clock::now() < end;)
            byte = buffer.Read();
        return byte;
    }

    std::unique_ptr<PseudoTerminal> m_line;
    Serial m_port;
};

TEST_F(SerialBufferTest, HandsOutBytesOneByOneAndRefills)
{
    SerialBuffer buffer(m_port, 16);
    buffer.Trace(0);
    buffer.BlockDuration(20000);
    ASSERT_TRUE(m_line->Receive({0x00, 0x7F, 0xFF}));
    EXPECT_EQ(NextByte(buffer), 0x00);
    EXPECT_EQ(buffer.Read(), 0x7F);
    EXPECT_EQ(buffer.Read(), 0xFF);

    // Dry: the refill gives up after the block duration, and the next call tries again.
    auto const start = Clock::now();
    EXPECT_EQ(buffer.Read(), -1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
    ASSERT_TRUE(m_line->Receive({0x42}));
    EXPECT_EQ(NextByte(buffer), 0x42);
}

TEST_F(SerialBufferTest, SmallBufferRefillsUntilEveryByteIsOut)
{
    SerialBuffer buffer(m_port, 2);
    buffer.Trace(1);
    buffer.BlockDuration(10000);
    Bytes const sent = {1, 2, 3, 4, 5};
    ASSERT_TRUE(m_line->Receive(sent));
    Bytes received;
    for (std::size_t i = 0; i < sent.size(); ++i)
        received.push_back(static_cast<unsigned char>(NextByte(buffer)));
    EXPECT_EQ(received, sent);
    EXPECT_EQ(buffer.Read(), -1);
}

TEST_F(SerialBufferTest, FailedPortReadIsReportedAndLosesNothing)
{
    SerialBuffer buffer(m_port, 16);
    buffer.BlockDuration(10000);
    ASSERT_TRUE(m_line->Receive({7, 8}));
    EXPECT_EQ(NextByte(buffer), 7);

    // A line that reads as ready and then fails: the master of a pair whose
    // slave has gone, put in place of the port's descriptor.
    int const broken = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(broken, 0);
    ASSERT_EQ(grantpt(broken), 0);
    ASSERT_EQ(unlockpt(broken), 0);
    close(open(ptsname(broken), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(dup2(broken, m_port.GetDeviceHandle()), m_port.GetDeviceHandle());
    close(broken);

    // The byte already held still comes, then the failure, every time.
    EXPECT_EQ(buffer.Read(), 8);
    EXPECT_EQ(buffer.Read(), -2);
    EXPECT_EQ(buffer.Read(), -2);
}

TEST_F(SerialBufferTest, WritesThroughThePortAndPassesItsResult)
{
    SerialBuffer buffer(m_port, 4);
    unsigned char const bytes[] = {0xBB, 0x00, 0x0A};
    EXPECT_EQ(buffer.Write(bytes, sizeof bytes), 3);
    EXPECT_EQ(m_line->ReadSent(3), Bytes(bytes, bytes + 3));

    Serial closed;
    SerialBuffer idle(closed, 4);
    EXPECT_EQ(idle.Write(bytes, sizeof bytes), -EBADF);
    // A closed port has nothing to wait for; a negative duration does not wait.
    idle.BlockDuration(-1);
    auto const start = Clock::now();
    EXPECT_EQ(idle.Read(), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST_F(SerialBufferTest, TraceLogsEveryByteOnlyWhileOn)
{
    testsupport::ScopedLogRecorder recorder;
    testsupport::ScopedLogMask debug(Hardware::SerialLogContext().GetFullName(), Os::Log::All);
    SerialBuffer buffer(m_port, 8);
    buffer.BlockDuration(10000);
    unsigned char const bytes[] = {0xBB, 0x05};
    buffer.Write(bytes, sizeof bytes);
    ASSERT_TRUE(m_line->Receive({66}));
    EXPECT_EQ(NextByte(buffer), 66);
    EXPECT_EQ(recorder->Texts(), (std::vector<std::string>{"wrote (1/2) 187", "wrote (2/2) 5", "read 66 (66)"}));

    recorder->Clear();
    buffer.Trace(0);
    buffer.Write(bytes, sizeof bytes);
    ASSERT_TRUE(m_line->Receive({67}));
    EXPECT_EQ(NextByte(buffer), 67);
    EXPECT_TRUE(recorder->Texts().empty());
}

} // namespace
