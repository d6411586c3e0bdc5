#include "playback/merrow/dmx/dmx_buffer.h"

#include <stdexcept>

namespace pb::Dmx {

Channel& Buffer::GetChannel(std::uint32_t index)
{
    if (index >= ChannelCount)
        throw std::out_of_range("array<>: index out of range");
    Changed();
    return m_channels[index];
}

void Buffer::Snapshot(Universe& out) const
{
    for (std::uint32_t i = 0; i < ChannelCount; ++i) {
        PrefetchAhead(i);
        Channel const& from = m_channels[i];
        Channel& to = out.m_channels[i];
        to = from;
        to.SetEngineValue(nullptr);
        to.SetSlot(0, from.GetSlot(0));
    }
    out.m_active = m_active;
}

void SentState::Take(Buffer const& buffer)
{
    if (!m_taken || buffer.Revision() != m_revision) {
        buffer.Snapshot(m_universe);
        m_taken = true;
        m_revision = buffer.Revision();
        m_followed = 0;
        for (std::uint32_t i = 0; i < Universe::ChannelCount; ++i)
            if (std::uint8_t const* const byte = buffer.m_channels[i].EngineValue()) {
                m_channels[m_followed] = static_cast<std::uint16_t>(i);
                m_levels[m_followed] = *byte;
                m_bytes[m_followed++] = byte;
            }
        return;
    }
    // Compared in the compact copy: the universe's lines are touched only
    // where a level moved. The bytes lie in the devices' patches all over
    // memory: each is asked for a few ahead.
    constexpr std::uint32_t Ahead = 16;
    for (std::uint32_t k = 0; k < m_followed; ++k) {
        if (k + Ahead < m_followed)
            __builtin_prefetch(m_bytes[k + Ahead]);
        std::uint8_t const level = *m_bytes[k];
        if (level != m_levels[k]) {
            m_levels[k] = level;
            m_universe.m_channels[m_channels[k]].SetSlot(0, level);
        }
    }
    m_universe.m_active = buffer.UsedLength();
}

} // namespace pb::Dmx
