/*
 * Holds a fixed curve of speeds whose temperatures are worked out from one threshold, and picks
 * the row for a reading. The constructor and an accepted option both go through Rebase, so the
 * stored threshold and the row temperatures change together.
 */
#include "programs/fanmon/FanTable.h"

#include <cstdlib>
#include <cstring>

namespace {

// Temperatures are filled in from the threshold.
constexpr std::array<FanRow, FanTable::HottestRow + 2> BaseRows{{
    {1, 0, 0, 0},
    {0, 5000, 0, 5000},
    {0, 5300, 0, 5300},
    {0, 5600, 0, 5600},
    {0, 5900, 0, 5900},
    {0, 6200, 0, 6200},
    {0, 6500, 0, 6500},
    {0, 6800, 0, 6800},
    {0, 7100, 5000, 7100},
    {0, 7400, 5500, 7400},
    {0, 7700, 6000, 7700},
    {0, 8000, 7000, 8000},
    {0, 8300, 8000, 8300},
    {0, 8800, 8800, 8800},
    {0, 0, 0, 0},
}};

constexpr char OptionPrefix[] = "-t=";

} // namespace

FanTable::FanTable() : m_rows(BaseRows)
{
    Rebase(DefaultThreshold);
}

FanRow const& FanTable::RowFor(int temperature) const
{
    for (FanRow const& row : m_rows) {
        if (row.temperature == 0)
            break;
        if (row.temperature >= temperature)
            return row;
    }
    // At the default threshold the top row stands at 79, so 80 or 90 ends up here.
    return Row(HottestRow);
}

void FanTable::ApplyOption(char const* argument, std::FILE* errors)
{
    std::size_t const prefixLength = sizeof OptionPrefix - 1;
    if (std::strncmp(argument, OptionPrefix, prefixLength) != 0)
        return;
    // As "%d" reads it: leading blanks and a sign, then digits, anything after
    // them ignored.
    char const* const digits = argument + prefixLength;
    char* end = nullptr;
    long const value = std::strtol(digits, &end, 10);
    if (end == digits)
        return;
    // A number too large for a long comes back from strtol as LONG_MAX and is dropped here in
    // silence, as 75 is.
    if (value > HighestThreshold)
        return;
    if (value < LowestThreshold) {
        std::fprintf(errors, "Invalid threshold %ld\n", value);
        return;
    }
    Rebase(static_cast<int>(value));
}

void FanTable::Rebase(int threshold)
{
    m_threshold = threshold;
    // Rows 0 and 14 keep their 1 and 0. Threshold 55 gives row 1 55 and row 13 79.
    for (int k = 1; k <= HottestRow; ++k)
        m_rows[static_cast<std::size_t>(k)].temperature = threshold + 2 * (k - 1);
}
