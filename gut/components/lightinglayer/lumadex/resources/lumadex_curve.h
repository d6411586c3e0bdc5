#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/text.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <memory>

namespace qor {
class file_ostream;
class file_istream;
} // namespace qor

namespace Lumadex {

// One coordinate of a curve: a fixed-point value with 16 fraction bits
// (65536 is 1.0).
class CoordEl {
public:
    static constexpr xtti::type_code TypeCode = 358;

    constexpr CoordEl() = default;
    constexpr CoordEl(std::int32_t value) : data(value) {}

    bool operator==(CoordEl const&) const = default;

    // The text archive holds the coordinate's decimal text.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    std::int32_t data = 0;

    static xtti::member_map const member_list;
};

// The value as a decimal with six places ("1.000000").
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, CoordEl const& c);
// A decimal number after white space, to the nearest raw unit, so that
// every written value reads back as it was; 0 for text without a number.
// The number is consumed.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, CoordEl& c);

// A point of a curve: x from 0 to 65536 along it, y signed.
class Coord {
public:
    static constexpr xtti::type_code TypeCode = 359;

    bool operator==(Coord const&) const = default;

    CoordEl x;
    CoordEl y;

    static xtti::member_map const member_list;
};

// A segment of a curve, from the end point of the segment before it to
// its own. The first segment of a curve only gives the curve's start point.
class CurveSeg : public qor::dlist_node<CurveSeg> {
public:
    static constexpr xtti::type_code TypeCode = 360;

    // The y values at n points spread evenly over a segment, the first at
    // its start; read once more after the last, it gives the segment's end.
    class PointIterator {
    public:
        explicit PointIterator(int n) : m_n(n) {}
        virtual ~PointIterator() = default;

        virtual PointIterator& operator++()
        {
            ++m_i;
            return *this;
        }
        virtual explicit operator bool() const { return m_i < m_n; }
        virtual std::int32_t operator*() const { return 0; }

    protected:
        int m_n;
        int m_i = 0;
    };

    CurveSeg() = default;
    CurveSeg(CurveSeg const&) = default;
    CurveSeg& operator=(CurveSeg const&) = default;
    virtual ~CurveSeg() = default;

    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }
    // n points of the segment; only for a segment with one before it.
    virtual std::unique_ptr<PointIterator> begin(int n) const = 0;
    virtual Coord GetEndPoint() const = 0;

    // A copy of the segment's own type through its registered copy
    // constructor.
    CurveSeg* Clone() const;

    static xtti::member_map const member_list;

protected:
    // The end point of the segment before this one in its curve.
    Coord PreviousEndPoint() const;
};

// A straight line to `coord`.
class CurveSegLine : public CurveSeg {
public:
    static constexpr xtti::type_code TypeCode = 361;

    class LineIterator : public PointIterator {
    public:
        LineIterator(std::int32_t start, std::int32_t end, int n) : PointIterator(n), m_start(start), m_end(end) {}

        std::int32_t operator*() const override;

    private:
        std::int32_t m_start;
        std::int32_t m_end;
    };

    CurveSegLine() = default;
    CurveSegLine(std::int32_t x, std::int32_t y) : coord{x, y} {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    std::unique_ptr<PointIterator> begin(int n) const override;
    Coord GetEndPoint() const override { return coord; }

    Coord coord;

    static xtti::member_map const member_list;
};

// A quarter of a sine period to `coord`, on or above the chord when
// `isPositive`, on or below it otherwise.
class CurveSegQuarterSine : public CurveSeg {
public:
    static constexpr xtti::type_code TypeCode = 362;

    class WaveIterator : public PointIterator {
    public:
        WaveIterator(std::int32_t start, std::int32_t end, int n, bool isPositive)
            : PointIterator(n), m_start(start), m_end(end), m_isPositive(isPositive)
        {}

        std::int32_t operator*() const override;

    private:
        std::int32_t m_start;
        std::int32_t m_end;
        bool m_isPositive;
    };

    CurveSegQuarterSine() = default;
    CurveSegQuarterSine(std::int32_t x, std::int32_t y, bool positive) : coord{x, y}, isPositive(positive) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    std::unique_ptr<PointIterator> begin(int n) const override;
    Coord GetEndPoint() const override { return coord; }

    Coord coord;
    bool isPositive = false;

    static xtti::member_map const member_list;
};

// The segments of a curve, which it owns.
using CurveSegList = qor::owner_dlist<CurveSeg>;

// A curve y(x) for x from 0 to 65536, kept in the curves array (16) and
// named there by its id. The engine never walks it: it is sampled into the
// conversion, crossfade and effect tables.
class Curve : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 364;
    static constexpr unsigned int ArrayId = 16;

    // How a table of each kind holds a sampled y: clamped to
    // [minValue, maxValue], then shifted right by `shift`.
    struct TableFormat {
        std::int32_t minValue;
        std::int32_t maxValue;
        std::int32_t shift;
    };
    enum TableKind : unsigned int {
        Conversion = 0,
        Crossfade = 1,
        Effect = 2
    };
    static TableFormat const tableFormatData[3];

    Curve() = default;
    // Every segment cloned, in order.
    Curve(Curve const& other);
    Curve& operator=(Curve const& other);
    ~Curve() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Appends a segment, which the curve then owns.
    Curve& Add(CurveSeg* segment)
    {
        curveSegList.push_back(segment);
        return *this;
    }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    CurveSegList curveSegList;

    static xtti::member_map const member_list;
};

// Keeps the unit and its registrations linked.
void CurveLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::CoordEl);
XTTI_DECLARE(Lumadex::Coord);
XTTI_DECLARE(Lumadex::CurveSeg);
XTTI_DECLARE(Lumadex::CurveSegLine);
XTTI_DECLARE(Lumadex::CurveSegQuarterSine);
XTTI_DECLARE(Lumadex::CurveSegList);
XTTI_DECLARE(Lumadex::Curve);
