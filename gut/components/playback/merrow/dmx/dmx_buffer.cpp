#include "playback/merrow/dmx/dmx_buffer.h"

#include <stdexcept>

namespace pb::Dmx {

Channel& Buffer::GetChannel(std::uint32_t index)
{
    if (index >= ChannelCount)
        throw std::out_of_range("array<>: index out of range");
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

} // namespace pb::Dmx
