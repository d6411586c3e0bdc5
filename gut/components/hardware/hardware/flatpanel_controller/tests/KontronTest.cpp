/*
 * Checks the packets Kontron puts on a serial line by reading them back from the far end of a
 * pseudo-terminal. One table runs the different sends over a single open line; further tests cover
 * the default line, a missing line and the debug text. The sends return 0 or an errno value, and a
 * line that could not be opened shows only in that result.
 */
#include "hardware/hardware/flatpanel_controller/kontron.h"

#include "testsupport/hardware/PseudoTerminal.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

using Hardware::Kontron;
using testsupport::PseudoTerminal;
using Bytes = std::vector<unsigned char>;

TEST(KontronTest, SendsEachPacketWholeOnTheLine)
{
    struct Case {
        char const* what;
        std::function<int(Kontron&)> send;
        Bytes packet;
    };
    // The last byte is the sum of the bytes after the leading 0xBB: for level 127, 0x0B + 0x03 +
    // 0x05 + 0x7F = 0x92. With three 0xFF arguments the sum is 0x30B, so 0x0B goes out. The 99
    // given to ReadAdjuster does not appear in its packet.
    Case const cases[] = {
        {"level 127",
         [](Kontron& k) { return k.SetBacklightLevel(127); },
         {0xBB, 0x00, 0x0B, 0x03, 0x05, 0x00, 0x7F, 0x92}},
        {"level 255",
         [](Kontron& k) { return k.SetBacklightLevel(255); },
         {0xBB, 0x00, 0x0B, 0x03, 0x05, 0x00, 0xFF, 0x12}},
        {"level 0",
         [](Kontron& k) { return k.SetBacklightLevel(0); },
         {0xBB, 0x00, 0x0B, 0x03, 0x05, 0x00, 0x00, 0x13}},
        // Only the low byte of a value goes out, and byte 5 stays 0.
        {"adjuster 0x3A7F",
         [](Kontron& k) { return k.SetAdjuster(0, 5, 0x3A7F); },
         {0xBB, 0x00, 0x0B, 0x03, 0x05, 0x00, 0x7F, 0x92}},
        // The checksum keeps the low 8 bits of a sum that overflows.
        {"adjuster sum past 255",
         [](Kontron& k) { return k.SetAdjuster(0xFF, 0xFF, 0xFF); },
         {0xBB, 0xFF, 0x0B, 0x03, 0xFF, 0x00, 0xFF, 0x0B}},
        {"read adjuster",
         [](Kontron& k) { return k.ReadAdjuster(0, 5, 99); },
         {0xBB, 0x00, 0x0A, 0x02, 0x05, 0x00, 0x11}},
        {"call action", [](Kontron& k) { return k.CallAction(0, 1); }, {0xBB, 0x00, 0x16, 0x00, 0x01, 0x17}},
        {"reset", [](Kontron& k) { return k.Reset(0); }, {0xBB, 0x00, 0x00, 0x00, 0x00}},
        {"reset of unit 0x42", [](Kontron& k) { return k.Reset(0x42); }, {0xBB, 0x42, 0x00, 0x00, 0x42}},
    };
    PseudoTerminal line;
    Kontron kontron(line.SlavePath(), Kontron::DefaultSpeed);
    termios const settings = line.Settings();
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B57600));
    // With output processing on, a terminal can turn the 0x0A of the read packet into 0x0D 0x0A.
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.send(kontron), 0);
        // Only the expected size is read, so a surplus byte would spoil the next case or show up
        // in the Drain after the loop.
        EXPECT_EQ(line.ReadSent(c.packet.size()), c.packet);
    }
    EXPECT_TRUE(line.Drain().empty());
    EXPECT_EQ(kontron.GetBacklightLevel(), 0u);
}

TEST(KontronTest, DefaultLineIsTheFirstSerialPortUnderTheRootPrefix)
{
    PseudoTerminal line;
    testsupport::TempDir root;
    ASSERT_EQ(mkdir((root / "dev").c_str(), 0755), 0);
    // The link needs its directory first, and the Kontron needs both the link and the prefix,
    // since it opens its line as it is made.
    ASSERT_EQ(symlink(line.SlavePath().c_str(), (root / "dev/ttyS0").c_str()), 0);
    testsupport::ScopedRootPrefix prefix(root.Path());

    Kontron kontron;
    termios const settings = line.Settings();
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B57600));
    EXPECT_EQ(kontron.SetBacklightLevel(255), 0);
    EXPECT_EQ(line.ReadSent(8), (Bytes{0xBB, 0x00, 0x0B, 0x03, 0x05, 0x00, 0xFF, 0x12}));
}

TEST(KontronTest, MissingLineFailsEverySendWithoutThrowing)
{
    testsupport::TempDir dir;
    Kontron kontron(dir / "ttyS9", Kontron::DefaultSpeed);
    EXPECT_EQ(kontron.SetBacklightLevel(127), EBADF);
    EXPECT_EQ(kontron.Reset(0), EBADF);
    EXPECT_EQ(kontron.CallAction(0, 1), EBADF);
    EXPECT_EQ(kontron.ReadAdjuster(0, 5, 0), EBADF);
    EXPECT_EQ(kontron.GetBacklightLevel(), 0u);
}

TEST(KontronTest, EachPacketIsLoggedAtDebug)
{
    PseudoTerminal line;
    Kontron kontron(line.SlavePath(), Kontron::DefaultSpeed);
    // The context is made by the first packet.
    kontron.Reset(0);
    // Installed after the reset, so the packet of the reset is not among the texts and exactly one
    // line is expected.
    testsupport::ScopedLogRecorder recorder;
    testsupport::ScopedLogMask debug("Kontron", Os::Log::All);
    kontron.SetBacklightLevel(127);
    EXPECT_EQ(recorder->Texts(), (std::vector<std::string>{"Packet BB 00 0B 03 05 00 7F 92 "}));
}

} // namespace
