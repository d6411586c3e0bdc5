#pragma once

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/vector.h"

#include <cstddef>
#include <cstdint>
#include <span>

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

// The grid's points, row by row.
using CMYCompactVector1D = qor::vector<CMYCompact>;
class CMYCompactVector2D : public qor::vector<CMYCompactVector1D> {
public:
    static xtti::member_map const member_list;
};

// The CMY setting at the points of a regular u'v' grid near the gamut,
// packed, built one point per call so that its builder can show progress.
// Point (row, col) lies at u' = col * 0.64 / N, v' = row * 0.64 / N.
class CMYColourMatcherLookup {
public:
    static constexpr xtti::type_code TypeCode = 398;
    static xtti::member_map const member_list;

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

    // The packed form of archive version 5 on, the generic class form before.
    // A size outside the three grids, or rows that differ from its layout,
    // fail the load and leave this grid as it was. A grid without rows is
    // stored and read as its layout's rows of zero points.
    void save(qor::ostream& stream) const;
    void load(qor::istream& stream);
    // The generic class text, read under the same rules.
    void save_text(qor::file_ostream& stream) const;
    void load_text(qor::file_istream& stream);

    CMYCompactVector2D lookupData;
    LookupSize lookupSize = Lookup64;
    bool isValid = false;

private:
    unsigned Rows() const;
    CMY Point(unsigned row, int index) const;
    void Shape(LookupSize size);
    bool HasLayoutRows() const;
    template <class Stream, class Save>
    void SaveGeneric(Stream& stream, Save save) const;
    template <class Stream, class Load>
    void LoadGeneric(Stream& stream, Load load);
    // A grid read whole becomes this one; it is never continued.
    void TakeLoaded(CMYColourMatcherLookup& loaded);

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

XTTI_DECLARE(Lumadex::CMYCompactVector1D);
XTTI_DECLARE(Lumadex::CMYCompactVector2D);
XTTI_DECLARE(Lumadex::LookupSize);
XTTI_DECLARE(Lumadex::CMYColourMatcherLookup);
