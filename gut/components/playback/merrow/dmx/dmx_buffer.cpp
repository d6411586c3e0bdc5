/*
 * Copies and compares universes while reading as few channels as it can. LevelReader and SentState
 * each hold a list of the channels that follow an engine byte, stamped with the buffer revision it
 * was made at. While that revision stands they walk the list; once it moves they go through the
 * channels and list again. SentState works in the order Stage, Take, Get, and its level arrays are
 * tied to channels only by their place in the list.
 */
#include "playback/merrow/dmx/dmx_buffer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace pb::Dmx {

Channel& Buffer::GetChannel(std::uint32_t index)
{
    if (index >= ChannelCount)
        throw std::out_of_range("array<>: index out of range");
    // Counted before the caller writes, so fetch the reference anew for each change: a write
    // through one kept across a read leaves the revision standing.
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
    // The length must match too: the list may name channels up to m_length - 1, and the walk
    // indexes the span with them unchecked.
    if (!m_listed || buffer.Revision() != m_revision || into.size() != m_length)
        return ReadAll(buffer, into);
    bool differs = false;
    m_followed.ForEach([&](std::uint32_t channel, std::uint8_t level) {
        std::uint8_t& slot = into[channel];
        differs = differs || slot != level;
        slot = level;
    });
    return differs;
}

bool LevelReader::ReadAll(Buffer const& buffer, std::span<std::uint8_t> into)
{
    bool differs = false;
    m_followed.List(buffer, static_cast<std::uint32_t>(into.size()), true,
                    [&](std::uint32_t i, Channel const& channel) {
                        std::uint8_t const level = Buffer::OutputLevel(channel);
                        if (into[i] != level) {
                            into[i] = level;
                            differs = true;
                        }
                    });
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
    std::uint32_t k = 0;
    m_followed.ForEach([&](std::uint32_t, std::uint8_t level) { m_stagedLevels[k++] = level; });
}

void SentState::Take(Buffer const& buffer)
{
    // Cleared so that a Take without a new Stage reads the bytes itself rather than reuse old
    // levels.
    bool const staged = std::exchange(m_staged, false);
    if (!m_taken || buffer.Revision() != m_revision) {
        buffer.Snapshot(m_universe);
        m_taken = true;
        m_revision = buffer.Revision();
        // Overridden channels that have an engine byte are listed as well, since Get reports slot
        // 0 whichever source is sent.
        m_followed.List(buffer, Universe::ChannelCount, false, [](std::uint32_t, Channel const&) {});
        std::uint32_t k = 0;
        m_followed.ForEach([&](std::uint32_t, std::uint8_t level) { m_levels[k++] = level; });
        return;
    }
    m_universe.m_active = buffer.UsedLength();
    if (staged) {
        std::copy_n(m_stagedLevels.begin(), m_followed.Channels(), m_levels.begin());
        return;
    }
    std::uint32_t k = 0;
    m_followed.ForEach([&](std::uint32_t, std::uint8_t level) { m_levels[k++] = level; });
}

void SentState::Get(Universe& out) const
{
    out = m_universe;
    std::uint32_t k = 0;
    // The LAN thread asks: no engine byte is read here.
    m_followed.ForEachChannel([&](std::uint32_t channel) { out.m_channels[channel].SetSlot(0, m_levels[k++]); });
}

} // namespace pb::Dmx
