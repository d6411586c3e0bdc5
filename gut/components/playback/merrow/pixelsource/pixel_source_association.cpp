/*
 * Keeps a sorted list of layer and fixture pairs per plot and item behind one lock. The getter's
 * reference is read after that lock is released, so changes must stay on the reader's thread.
 */
#include "playback/merrow/pixelsource/pixel_source_association.h"

#include <algorithm>

namespace pb::PixelSource {

Association& Association::Get()
{
    static Association association;
    return association;
}

void Association::add(std::uint32_t plot, std::uint32_t item, std::int32_t layer, std::uint32_t fixture)
{
    Os::Key const hold(m_mutex);
    Entries& entries = m_associations[Key(plot, item)];
    Entry const entry(layer, fixture);
    entries.insert(std::lower_bound(entries.begin(), entries.end(), entry), entry);
}

void Association::remove(std::uint32_t plot, std::uint32_t item, std::int32_t layer, std::uint32_t fixture)
{
    Os::Key const hold(m_mutex);
    m_associations[Key(plot, item)].remove(Entry(layer, fixture));
}

Association::Entries const& Association::getPixelSourceEngineIds(std::uint32_t plot, std::uint32_t item)
{
    Os::Key const hold(m_mutex);
    // Map nodes don't move, so this reference survives other keys being added.
    return m_associations[Key(plot, item)];
}

} // namespace pb::PixelSource
