#pragma once

#include "net/udpstream.h"

namespace ZubNet {

class Framework;

// A LAN message stream over UDP: one datagram is one message.
class UdpStream : public Net::UdpStream {
public:
    // On the framework of the process.
    UdpStream();
    explicit UdpStream(Framework const& framework) : m_framework(framework) {}

    Framework const& GetFramework() const { return m_framework; }

private:
    Framework const& m_framework;
};

} // namespace ZubNet
