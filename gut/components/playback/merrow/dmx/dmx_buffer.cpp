#include "playback/merrow/dmx/dmx_buffer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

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

bool LevelReader::Read(Buffer const& buffer, std::span<std::uint8_t> into)
{
    if (!m_listed || buffer.Revision() != m_revision || into.size() != m_length)
        return ReadAll(buffer, into);
    constexpr std::uint32_t Ahead = 64;
    bool differs = false;
    for (std::uint32_t k = 0; k < m_followed; ++k) {
        if (k + Ahead < m_followed)
            __builtin_prefetch(m_bytes[k + Ahead]);
        std::uint8_t const level = *m_bytes[k];
        std::uint8_t& slot = into[m_channels[k]];
        if (slot != level) {
            slot = level;
            differs = true;
        }
    }
    return differs;
}

bool LevelReader::ReadAll(Buffer const& buffer, std::span<std::uint8_t> into)
{
    bool differs = false;
    m_followed = 0;
    for (std::uint32_t i = 0; i < into.size(); ++i) {
        buffer.PrefetchAhead(i);
        Channel const& channel = buffer.m_channels[i];
        std::uint8_t const level = Buffer::OutputLevel(channel);
        if (into[i] != level) {
            into[i] = level;
            differs = true;
        }
        if (channel.m_source == Buffer::Follows && channel.EngineValue()) {
            m_channels[m_followed] = static_cast<std::uint16_t>(i);
            m_bytes[m_followed++] = channel.EngineValue();
        }
    }
    m_listed = true;
    m_revision = buffer.Revision();
    m_length = into.size();
    return differs;
}

void SentState::Stage(Buffer const& buffer)
{
    m_staged = m_taken && buffer.Revision() == m_revision;
    if (!m_staged)
        return;
    for (std::uint32_t k = 0; k < m_followed; ++k)
        m_stagedLevels[k] = *m_bytes[k];
}

void SentState::Take(Buffer const& buffer)
{
    bool const staged = std::exchange(m_staged, false);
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
    m_universe.m_active = buffer.UsedLength();
    if (staged) {
        std::copy_n(m_stagedLevels.begin(), m_followed, m_levels.begin());
        return;
    }
    // Unstaged, each byte is asked for a few ahead.
    constexpr std::uint32_t Ahead = 16;
    for (std::uint32_t k = 0; k < m_followed; ++k) {
        if (k + Ahead < m_followed)
            __builtin_prefetch(m_bytes[k + Ahead]);
        m_levels[k] = *m_bytes[k];
    }
}

void SentState::Get(Universe& out) const
{
    out = m_universe;
    for (std::uint32_t k = 0; k < m_followed; ++k)
        out.m_channels[m_channels[k]].SetSlot(0, m_levels[k]);
}

} // namespace pb::Dmx
