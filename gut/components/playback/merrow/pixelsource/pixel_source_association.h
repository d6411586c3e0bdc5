#pragma once

#include "system/os/oscriticalsection.h"

#include <cstdint>
#include <list>
#include <map>
#include <utility>

namespace pb::PixelSource {

// Which pixel sources, on which layer, feed each pixel-map item of a plot.
// The fade playels read a list unlocked on the output thread, where every
// change of it is made too.
class Association {
public:
    using Entry = std::pair<std::int32_t, std::uint32_t>; // layer, source fixture
    using Entries = std::list<Entry>;
    using Key = std::pair<std::uint32_t, std::uint32_t>; // plot, pixel-map item

    static Association& Get();

    // Kept in ascending layer, then fixture, order; an equal entry goes first.
    void add(std::uint32_t plot, std::uint32_t item, std::int32_t layer, std::uint32_t fixture);
    // Every entry equal to (layer, fixture).
    void remove(std::uint32_t plot, std::uint32_t item, std::int32_t layer, std::uint32_t fixture);
    // A key once asked for stays, with its list possibly empty.
    Entries const& getPixelSourceEngineIds(std::uint32_t plot, std::uint32_t item);

private:
    Association() = default;

    Os::CriticalSection m_mutex; // a leaf
    std::map<Key, Entries> m_associations GUT_GUARDED_BY(m_mutex);
};

} // namespace pb::PixelSource
