#pragma once

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "system/qorlib/stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Lumadex {

class CMYColourMatcher;

enum LookupSize : std::int32_t {
    Lookup64 = 0,
    Lookup128 = 1,
    Lookup256 = 2,
    LookupCount = 3
};

struct RowSpan {
    std::uint8_t start;
    std::uint8_t count;
};

// The CMY setting at the points of a regular u'v' grid near the gamut,
// packed, built one point per call so that its builder can show progress.
// Point (row, col) lies at u' = col * 0.64 / N, v' = row * 0.64 / N.
class CMYColourMatcherLookup {
public:
    // An empty, invalid grid of no size.
    CMYColourMatcherLookup() = default;
    // The grid's rows shaped and zero; `matcher` fills them and must outlive
    // the construction.
    CMYColourMatcherLookup(CMYColourMatcher* matcher, LookupSize size);

    // The layout of a row of this grid's size.
    RowSpan RowAttrib(unsigned int row) const;
    // Computes the next point; false when the grid is complete.
    bool Create(int& percent);
    // The blend of the four points around the colour; (0, 0, 0) while the
    // grid is incomplete.
    CMY Lookup(UV const& colour) const;
    // The matcher that completes the grid under construction.
    void SetMatcher(CMYColourMatcher* matcher) { m_matcher = matcher; }

    // The packed form of archive version 5 on; earlier versions are refused,
    // as are sizes outside the three grids.
    void save(qor::ostream& stream) const;
    void load(qor::istream& stream);

    LookupSize lookupSize = Lookup64;
    bool isValid = false;

private:
    unsigned Rows() const;
    CMY Point(unsigned row, int index) const;
    void Shape(LookupSize size);

    // Every row's points in row order; row r starts at m_first[r].
    std::vector<CMYCompact> m_points;
    std::vector<std::uint32_t> m_first;
    RowSpan const* m_layout = nullptr;
    int m_column = -1;
    int m_row = -1;
    int m_done = 0;
    int m_total = 0;
    bool m_stored = false;
    CMYColourMatcher* m_matcher = nullptr;
};

// Rows of a grid size; 0 for any other value.
unsigned int LookupRows(LookupSize size);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::LookupSize);
XTTI_DECLARE(Lumadex::CMYColourMatcherLookup);
