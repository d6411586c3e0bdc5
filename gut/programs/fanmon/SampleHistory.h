#pragma once

#include <array>
#include <cstdint>

// The last twelve whole-degree readings of each core, with one count of the
// samples ever taken that both rings share.
class SampleHistory {
public:
    static constexpr int Size = 12;

    void Record(int core1, int core2);
    // 0 before the first sample; the mean of the samples taken while fewer
    // than twelve were, else of the last twelve; truncated.
    int Average1() const { return Average(m_core1); }
    int Average2() const { return Average(m_core2); }

private:
    using Ring = std::array<int, Size>;
    int Average(Ring const& ring) const;

    Ring m_core1{};
    Ring m_core2{};
    std::int64_t m_count = 0;
};
