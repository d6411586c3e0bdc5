#include "xtti/fuzz/FuzzTypes.h"

#include "xtti/builtin.h"
#include "xtti/containers.h"

using namespace xtti_fuzz;

namespace {

xtti::conversion_entry const record_conversions[] = {{22, 213, 2, 3}};

bool ConvertTo(void* storage, xtti::type_reg const& type, xtti::data_code data, void const* object)
{
    if (data != 213 || type.code != 22)
        return false;
    *static_cast<unsigned int*>(storage) = static_cast<Record const*>(object)->start;
    return true;
}

bool ConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code data, void* object)
{
    if (data != 213 || type.code != 22)
        return false;
    static_cast<Record*>(object)->start = *static_cast<unsigned int const*>(value);
    return true;
}

xtti::conversion_map const record_conversion = {record_conversions, &ConvertTo, &ConvertFrom, 1};

} // namespace

xtti::member_map const Point::member_list = XTTI_MEMBERS(Point, XTTI_MEMBER(x, 21, 1), XTTI_MEMBER(y, 21, 2));
xtti::member_map const Shape::member_list = XTTI_MEMBERS(Shape, XTTI_MEMBER(sides, 21, 3));
xtti::member_map const Circle::member_list =
    XTTI_MEMBERS(Circle, XTTI_MEMBER(radius, 22, 4), XTTI_BASE(Shape, ShapeCode, 5, L"xtti_fuzz::Shape"));
xtti::member_map const Record::member_list = XTTI_MEMBERS_EX(Record, nullptr, &record_conversion,
    XTTI_MEMBER(number, 21, 10),
    XTTI_MEMBER(port, 20, 11),
    XTTI_MEMBER(on, 18, 12),
    XTTI_MEMBER(name, 42, 13),
    XTTI_MEMBER(label, 30, 14),
    XTTI_MEMBER(level, 1650, 15),
    XTTI_MEMBER(colour, ColourCode, 16),
    XTTI_MEMBER(where, PointCode, 17),
    XTTI_MEMBER(when, 40, 18),
    XTTI_MEMBER(values, 491, 19),
    XTTI_MEMBER(ids, 1311, 20),
    XTTI_MEMBER(shapes, ShapeListCode, 21),
    XTTI_MEMBER_X(start, 22, 22, 0, 4),
    XTTI_MEMBER_X(plain_only, 22, 23, xtti::member_not_archived, 0),
    XTTI_MEMBER_X(cache, 21, 24, xtti::member_transient, 0));

XTTI_ENUM(xtti_fuzz_Colour, Colour, ColourCode, "xtti_fuzz::Colour", 0, 3, 0, L"Red", L"Green", L"Blue");
XTTI_CLASS(xtti_fuzz_Point, Point, PointCode, "xtti_fuzz::Point", Point::member_list, lifecycle, class_compare,
           class_text);
XTTI_CLASS(xtti_fuzz_Shape, Shape, ShapeCode, "xtti_fuzz::Shape", Shape::member_list, lifecycle, class_compare);
XTTI_CLASS(xtti_fuzz_Circle, Circle, CircleCode, "xtti_fuzz::Circle", Circle::member_list, lifecycle,
           class_compare);
XTTI_STD_CONTAINER(xtti_fuzz_ShapeList, ShapeList, ShapeListCode, "std::vector< xtti_fuzz::Shape >", ShapeCode);
XTTI_CLASS(xtti_fuzz_Record, Record, RecordCode, "xtti_fuzz::Record", Record::member_list, lifecycle,
           class_compare);
