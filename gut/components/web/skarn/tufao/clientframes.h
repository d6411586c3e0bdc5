#pragma once

#include <cstddef>
#include <cstdint>

namespace Tufao {

// Follows the frame heads of a client's web-socket stream, byte by byte as
// the bytes come, for the one thing the server must refuse before the
// socket's reader acts on a frame: a client frame sent unmasked (a server
// closes the connection with 1002 then). Payloads are skipped unread.
class ClientFrames {
public:
    // The next bytes of the stream: false once a frame came unmasked, and
    // from then on.
    bool Take(char const* data, std::size_t size);
    // Payload bytes still to come of the current frame, which a caller may
    // skip without reading them.
    std::uint64_t PayloadLeft() const { return m_part == Part::Payload ? m_left : 0; }
    void SkipPayload(std::uint64_t size);

private:
    enum class Part : std::uint8_t {
        First,
        Length,
        Extended,
        Mask,
        Payload
    };
    void Begin(std::uint64_t payload);

    Part m_part = Part::First;
    // Bytes left of the extended length, the mask or the payload.
    std::uint64_t m_left = 0;
    std::uint64_t m_length = 0;
    bool m_unmasked = false;
};

} // namespace Tufao
