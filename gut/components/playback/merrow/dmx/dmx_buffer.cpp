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
        Channel const& from = m_channels[i];
        Channel& to = out.m_channels[i];
        to.SetEngineValue(nullptr);
        for (std::int32_t slot = 0; slot < Channel::Sources; ++slot)
            to.SetSlot(slot, from.GetSlot(slot));
        to.m_source = from.m_source;
        to.m_savedSource = from.m_savedSource;
        to.m_patchId = from.m_patchId;
    }
    out.m_active = m_active;
}

} // namespace pb::Dmx
