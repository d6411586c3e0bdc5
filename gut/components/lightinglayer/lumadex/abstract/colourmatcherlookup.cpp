/*
 * Keeps a table of CMY settings at the points of a u'v' grid and answers a colour by blending the
 * four table points around it. A grid gets its rows from Shape, is filled by repeated calls of
 * Create until one returns false, and only then does Lookup give more than zeros. Fixed layout
 * tables say which columns each row holds, so a point is found by its column minus the row's
 * start, both when filling and when reading. Saving writes either a packed byte form or the
 * generic class form, depending on the stream's version. Loading builds a separate grid first and
 * moves it in through TakeLoaded, after which Create refuses to touch it.
 */
#include "lightinglayer/lumadex/abstract/colourmatcherlookup.h"

#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "system/qorlib/fixed.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace Lumadex {

namespace {

// Start column and column count of each row, the points near the gamut.
constexpr RowSpan Rows64[64] = {
    {24, 3},  {23, 5},  {22, 7},  {21, 9},  {21, 9},  {20, 11}, {19, 13}, {18, 15}, {17, 16}, {17, 17}, {16, 19},
    {15, 21}, {15, 21}, {14, 23}, {14, 24}, {13, 26}, {12, 28}, {12, 28}, {11, 30}, {11, 31}, {10, 33}, {10, 33},
    {9, 35},  {9, 36},  {8, 38},  {8, 38},  {7, 40},  {7, 41},  {6, 43},  {6, 44},  {5, 45},  {5, 46},  {5, 47},
    {4, 48},  {4, 49},  {4, 50},  {3, 51},  {3, 52},  {3, 53},  {2, 55},  {2, 55},  {2, 56},  {1, 58},  {1, 58},
    {1, 59},  {0, 61},  {0, 62},  {0, 62},  {0, 63},  {0, 64},  {0, 64},  {0, 64},  {0, 64},  {0, 58},  {0, 51},
    {0, 45},  {0, 38},  {0, 32},  {0, 25},  {0, 17},  {5, 5},   {0, 0},   {0, 0},   {0, 0},
};
// Row 0 here holds columns 49 to 51, which is u' 0.245 to 0.255 at v' 0. The packed archive form
// stores point values without their columns, so changing a span would shift the points that follow
// in grids already stored.
constexpr RowSpan Rows128[128] = {
    {49, 3},  {48, 5},  {47, 7},  {46, 9},  {46, 9},  {45, 11}, {44, 13}, {43, 15}, {42, 16}, {42, 17}, {41, 19},
    {40, 21}, {39, 22}, {38, 24}, {38, 25}, {37, 27}, {36, 29}, {35, 30}, {34, 32}, {34, 33}, {33, 35}, {32, 36},
    {32, 37}, {31, 39}, {31, 40}, {30, 41}, {29, 43}, {29, 44}, {28, 46}, {28, 47}, {27, 48}, {26, 50}, {26, 51},
    {25, 53}, {25, 53}, {24, 55}, {23, 57}, {23, 58}, {22, 59}, {22, 60}, {21, 62}, {21, 63}, {20, 64}, {20, 65},
    {19, 67}, {19, 68}, {18, 70}, {18, 70}, {17, 72}, {17, 73}, {16, 75}, {16, 75}, {16, 76}, {15, 78}, {15, 79},
    {14, 80}, {14, 81}, {13, 83}, {13, 84}, {12, 86}, {12, 86}, {11, 88}, {11, 89}, {10, 90}, {10, 91}, {10, 92},
    {9, 93},  {9, 94},  {9, 95},  {8, 97},  {8, 97},  {8, 98},  {7, 100}, {7, 100}, {7, 101}, {6, 103}, {6, 104},
    {6, 104}, {5, 106}, {5, 107}, {5, 107}, {5, 108}, {4, 110}, {4, 111}, {4, 111}, {3, 113}, {3, 114}, {3, 114},
    {2, 116}, {2, 117}, {2, 117}, {1, 119}, {1, 120}, {1, 121}, {0, 122}, {0, 123}, {0, 124}, {0, 124}, {0, 125},
    {0, 126}, {0, 127}, {0, 127}, {0, 127}, {0, 127}, {0, 121}, {0, 114}, {0, 108}, {0, 101}, {0, 95},  {0, 88},
    {0, 82},  {0, 75},  {0, 69},  {0, 62},  {1, 54},  {1, 47},  {1, 40},  {1, 32},  {2, 24},  {10, 8},  {0, 0},
    {0, 0},   {0, 0},   {0, 0},   {0, 0},   {0, 0},   {0, 0},   {0, 0},
};
// The spans fit the byte fields of RowSpan because the widest row here has 253 columns. The empty
// rows at the end keep the index equal to the row number up to the full 256.
constexpr RowSpan Rows256[256] = {
    {99, 3},   {98, 5},   {97, 7},   {96, 9},   {96, 9},   {95, 11},  {94, 13},  {93, 15},  {92, 16},  {92, 17},
    {91, 19},  {90, 21},  {89, 22},  {88, 24},  {88, 25},  {87, 27},  {86, 29},  {85, 30},  {84, 32},  {84, 33},
    {83, 35},  {82, 36},  {81, 38},  {80, 40},  {80, 41},  {79, 42},  {78, 44},  {77, 46},  {76, 48},  {76, 49},
    {75, 50},  {74, 52},  {73, 54},  {72, 56},  {72, 56},  {71, 58},  {70, 60},  {69, 62},  {68, 63},  {68, 64},
    {67, 66},  {66, 68},  {66, 68},  {65, 70},  {65, 71},  {64, 73},  {63, 75},  {63, 75},  {62, 77},  {62, 78},
    {61, 80},  {60, 81},  {60, 82},  {59, 84},  {59, 85},  {58, 86},  {57, 88},  {57, 89},  {56, 91},  {56, 92},
    {55, 93},  {54, 95},  {54, 96},  {53, 98},  {53, 98},  {52, 100}, {51, 102}, {51, 103}, {50, 104}, {50, 105},
    {49, 107}, {48, 109}, {48, 109}, {47, 111}, {47, 112}, {46, 114}, {45, 116}, {45, 116}, {44, 118}, {44, 119},
    {43, 121}, {43, 121}, {42, 123}, {42, 124}, {41, 126}, {41, 126}, {40, 128}, {40, 129}, {39, 131}, {39, 132},
    {38, 133}, {38, 134}, {38, 135}, {37, 137}, {37, 137}, {36, 139}, {36, 140}, {35, 142}, {35, 142}, {34, 144},
    {34, 145}, {33, 147}, {33, 147}, {32, 149}, {32, 150}, {32, 151}, {31, 153}, {31, 153}, {30, 155}, {30, 156},
    {29, 158}, {29, 158}, {28, 160}, {28, 161}, {27, 163}, {27, 163}, {26, 165}, {26, 166}, {26, 167}, {25, 169},
    {25, 169}, {24, 171}, {24, 172}, {23, 173}, {23, 174}, {22, 176}, {22, 176}, {21, 178}, {21, 179}, {20, 181},
    {20, 181}, {20, 182}, {19, 184}, {19, 184}, {19, 185}, {18, 187}, {18, 188}, {18, 188}, {17, 190}, {17, 191},
    {17, 191}, {16, 193}, {16, 194}, {16, 195}, {15, 196}, {15, 197}, {15, 198}, {15, 198}, {14, 200}, {14, 201},
    {14, 201}, {13, 203}, {13, 204}, {13, 205}, {12, 206}, {12, 207}, {12, 208}, {11, 209}, {11, 210}, {11, 211},
    {10, 213}, {10, 213}, {10, 214}, {10, 215}, {9, 216},  {9, 217},  {9, 218},  {8, 220},  {8, 220},  {8, 221},
    {7, 223},  {7, 223},  {7, 224},  {6, 226},  {6, 227},  {6, 227},  {6, 228},  {5, 230},  {5, 230},  {5, 231},
    {4, 233},  {4, 233},  {4, 234},  {3, 236},  {3, 237},  {3, 237},  {2, 239},  {2, 240},  {2, 240},  {1, 242},
    {1, 243},  {1, 244},  {1, 244},  {1, 245},  {1, 246},  {1, 246},  {1, 247},  {1, 248},  {1, 249},  {1, 249},
    {1, 250},  {1, 251},  {0, 252},  {0, 253},  {0, 253},  {0, 253},  {0, 247},  {0, 240},  {0, 234},  {0, 227},
    {0, 220},  {0, 214},  {0, 207},  {0, 201},  {0, 194},  {0, 188},  {0, 181},  {0, 175},  {0, 168},  {0, 162},
    {0, 155},  {0, 149},  {1, 141},  {1, 135},  {1, 128},  {1, 122},  {2, 114},  {2, 107},  {2, 100},  {2, 93},
    {2, 85},   {3, 77},   {3, 69},   {3, 62},   {3, 55},   {4, 46},   {12, 31},  {21, 14},  {0, 0},    {0, 0},
    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},
    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},
};

constexpr unsigned Span064 = 0xA3D70A; // 0.64, the grid's extent in u' and v'

// Never returns null: a value outside the three grids gets the 64-row layout. Code that must tell
// an unknown size apart asks IsGridSize first.
RowSpan const* LayoutOf(LookupSize size)
{
    switch (size) {
    case Lookup128:
        return Rows128;
    case Lookup256:
        return Rows256;
    default:
        return Rows64;
    }
}

// Takes the plain integer so that a number read from an archive can be tested before it is cast to
// LookupSize.
bool IsGridSize(std::int32_t size)
{
    return size >= Lookup64 && size < LookupCount;
}

// The u' or v' of grid line k.
int Coordinate(unsigned k, unsigned rows)
{
    return static_cast<int>(UDivUIRes24(UMulUIRes24(k << 24, Span064), rows << 23) >> 1);
}

// The grid line at or below a coordinate, clamped so that it has a line
// above it.
unsigned GridLine(int value, unsigned rows)
{
    // A negative value would turn into a huge unsigned one in the division below.
    if (value <= 0)
        return 0;
    std::uint64_t const line = (std::uint64_t{UDivUIRes24(static_cast<unsigned>(value), Span064)} * (rows << 23)) >> 47;
    return static_cast<unsigned>(std::min<std::uint64_t>(line, rows - 2));
}

// Fractions below 0 or above 1 come from colours outside the grid; clamping them holds the result
// at the nearest line instead of extrapolating.
int ClampWeight(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, Res24One));
}

// The part of a cell that lies before the colour, as a 24-bit fraction. It may be negative or
// above one, so it has to pass ClampWeight before it serves as a weight.
std::int64_t GridFraction(int offset, int span)
{
    return (std::int64_t{offset} << 24) / span;
}

// An unknown size is counted as the 64-row layout, matching LayoutOf. save relies on this to size
// its buffer for exactly the points it writes.
std::size_t TotalPoints(LookupSize size)
{
    std::size_t total = 0;
    RowSpan const* layout = LayoutOf(size);
    for (unsigned r = 0, rows = IsGridSize(size) ? 64u << size : 64u; r < rows; ++r)
        total += layout[r].count;
    return total;
}

} // namespace

unsigned int LookupRows(LookupSize size)
{
    // Sizes 0, 1 and 2 give 64, 128 and 256. The range test comes first because shifting by an
    // arbitrary stored number would be undefined.
    return IsGridSize(size) ? 64u << size : 0;
}

CMYColourMatcherLookup::CMYColourMatcherLookup(CMYColourMatcher* matcher, LookupSize size) : m_matcher(matcher)
{
    Shape(size);
}

// Gives the grid one vector per row, each as long as its layout count, so that Create can store by
// index without growing anything. The size and layout must be set before Rows is asked, as it
// reads both. The validity flag and Create's position are left alone.
void CMYColourMatcherLookup::Shape(LookupSize size)
{
    lookupSize = size;
    m_layout = LayoutOf(size);
    unsigned const rows = Rows();
    lookupData.clear();
    lookupData.resize_capacity(rows, CMYCompactVector1D(), rows, true);
    for (unsigned r = 0; r < rows; ++r)
        lookupData[r].resize_capacity(m_layout[r].count, CMYCompact(), m_layout[r].count, true);
}

// Compares with the layout of lookupSize rather than m_layout, because a grid just read in the
// generic form has no m_layout yet.
bool CMYColourMatcherLookup::HasLayoutRows() const
{
    if (!IsGridSize(lookupSize) || lookupData.size() != LookupRows(lookupSize))
        return false;
    RowSpan const* layout = LayoutOf(lookupSize);
    for (unsigned r = 0; r < lookupData.size(); ++r)
        if (lookupData[r].size() != layout[r].count)
            return false;
    return true;
}

// A default-constructed grid carries Lookup64 as its size but has no layout, so it counts as
// having no rows; Create and Lookup both stop on that.
unsigned CMYColourMatcherLookup::Rows() const
{
    return m_layout ? LookupRows(lookupSize) : 0;
}

// Works without m_layout, so it also answers for a grid that was never shaped. An unknown size is
// answered from the 64-row layout, and a row past the end gives an empty span.
RowSpan CMYColourMatcherLookup::RowAttrib(unsigned int row) const
{
    RowSpan const* layout = LayoutOf(lookupSize);
    return row < LookupRows(IsGridSize(lookupSize) ? lookupSize : Lookup64) ? layout[row] : RowSpan{0, 0};
}

// Each call that returns true has computed one point. The cursor is m_row and m_column, with -1 in
// both meaning not started. In the 64-row grid the first point is row 0, column 24; after column
// 26 comes row 1, column 23.
bool CMYColourMatcherLookup::Create(int& percent)
{
    unsigned const rows = Rows();
    // A finished grid, a loaded one, or one without matcher or rows is refused here, with percent
    // left as it was.
    if (isValid || m_stored || !m_matcher || rows == 0)
        return false;
    if (m_column == -1 && m_row == -1) {
        m_total = static_cast<int>(TotalPoints(lookupSize));
        percent = 0;
        m_done = 0;
        m_row = 0;
        while (m_row < static_cast<int>(rows) && m_layout[m_row].count == 0)
            ++m_row;
        m_column = m_row < static_cast<int>(rows) ? m_layout[m_row].start : 0;
    } else if (++m_column >= m_layout[m_row].start + m_layout[m_row].count) {
        // Rows with a count of 0 hold nothing to compute and are skipped. The bound is tested
        // before the layout is read, since the last skip runs past the table.
        do
            ++m_row;
        while (m_row < static_cast<int>(rows) && m_layout[m_row].count == 0);
        if (m_row < static_cast<int>(rows))
            m_column = m_layout[m_row].start;
    }
    // The last point already reports 100 percent but still returns true. Only the following call
    // gets here and makes the grid valid, so a caller has to go on until it sees false.
    if (m_row >= static_cast<int>(rows)) {
        isValid = true;
        percent = 100;
        return false;
    }
    UV const at{Coordinate(static_cast<unsigned>(m_column), rows), Coordinate(static_cast<unsigned>(m_row), rows)};
    // The column is absolute while the row's vector begins at the layout's start column, hence the
    // subtraction.
    lookupData[m_row][static_cast<unsigned>(m_column - m_layout[m_row].start)] =
        CMYtoCMYCompact(m_matcher->UVtoCMY(at));
    ++m_done;
    percent = m_done * 100 / m_total;
    return true;
}

// Clamps the index into the row, so an index past either end yields the nearest stored point. A
// missing or empty row gives zeros, and must be caught first because size() - 1 would wrap around.
CMY CMYColourMatcherLookup::Point(unsigned row, int index) const
{
    if (row >= lookupData.size() || lookupData[row].empty())
        return {};
    CMYCompactVector1D const& points = lookupData[row];
    unsigned const i = std::min(static_cast<unsigned>(std::max(index, 0)), points.size() - 1);
    return CMYCompacttoCMY(points[i]);
}

// Finds the cell around the colour, turns its column into an index for each of the two rows, and
// blends along u' and then v'. The rows start at different columns, so both ends of each row need
// care.
CMY CMYColourMatcherLookup::Lookup(UV const& colour) const
{
    unsigned const rows = Rows();
    if (!isValid || rows == 0)
        return {};
    unsigned const col = GridLine(colour.u, rows), row = GridLine(colour.v, rows);
    int const u0 = Coordinate(col, rows), u1 = Coordinate(col + 1, rows);
    int const v0 = Coordinate(row, rows), v1 = Coordinate(row + 1, rows);
    std::int64_t fu = GridFraction(colour.u - u0, u1 - u0);
    // The v' weight can be clamped at once, but fu stays raw because the start-of-row case below
    // may still replace it.
    unsigned const fv = static_cast<unsigned>(ClampWeight(GridFraction(colour.v - v0, v1 - v0)));

    RowSpan const low = m_layout[row], high = m_layout[row + 1];
    int i0 = static_cast<int>(col) - low.start, i1 = static_cast<int>(col) - high.start;
    // The cell begins left of a row's first point. Both indices move by the same amount so that
    // they keep naming one column, and the whole weight goes to it. For column 22 between rows 0
    // and 1 of the 64-row grid, the indices -2 and -1 become 0 and 1, which is column 24 in both.
    if (int const least = std::min(i0, i1); least < 0) {
        i0 -= least;
        i1 -= least;
        fu = 0;
    }
    unsigned w0 = Res24One - static_cast<unsigned>(ClampWeight(fu)), w1 = static_cast<unsigned>(ClampWeight(fu));
    // Beyond the end of a row the last two points carry it, all on the last.
    if (int const over = std::max(i0 + 2 - low.count, i1 + 2 - high.count); over > 0) {
        // Column 26 in the same two rows gives indices 2 and 3, and row 0 with its 3 points is one
        // short. They become 1 and 2, so the right-hand point is column 26 in both rows. The floor
        // of 0 covers rows shorter than the shift.
        i0 = std::max(i0 - over, 0);
        i1 = std::max(i1 - over, 0);
        w0 = 0;
        w1 = Res24One;
    }
    CMY const a = Point(row, i0), b = Point(row, i0 + 1), c = Point(row + 1, i1), d = Point(row + 1, i1 + 1);
    // Taking a pointer to member lets the three components share one formula. Each row is mixed
    // with w0 and w1, which add up to one, then the two rows are mixed by fv.
    auto blend = [&](int CMY::*component) {
        unsigned const lower = UMulUIRes24(w0, unsigned(a.*component)) + UMulUIRes24(w1, unsigned(b.*component));
        unsigned const upper = UMulUIRes24(w0, unsigned(c.*component)) + UMulUIRes24(w1, unsigned(d.*component));
        unsigned const value = UMulUIRes24(lower, Res24One - fv) + UMulUIRes24(upper, fv);
        return static_cast<int>(std::min<unsigned>(value, Res24Full));
    };
    return {blend(&CMY::c), blend(&CMY::m), blend(&CMY::y)};
}

// The method is const, so a grid without rows is written through a shaped temporary that takes
// over only the size and the validity flag.
template <class Stream, class Save>
void CMYColourMatcherLookup::SaveGeneric(Stream& stream, Save save) const
{
    if (lookupData.empty() && IsGridSize(lookupSize)) {
        CMYColourMatcherLookup shaped(m_matcher, lookupSize);
        shaped.isValid = isValid;
        save(stream, &shaped, xtti::TypeReg(TypeCode));
    } else {
        save(stream, this, xtti::TypeReg(TypeCode));
    }
}

template <class Stream, class Load>
void CMYColourMatcherLookup::LoadGeneric(Stream& stream, Load load)
{
    // Reading into a separate object is what leaves this grid untouched when the load fails at any
    // of the checks below.
    CMYColourMatcherLookup loaded;
    // An archive that sets no size would otherwise pass for the default Lookup64; starting from
    // LookupCount makes the check below refuse it.
    loaded.lookupSize = LookupCount;
    load(stream, &loaded, xtti::TypeReg(TypeCode));
    if (!stream.igood())
        return;
    if (!IsGridSize(loaded.lookupSize)) {
        stream.setifail(L"colour lookup: unknown grid size");
        return;
    }
    if (loaded.lookupData.empty()) {
        bool const valid = loaded.isValid;
        loaded.Shape(loaded.lookupSize);
        loaded.isValid = valid;
    } else if (!loaded.HasLayoutRows()) {
        stream.setifail(L"colour lookup: stored rows differ from the grid's layout");
        return;
    }
    TakeLoaded(loaded);
}

void CMYColourMatcherLookup::save_text(qor::file_ostream& stream) const
{
    SaveGeneric(stream, &xtti::save_class_text);
}

void CMYColourMatcherLookup::load_text(qor::file_istream& stream)
{
    LoadGeneric(stream, &xtti::load_class_text);
}

// The packed form is a 4-byte validity flag, a 4-byte size and then 2 bytes per point in row
// order, all with the high byte first. Size 1 is written as 0, 0, 0, 1.
void CMYColourMatcherLookup::save(qor::ostream& stream) const
{
    if (!IsPackedVersion(stream.m_version)) {
        SaveGeneric(stream,
                    static_cast<void (*)(qor::ostream&, void const*, xtti::type_reg const&)>(&xtti::save_class));
        return;
    }
    std::vector<std::uint8_t> bytes(8 + 2 * TotalPoints(lookupSize));
    auto put32 = [&bytes](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, isValid ? 1 : 0);
    put32(4, static_cast<std::uint32_t>(lookupSize));
    // Each row at its layout's count; a missing point is stored as 0.
    RowSpan const* layout = LayoutOf(lookupSize);
    std::size_t at = 8;
    // Walks the same rows that TotalPoints counted, so the buffer is filled exactly to its end
    // even for an unknown size.
    for (unsigned r = 0, rows = LookupRows(IsGridSize(lookupSize) ? lookupSize : Lookup64); r < rows; ++r)
        for (unsigned i = 0; i < layout[r].count; ++i, at += 2) {
            std::uint16_t const value =
                r < lookupData.size() && i < lookupData[r].size() ? lookupData[r][i].storedValue : 0;
            bytes[at] = static_cast<std::uint8_t>(value >> 8);
            bytes[at + 1] = static_cast<std::uint8_t>(value);
        }
    stream.write(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// The size decides how many bytes follow, so it is checked before anything is shaped or allocated
// from it. A short read returns before TakeLoaded and changes nothing here.
void CMYColourMatcherLookup::load(qor::istream& stream)
{
    if (!IsPackedVersion(stream.m_version)) {
        LoadGeneric(stream, static_cast<void (*)(qor::istream&, void*, xtti::type_reg const&)>(&xtti::load_class));
        return;
    }
    CMYColourMatcherLookup loaded;
    std::uint8_t head[8];
    stream.read(head, sizeof head);
    if (!stream.igood())
        return;
    auto get32 = [&head](int at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
               head[at + 3];
    };
    std::int32_t const size = static_cast<std::int32_t>(get32(4));
    if (!IsGridSize(size)) {
        stream.setifail(L"colour lookup: unknown grid size");
        return;
    }
    loaded.Shape(static_cast<LookupSize>(size));
    std::vector<std::uint8_t> bytes(2 * TotalPoints(loaded.lookupSize));
    stream.read(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (!stream.igood())
        return;
    std::size_t at = 0;
    // Shape has just given the rows their layout counts, so this walk visits exactly as many
    // points as there are byte pairs.
    for (CMYCompactVector1D& row : loaded.lookupData)
        for (CMYCompact& point : row) {
            point.storedValue = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
            at += 2;
        }
    // Any non-zero flag counts as valid.
    loaded.isValid = get32(0) != 0;
    TakeLoaded(loaded);
}

void CMYColourMatcherLookup::TakeLoaded(CMYColourMatcherLookup& loaded)
{
    // The layout pointer is not among the archived members and has to be derived from the size
    // again.
    loaded.m_layout = LayoutOf(loaded.lookupSize);
    // From here on Create refuses the grid, so one stored half-built stays invalid and its Lookup
    // keeps giving zeros.
    loaded.m_stored = true;
    // The move below replaces every member, so this grid's own matcher must be handed over first
    // or it would be lost.
    loaded.m_matcher = m_matcher;
    *this = std::move(loaded);
}

xtti::member_map const CMYCompactVector2D::member_list = XTTI_MEMBERS(
    CMYCompactVector2D, XTTI_BASE(qor::vector<CMYCompactVector1D>, 395, 422, L"qor::vector<CMYCompactVector1D>"));
// Only these three members go through the generic form. The layout, Create's cursor and the
// matcher are working state that TakeLoaded sets up or leaves at its defaults.
xtti::member_map const CMYColourMatcherLookup::member_list =
    XTTI_MEMBERS(CMYColourMatcherLookup, XTTI_MEMBER(lookupData, 396, 423), XTTI_MEMBER(lookupSize, 397, 424),
                 XTTI_MEMBER(isValid, 18, 425));

} // namespace Lumadex
