#pragma once

// Header-only: Wireshark's CITP dissector, where the installed tshark has
// one, reading captures that the tests write.

#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/UdpCapture.h"

#include <QByteArray>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace testsupport::citp {

inline constexpr char const* tshark = "/usr/bin/tshark";

// Empty when tshark can read CITP here, else why not, to skip with.
inline std::string TsharkMissing()
{
    if (::access(tshark, X_OK) != 0)
        return "needs Debian's tshark (scripts/install-deps installs it)";
    std::string listing;
    if (RunPeerProgram(tshark, {"-G", "protocols"}, listing) == 0) {
        std::istringstream lines(listing);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string name, shortName, filter;
            if (std::getline(fields, name, '\t') && std::getline(fields, shortName, '\t') &&
                std::getline(fields, filter, '\t') && filter == "citp")
                return {};
        }
    }
    return "this tshark has no CITP dissector (tshark -G protocols lists no \"citp\")";
}

// One message as a datagram between the fixture network's two ends on the
// CITP port.
inline CapturedDatagram CitpDatagram(QByteArray const& bytes)
{
    CapturedDatagram datagram;
    datagram.bytes.assign(bytes.begin(), bytes.end());
    datagram.fromIp = 0x0A3C0001;
    datagram.fromPort = 4809;
    datagram.toIp = 0x0A3C0002;
    datagram.toPort = 4809;
    return datagram;
}

// The frame numbers tshark shows for a display filter, -1 when it fails.
inline int CitpFrames(std::string const& pcap, std::string const& filter)
{
    std::string output;
    int const status = RunPeerProgram(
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

} // namespace testsupport::citp
