#pragma once

#include "cloud/protocol/cloud_packet.h"

#include "system/qorlib/stream.h"

#include <cstdint>
#include <span>

namespace cloud {

// The bytes of one multicast datagram as its records are written, held in
// the stream itself, so that a batch reuses one from packet to packet; records
// go in through the stream's window without a virtual call. A write that does
// not fit is dropped and ends the stream, as a UDP stream's is; what is
// written goes out as it stands.
class Datagram final : public qor::ostream {
public:
    static constexpr std::uint32_t Capacity = packet::MaxUdpPayloadSize;

    Datagram();
    Datagram(Datagram const&) = delete;
    Datagram& operator=(Datagram const&) = delete;
    ~Datagram() override = default;

    bool ogood() const override { return m_state == 0; }
    bool oeof() const override { return (m_state & End) != 0; }
    bool ofail() const override { return (m_state & Fail) != 0; }
    bool obad() const override { return false; }
    void setofail(wchar_t const*) override { m_state |= Fail; }
    std::int32_t osize() const override { return static_cast<std::int32_t>(m_window.m_size); }
    std::int32_t ocapacity() const override { return Capacity; }
    void opeek(unsigned int pos, void* dst, unsigned int len) override;
    void write(void const* src, unsigned int len) override;
    // False, with nothing written, when the bytes are not all there.
    bool replace(unsigned int pos, void const* src, unsigned int len) override;
    // Empties it, and its state is good again.
    void oflush() override;
    void BeginMessage() override { oflush(); }

    std::span<std::uint8_t const> Bytes() const { return {m_bytes, m_window.m_size}; }

private:
    enum State : std::uint32_t {
        End = 1,
        Fail = 2
    };

    qor::byte_window m_window;
    std::uint32_t m_state = 0;
    std::uint8_t m_bytes[Capacity];
};

} // namespace cloud
