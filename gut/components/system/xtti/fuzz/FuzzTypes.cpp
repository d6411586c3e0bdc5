/*
 * Registers the sample types that the archive fuzz targets store and read, and fills one record
 * with telling values. The member maps tie each C++ member to a type code and a data code; the
 * registrations at the end attach these maps to construction and comparison functions. The
 * conversion pair lets data code 3249 stand for the record's `start`.
 */
#include "system/xtti/fuzz/FuzzTypes.h"

#include "system/xtti/builtin.h"
#include "system/xtti/containers.h"

using namespace xtti_fuzz;

namespace {

// Data codes name members system-wide: the fuzz types keep to their own.
xtti::conversion_entry const record_conversions[] = {{22, 3249, 2, 3}};

bool ConvertTo(void* storage, xtti::type_reg const& type, xtti::data_code data, void const* object)
{
    // Both codes must match before the untyped storage is treated as an unsigned int; otherwise
    // false is returned and nothing is written.
    if (data != 3249 || type.code != 22)
        return false;
    *static_cast<unsigned int*>(storage) = static_cast<Record const*>(object)->start;
    return true;
}

bool ConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code data, void* object)
{
    // The same test as in ConvertTo, so whatever one direction accepts the other does too.
    if (data != 3249 || type.code != 22)
        return false;
    static_cast<Record*>(object)->start = *static_cast<unsigned int const*>(value);
    return true;
}

xtti::conversion_map const record_conversion = {record_conversions, &ConvertTo, &ConvertFrom, 1};

} // namespace

xtti::member_map const Point::member_list = XTTI_MEMBERS(Point, XTTI_MEMBER(x, 21, 3251), XTTI_MEMBER(y, 21, 3252));
xtti::member_map const Shape::member_list = XTTI_MEMBERS(Shape, XTTI_MEMBER(sides, 21, 3253));
// The base follows the class's own member. Shape declares no stored_word, so codec_of returns null
// for this map, while Point with its two ints gets a compiled codec.
xtti::member_map const Circle::member_list =
    XTTI_MEMBERS(Circle, XTTI_MEMBER(radius, 22, 3254), XTTI_BASE(Shape, ShapeCode, 3255, L"xtti_fuzz::Shape"));
// Strings, containers and nested classes have no scalar form, so this map gets no compiled codec
// and takes the general route. The two flagged members at the end differ: `plain_only` still
// counts as plain, `cache` counts as neither plain nor archived.
xtti::member_map const Record::member_list = XTTI_MEMBERS_EX(
    Record, nullptr, &record_conversion, XTTI_MEMBER(number, 21, 3260), XTTI_MEMBER(port, 20, 3261),
    XTTI_MEMBER(on, 18, 3262), XTTI_MEMBER(name, 42, 3263), XTTI_MEMBER(label, 30, 3264),
    XTTI_MEMBER(level, 1650, 3265), XTTI_MEMBER(colour, ColourCode, 3266), XTTI_MEMBER(where, PointCode, 3267),
    XTTI_MEMBER(when, 40, 3268), XTTI_MEMBER(values, 491, 3269), XTTI_MEMBER(ids, 1311, 3270),
    XTTI_MEMBER(shapes, ShapeListCode, 3271), XTTI_MEMBER_X(start, 22, 3272, 0, 4),
    XTTI_MEMBER_X(plain_only, 22, 3273, xtti::member_not_archived, 0),
    XTTI_MEMBER_X(cache, 21, 3274, xtti::member_transient, 0));

Record xtti_fuzz::FilledRecord()
{
    Record record;
    record.number = -7;
    record.port = 8080;
    record.on = true;
    // A hex escape takes in all hex digits that follow it, so each one here must be followed by
    // something else: a backslash after the first, the closing quote after the second.
    record.name = L"A & <b> \"c\" 'd' \x00E9\x20AC";
    record.label = "label";
    // 0.1 has no exact binary value, so a text form that writes too few digits would show up as a
    // difference.
    record.level = 0.1;
    record.colour = Blue;
    record.where = {3, -4};
    record.when.SetDate(29, Month_February, 2024);
    for (int v : {1, -2, 3})
        record.values.push_back(v);
    record.ids = {7, 9};
    record.shapes = {Shape{}, Shape{}};
    // The two shapes differ, so a swapped or repeated element can be noticed.
    record.shapes[1].sides = 5;
    record.start = 42;
    record.plain_only = 11;
    // `cache` keeps its default 0: it is transient, and a value set here could not come back from
    // a stream.
    return record;
}

// The names cover 0 to 2 and the value for unmatched text is 3, so reading "green" gives 1 while
// an unknown word gives a value outside the named ones.
XTTI_ENUM(xtti_fuzz_Colour, Colour, ColourCode, "xtti_fuzz::Colour", 0, 3, 0, L"Red", L"Green", L"Blue");
XTTI_CLASS(xtti_fuzz_Point, Point, PointCode, "xtti_fuzz::Point", Point::member_list, lifecycle, class_compare,
           class_text);
XTTI_CLASS(xtti_fuzz_Shape, Shape, ShapeCode, "xtti_fuzz::Shape", Shape::member_list, lifecycle, class_compare);
XTTI_CLASS(xtti_fuzz_Circle, Circle, CircleCode, "xtti_fuzz::Circle", Circle::member_list, lifecycle, class_compare);
// The elements are Shape by value, so a Circle put into this list would keep only its Shape part.
XTTI_STD_CONTAINER(xtti_fuzz_ShapeList, ShapeList, ShapeListCode, "std::vector< xtti_fuzz::Shape >", ShapeCode);
XTTI_CLASS(xtti_fuzz_Record, Record, RecordCode, "xtti_fuzz::Record", Record::member_list, lifecycle, class_compare);
