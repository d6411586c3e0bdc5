#pragma once

#include "system/net/sginput.h"
#include "system/net/sgoutput.h"
#include "system/net/stream.h"

namespace Net {

// A message stream over TCP: an outgoing message of any length up to the
// buffer capacity leaves in one vectored send; an incoming one arrives as an
// exact number of bytes. Framing is the caller's.
class TcpStream : public Stream {
public:
    TcpStream() = default;
    // When the socket is valid, the address becomes the socket's own.
    explicit TcpStream(Socket const& socket);
    // Copies the stream settings; both buffers start empty.
    TcpStream(TcpStream const& other) : Stream(other) {}
    TcpStream& operator=(TcpStream const& other);

    // The address becomes the socket's peer, or invalid for a socket not open.
    void SetSocket(Socket const& socket) override;

    void write(void const* src, unsigned int len) override;
    std::int32_t osize() const override { return static_cast<std::int32_t>(m_output.GetSize()); }
    std::int32_t ocapacity() const override { return static_cast<std::int32_t>(SgOutput::GetCapacity()); }
    void opeek(unsigned int pos, void* dst, unsigned int len) override { m_output.Peek(pos, dst, len); }
    // False when nothing was written because the bytes are not all there.
    bool replace(unsigned int pos, void const* src, unsigned int len) override;
    bool oresize(unsigned int pos, int delta) override { return m_output.ResizeAt(pos, delta); }
    void oflush() override;
    bool Send() override;

    using Stream::Receive;
    bool Receive(unsigned int n) override;
    void read(void* dst, unsigned int len) override;
    std::int32_t isize() const override { return static_cast<std::int32_t>(m_input.GetSize()); }
    void ipeek(unsigned int pos, void* dst, unsigned int len) override;
    bool iforward(unsigned int n) override;
    void iflush() override;

    std::uint8_t const& At(unsigned int i) const override { return m_output.GetChar(i); }
    std::uint8_t& At(unsigned int i) override { return m_output.GetChar(i); }

protected:
    SgOutput m_output;
    SgInput m_input;
};

} // namespace Net
