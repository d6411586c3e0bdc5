#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

// One step of the fan curve: from this temperature (degrees Celsius) up, the
// speeds the three fans should turn at (revolutions per minute).
struct FanRow {
    std::int32_t temperature;
    std::int32_t front;
    std::int32_t middle;
    std::int32_t back;
};

// The fan curve: row 0 switches every fan off, rows 1 to 13 climb two degrees
// a row from the threshold T, and a row of temperature 0 ends the table.
class FanTable {
public:
    static constexpr int DefaultThreshold = 55;
    static constexpr int HighestThreshold = 74;
    // Below it the curve would leave no room under the threshold and, at 0 or
    // less, end early and switch the fans off whatever the heat.
    static constexpr int LowestThreshold = 30;
    static constexpr int HottestRow = 13;

    FanTable();

    int Threshold() const { return m_threshold; }
    FanRow const& Row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    // The first row whose temperature is at or above the value, or the hottest
    // row when none is.
    FanRow const& RowFor(int temperature) const;

    // The "-t=<degrees>" option: a value from LowestThreshold to
    // HighestThreshold re-bases the curve; one below is refused on `errors`;
    // one above, or an argument that does not match, leaves the default.
    void ApplyOption(char const* argument, std::FILE* errors);

private:
    void Rebase(int threshold);

    int m_threshold = DefaultThreshold;
    std::array<FanRow, HottestRow + 2> m_rows;
};
