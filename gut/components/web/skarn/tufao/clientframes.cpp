/*
 * Steps through web-socket frame heads with the position held in m_part and m_left, so a head may
 * be split between calls at any byte. Begin opens a payload, and SkipPayload counts it down, for
 * Take or for the caller, until the next frame starts.
 */
#include "web/skarn/tufao/clientframes.h"

#include <algorithm>

namespace Tufao {

bool ClientFrames::Take(char const* data, std::size_t size)
{
    for (std::size_t at = 0; at < size && !m_unmasked;) {
        auto const byte = static_cast<std::uint8_t>(data[at]);
        switch (m_part) {
        case Part::First:
            m_part = Part::Length;
            ++at;
            break;
        case Part::Length: {
            ++at;
            // The top bit tells whether the frame is masked. Nothing resets m_unmasked, so later
            // calls return false without reading.
            if (!(byte & 0x80)) {
                m_unmasked = true;
                break;
            }
            std::uint8_t const length = byte & 0x7F;
            m_length = 0;
            if (length >= 126) {
                m_part = Part::Extended;
                m_left = length == 126 ? 2 : 8;
            } else {
                m_length = length;
                m_part = Part::Mask;
                m_left = 4;
            }
            break;
        }
        case Part::Extended:
            // The length comes highest byte first: 0x01 then 0x00 gives 256.
            m_length = m_length << 8 | byte;
            ++at;
            if (--m_left == 0) {
                m_part = Part::Mask;
                m_left = 4;
            }
            break;
        case Part::Mask:
            ++at;
            if (--m_left == 0)
                Begin(m_length);
            break;
        case Part::Payload: {
            std::uint64_t const skipped = std::min<std::uint64_t>(m_left, size - at);
            at += static_cast<std::size_t>(skipped);
            SkipPayload(skipped);
            break;
        }
        }
    }
    return !m_unmasked;
}

void ClientFrames::SkipPayload(std::uint64_t size)
{
    if (m_part != Part::Payload)
        return;
    // Clamped, since skipping more than is left would wrap the unsigned count.
    m_left -= std::min(size, m_left);
    if (m_left == 0)
        m_part = Part::First;
}

void ClientFrames::Begin(std::uint64_t payload)
{
    m_part = payload ? Part::Payload : Part::First;
    m_left = payload;
}

} // namespace Tufao
