#pragma once

#include "messaging/gutdeviceid.h"
#include "net/tcpstream.h"
#include "os/oslog.h"

namespace ZubNet {

class Framework;

// "ZubNet.TcpStream".
Os::Log::Context const& TcpStreamLogContext();

// A LAN message stream over TCP: each message goes out and comes in behind
// a 32-bit big-endian length that counts the bytes after it.
class TcpStream : public Net::TcpStream {
public:
    // On the framework of the process.
    TcpStream();
    explicit TcpStream(Framework const& framework);
    ~TcpStream() override = default;

    // Empties the output and writes the length's place.
    void BeginMessage() override;
    // Fills in the length once anything follows it.
    void EndMessage() override;
    // One length-prefixed message into the input; the argument is not used.
    // A length of 0, or more than the input can hold, fails the stream
    // before anything is read.
    bool Receive(unsigned int n) override;
    using Net::TcpStream::Receive;

    // The node last addressed; invalid until one is.
    Gut::Guid const& GetGuid() const { return m_guid; }
    bool IsCloseOnReceiveTimeout() const { return m_closeOnReceiveTimeout; }
    // A stream waiting for an answer closes on a time-out, so that a late
    // answer is never taken for the next one; a receiver waits on instead.
    void SetCloseOnReceiveTimeout(bool close) { m_closeOnReceiveTimeout = close; }
    Framework const& GetFramework() const { return m_framework; }

private:
    Framework const& m_framework;
    Gut::Guid m_guid;
    bool m_closeOnReceiveTimeout = true;
};

} // namespace ZubNet
