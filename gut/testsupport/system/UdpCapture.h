#pragma once

// Header-only: datagrams as a capture file that protocol analysers read.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A UDP datagram with its two ends (addresses and ports in host order).
struct CapturedDatagram {
    std::vector<std::uint8_t> bytes;
    std::uint32_t fromIp = 0;
    std::uint16_t fromPort = 0;
    std::uint32_t toIp = 0;
    std::uint16_t toPort = 0;
};

// A classic pcap file of raw IPv4 packets, one datagram a second.
inline std::string UdpCapture(std::vector<CapturedDatagram> const& datagrams)
{
    std::vector<std::uint8_t> file;
    auto u16 = [&](std::uint32_t v) { file.push_back(std::uint8_t(v >> 8)), file.push_back(std::uint8_t(v)); };
    auto u32 = [&](std::uint32_t v) { u16(v >> 16), u16(v); };
    u32(0xA1B2C3D4);
    u16(2), u16(4);
    u32(0), u32(0), u32(65535);
    u32(101); // raw IPv4
    std::uint32_t second = 1;
    for (CapturedDatagram const& d : datagrams) {
        std::uint32_t const length = 28 + static_cast<std::uint32_t>(d.bytes.size());
        u32(second++), u32(0), u32(length), u32(length);
        std::size_t const ip = file.size();
        u16(0x4500), u16(length), u16(0), u16(0x4000), u16(0x4011), u16(0);
        u32(d.fromIp), u32(d.toIp);
        std::uint32_t sum = 0;
        for (std::size_t i = ip; i < ip + 20; i += 2)
            sum += (std::uint32_t(file[i]) << 8) | file[i + 1];
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        file[ip + 10] = std::uint8_t(~sum >> 8);
        file[ip + 11] = std::uint8_t(~sum);
        u16(d.fromPort), u16(d.toPort), u16(8 + std::uint32_t(d.bytes.size())), u16(0);
        file.insert(file.end(), d.bytes.begin(), d.bytes.end());
    }
    return std::string(file.begin(), file.end());
}

} // namespace testsupport
