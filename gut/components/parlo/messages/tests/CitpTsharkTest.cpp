// Our encodings against Wireshark's CITP dissector, where the installed
// tshark has one: each message the console writes goes into a capture on the
// CITP port, and tshark must find every one CITP and none malformed.

#include "parlo/messages/citp_fptc.h"
#include "parlo/messages/citp_msex_cinf.h"
#include "parlo/messages/citp_msex_requests.h"
#include "parlo/messages/citp_peer.h"

#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/UdpCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace CITP;

constexpr char const* tshark = "/usr/bin/tshark";
constexpr std::uint16_t citp_port = 4809;

// Whether tshark lists a protocol whose filter name is "citp".
bool HasCitpDissector()
{
    std::string listing;
    if (testsupport::RunPeerProgram(tshark, {"-G", "protocols"}, listing) != 0)
        return false;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, shortName, filter;
        if (std::getline(fields, name, '\t') && std::getline(fields, shortName, '\t') &&
            std::getline(fields, filter, '\t') && filter == "citp")
            return true;
    }
    return false;
}

template <typename Message>
testsupport::CapturedDatagram Datagram(Message const& message)
{
    QByteArray bytes;
    bytes >> message;
    testsupport::CapturedDatagram datagram;
    datagram.bytes.assign(bytes.begin(), bytes.end());
    datagram.fromIp = 0x0A3C0001;
    datagram.fromPort = citp_port;
    datagram.toIp = 0x0A3C0002;
    datagram.toPort = citp_port;
    return datagram;
}

// The frame numbers tshark shows for a display filter.
int Frames(std::string const& pcap, std::string const& filter)
{
    std::string output;
    int const status = testsupport::RunPeerProgram(
        tshark, {"-r", pcap, "-d", "udp.port==4809,citp", "-T", "fields", "-e", "frame.number", "-Y", filter}, output);
    if (status != 0)
        return -1;
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        count += !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
    return count;
}

TEST(CitpTsharkTest, TheDissectorFindsOurMessagesWhole)
{
    if (::access(tshark, X_OK) != 0)
        GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    if (!HasCitpDissector())
        GTEST_SKIP() << "this tshark has no CITP dissector (tshark -G protocols lists no \"citp\")";
    std::vector<unsigned short> const fixtures{1, 258};
    std::vector<testsupport::CapturedDatagram> const datagrams{
        Datagram(
            Msg_PEER_PLOC(QStringLiteral("LightingConsole"), QStringLiteral("Zub 4"), QStringLiteral("Running"), 0)),
        Datagram(Msg_PEER_PNAM(QStringLiteral("ZubCitpLayer"))),
        Datagram(Msg_FPTC_SPTC(nullptr)),
        Datagram(Msg_FPTC_SPTC(&fixtures)),
        Datagram(Msg_MSEX_CInf(2)),
        Datagram(Msg_MSEX_GELI(2, 1, QStringLiteral("0,0,0,0"), {})),
        Datagram(Msg_MSEX_GELI(0, 1, QStringLiteral("0"), {3, 7})),
        Datagram(Msg_MSEX_GEIN(2, 2, QStringLiteral("1,0,2,0"), {4, 5})),
        Datagram(Msg_MSEX_GEIN(1, 1, QStringLiteral("1,0,0,0"), {})),
        Datagram(Msg_MSEX_GELT(2, 1, {QStringLiteral("1,0,0,0")}, 180, 320, QStringLiteral("png"))),
        Datagram(Msg_MSEX_GETH(1, 1, QStringLiteral("5,0,0,0"), 48, 64, QStringLiteral("jpeg"), {1})),
    };
    testsupport::TempDir const dir;
    std::string const pcap = dir.WriteFile("citp.pcap", testsupport::UdpCapture(datagrams));
    EXPECT_EQ(Frames(pcap, "citp"), static_cast<int>(datagrams.size()));
    EXPECT_EQ(Frames(pcap, "_ws.malformed || _ws.expert.severity >= \"warning\""), 0);
}

} // namespace
