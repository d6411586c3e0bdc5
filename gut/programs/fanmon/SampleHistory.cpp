/*
 * Stores both cores' readings in rings that advance together and averages only the slots filled so
 * far.
 */
#include "programs/fanmon/SampleHistory.h"

void SampleHistory::Record(int core1, int core2)
{
    // The thirteenth sample finds a count of 12 and overwrites slot 0.
    auto const slot = static_cast<std::size_t>(m_count % Size);
    m_core1[slot] = core1;
    m_core2[slot] = core2;
    ++m_count;
}

int SampleHistory::Average(Ring const& ring) const
{
    if (m_count == 0)
        return 0;
    int const taken = m_count < Size ? static_cast<int>(m_count) : Size;
    std::int64_t sum = 0;
    for (int i = 0; i < taken; ++i)
        sum += ring[static_cast<std::size_t>(i)];
    return static_cast<int>(sum / taken);
}
