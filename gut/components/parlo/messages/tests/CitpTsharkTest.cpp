// Our encodings against Wireshark's CITP dissector, where the installed
// tshark has one: each message the console writes goes into a capture on the
// CITP port, and tshark must find every one CITP and none malformed.

#include "parlo/messages/citp_fptc.h"
#include "parlo/messages/citp_msex_cinf.h"
#include "parlo/messages/citp_msex_requests.h"
#include "parlo/messages/citp_peer.h"

#include "testsupport/parlo/CitpTshark.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace CITP;

using testsupport::citp::CitpFrames;

// Writes a message as it goes on the wire and wraps the bytes as one datagram. One call gives one
// datagram, which the frame count below relies on.
template <typename Message>
testsupport::CapturedDatagram Datagram(Message const& message)
{
    QByteArray bytes;
    bytes >> message;
    return testsupport::citp::CitpDatagram(bytes);
}

TEST(CitpTsharkTest, TheDissectorFindsOurMessagesWhole)
{
    // Empty when tshark can be used, otherwise the reason given for the skip.
    std::string const missing = testsupport::citp::TsharkMissing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    // 258 is 0x0102, so one fixture number has both of its bytes set. The list is named because
    // the message is given a pointer to it.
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
    // Needed beside the next check: a run that found no frames at all would also count zero bad
    // ones.
    EXPECT_EQ(CitpFrames(pcap, "citp"), static_cast<int>(datagrams.size()));
    // Expert warnings count too, since a frame can be dissected to its end and still be doubted.
    EXPECT_EQ(CitpFrames(pcap, "_ws.malformed || _ws.expert.severity >= \"warning\""), 0);
}

} // namespace
