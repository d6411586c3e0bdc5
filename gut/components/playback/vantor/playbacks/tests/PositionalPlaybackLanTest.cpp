// A positional playback's play messages as they leave the console: one
// 0xA00C datagram each to the play group at the session's multicast base
// plus 12, in a network namespace of the test's own, where an engine's
// socket reads their commands and sequence numbers and tshark sees their
// addresses on the wire.

#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "system/net/address.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/playback/control/PlayMessageBytes.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/TempDir.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The group is worked out from the port at compile time, so the receiving socket, the capture
// filter and the expected fields below all rest on one pair of constants.
constexpr std::uint16_t SessionPort = testsupport::ConsoleCloud::CloudPort;
constexpr Net::HostIp PlayGroup = ZubNet::Framework::MulticastBase(SessionPort) + PlayMessage::GroupOffset;

// Takes the address in host order and prints the highest byte first: 0xEF00000C gives 239.0.0.12.
// The same text serves as tshark's capture filter and as the expected ip.dst field.
std::string Dotted(Net::HostIp ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

class PositionalPlaybackLanTest : public ::testing::Test {
protected:
    // A host that cannot run here skips the test; one that fails to start fails it. In both cases
    // gtest leaves the test body out, so the bodies use m_playback without checking it.
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        m_playback = m_host.NewPlayback(21);
        ASSERT_TRUE(m_playback.IsValid());
        // The messages leave as they do in a program.
        pb::CPlayback::SetPlayMessageTx(nullptr);
    }

    // A wheel step, a release and a manual step: the cue family stamped 100
    // apart, the manual one on the fader sequence.
    void SendThree()
    {
        // 65536 + 163 = 65699, which snaps up to 401 quarters of a percent, the 65700 the engine
        // is expected to read.
        pb::DeltaControlData step(Lumadex::PlayBackControl_WHEEL1, 163);
        m_playback->HandleRateDelta(step);
        m_playback->Release(0, false, 3);
        m_playback->IncrementManual(true, 0x4000, true);
    }

    // The host is declared before the handle, so the handle is destroyed first, while its host
    // still exists.
    testsupport::ControlPlaybackHost m_host;
    cloud::HObject<testsupport::HostPlayback> m_playback;
};

TEST_F(PositionalPlaybackLanTest, AnEngineHearsTheCommandsAndSequenceNumbers)
{
    // The socket has to join the group before anything is sent, since multicast keeps nothing for
    // a receiver that joins late.
    testsupport::GroupSocket engine(PlayGroup, SessionPort);
    // Read before sending, because the manual step moves the fader sequence on; the expectations
    // below count from this value.
    std::uint32_t const fader = static_cast<std::uint32_t>(m_playback->FaderSequence());
    SendThree();
    std::vector<Bytes> const datagrams = engine.Take(PlayMessage::MessageType, 3, 2000);
    // Fatal on purpose: the fixed indexes 0 to 2 below need three messages.
    ASSERT_EQ(datagrams.size(), 3u);
    std::vector<std::unique_ptr<PlayMessage>> messages;
    for (Bytes const& datagram : datagrams) {
        messages.push_back(testsupport::DecodePlayMessage(datagram));
        ASSERT_NE(messages.back(), nullptr);
        EXPECT_EQ(messages.back()->playsetId, m_playback->guid);
    }
    // The cast gives null unless the decoder built a rate message, so it checks the decoded type
    // before the fields are read. The other two messages are checked the same way.
    auto const* const rate = dynamic_cast<Rate_PlayMessage const*>(messages[0].get());
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->command, 8u);
    EXPECT_EQ(rate->newRate, 65700);
    EXPECT_EQ(rate->newRateMod, 0);
    EXPECT_EQ(rate->newScale, 1.0f);
    EXPECT_EQ(rate->id, 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(rate->sequence_number), 100u);
    auto const* const release = dynamic_cast<Timed_PlayMessage const*>(messages[1].get());
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->command, 7u);
    // Release flags 3 leave as timed flags 4: bit 1 keeps the 2 out and bit 2 puts the 4 in.
    EXPECT_EQ(release->flags, 4u);
    EXPECT_EQ(static_cast<std::uint32_t>(release->sequence_number), 200u);
    auto const* const manual = dynamic_cast<Manual_PlayMessage const*>(messages[2].get());
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->command, 10u);
    EXPECT_EQ(manual->manual_delta, 0x4000);
    EXPECT_TRUE(manual->isIPCB);
    EXPECT_TRUE(manual->bPeristPartTimer);
    // The manual step counts on the fader sequence by 1, so it carries fader + 1 and not 300, the
    // number a third cue message would have had.
    EXPECT_EQ(static_cast<std::uint32_t>(manual->sequence_number), fader + 1);

    // This console's own copy hears them too and takes none as newer.
    for (auto const& message : messages)
        m_playback->ProcessPlayMsg(*message);
    // The cue messages carry 100 and 200 and the sequence already stands at 200, so neither is
    // newer; the manual message equals the fader sequence in the same way.
    EXPECT_EQ(static_cast<std::uint32_t>(m_playback->CueSequence()), 200u);
    EXPECT_EQ(static_cast<std::uint32_t>(m_playback->FaderSequence()), fader + 1);
}

// tshark knows no dissector for the payload; its IP and UDP fields show
// the group and the session port.
TEST_F(PositionalPlaybackLanTest, TsharkSeesTheDatagramsGoToTheGroup)
{
    constexpr char const* Tshark = "/usr/bin/tshark";
    if (::access(Tshark, X_OK) != 0)
        GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    testsupport::TempDir dir;
    std::string const errors = dir / "tshark.err";
    // With -l tshark flushes after each packet, so lines can be polled while it runs. The order of
    // the -e options is the order in which the fields are parsed below.
    testsupport::ChildProgram tshark(Tshark,
                                     {{"-l", "-i", "lo", "-f", "udp and dst host " + Dotted(PlayGroup), "-T", "fields",
                                       "-E", "separator=/t", "-e", "ip.dst", "-e", "udp.dstport", "-e", "udp.length"},
                                      {},
                                      errors});
    // tshark reports on its error stream when the capture is open. Datagrams sent before that
    // would not be captured, so the file is read again until the words appear.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return testsupport::TempDir::ReadFile(errors).find("Capture started") != std::string::npos; }, 20000, 20))
        << testsupport::TempDir::ReadFile(errors);
    testsupport::GroupSocket engine(PlayGroup, SessionPort);
    SendThree();
    std::vector<Bytes> const datagrams = engine.Take(PlayMessage::MessageType, 3, 2000);
    ASSERT_EQ(datagrams.size(), 3u);
    // Printing trails the traffic, so the three lines are awaited before the interrupt ends the
    // capture.
    EXPECT_TRUE(testsupport::Eventually([&] { return tshark.Lines().size() >= 3; }, 30000, 20))
        << testsupport::TempDir::ReadFile(errors);
    ASSERT_TRUE(tshark.Signal(SIGINT));
    EXPECT_EQ(tshark.AwaitExit(20s), 0) << testsupport::TempDir::ReadFile(errors);
    // Taken after the exit, when no more output can come, so the exact count also catches a fourth
    // datagram to the group.
    std::vector<testsupport::ChildProgram::Line> const lines = tshark.Lines();
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].text);
        std::istringstream fields(lines[i].text);
        std::string ip, port, length;
        // The reads run left to right and stop at the first failure: two fields up to a tab, then
        // the rest of the line. A line with a field too few fails here.
        ASSERT_TRUE(std::getline(fields, ip, '\t') && std::getline(fields, port, '\t') && std::getline(fields, length));
        EXPECT_EQ(ip, Dotted(PlayGroup));
        EXPECT_EQ(port, std::to_string(SessionPort));
        // The UDP length counts its own 8-byte header, so a payload of 60 bytes shows as 68.
        // Pairing by index relies on socket and capture both listing the datagrams in sending
        // order.
        EXPECT_EQ(length, std::to_string(datagrams[i].size() + 8));
    }
}

} // namespace
