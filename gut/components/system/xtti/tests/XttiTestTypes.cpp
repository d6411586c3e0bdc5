#include "system/xtti/tests/XttiTestTypes.h"

#include "system/xtti/builtin.h"
#include "system/xtti/containers.h"
#include "system/xtti/x_classes.h"

using namespace xtti_test;

xtti::member_map const Point::member_list =
    XTTI_MEMBERS(Point, XTTI_MEMBER(x, 21, 1), XTTI_MEMBER(y, 21, 2), XTTI_MEMBER(z, 21, 3));

xtti::member_map const Record::member_list =
    XTTI_MEMBERS(Record, XTTI_MEMBER(number, 21, 10), XTTI_MEMBER(port, 20, 11), XTTI_MEMBER(on, 18, 12),
                 XTTI_MEMBER(name, 42, 13), XTTI_MEMBER(level, 1650, 14), XTTI_MEMBER(colour, ColourCode, 15),
                 XTTI_MEMBER(where, PointCode, 16), XTTI_MEMBER(values, 491, 17), XTTI_MEMBER(ids, 1313, 18),
                 XTTI_MEMBER_X(plain_only, 22, 19, xtti::member_not_archived, 0),
                 XTTI_MEMBER_X(cache, 21, 20, xtti::member_transient, 0), XTTI_MEMBER_X(newer, 22, 21, 0, 18));

Record xtti_test::Sample()
{
    Record r;
    r.number = -5;
    r.port = 6600;
    r.on = true;
    r.name = L"AB";
    r.level = 1.0;
    r.colour = Blue;
    r.where = Point{1, 2, 3};
    r.values.push_back(7);
    r.values.push_back(-2);
    r.ids = {9};
    r.plain_only = 0x11223344;
    r.cache = 99;
    r.newer = 5;
    return r;
}

namespace {

xtti::conversion_entry const converted_entries[] = {{22, 213, 0, 3}};

bool Converted_ConvertTo(void* storage, xtti::type_reg const& type, xtti::data_code data, void const* object)
{
    if (data != 213 || type.code != 22)
        return false;
    *static_cast<unsigned int*>(storage) = static_cast<Converted const*>(object)->start;
    return true;
}

bool Converted_ConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code data, void* object)
{
    if (data != 213 || type.code != 22)
        return false;
    static_cast<Converted*>(object)->start = *static_cast<unsigned int const*>(value);
    return true;
}

xtti::conversion_map const converted_conversions = {converted_entries, &Converted_ConvertTo, &Converted_ConvertFrom, 1};

} // namespace

xtti::member_map const Converted::member_list = XTTI_MEMBERS_EX(
    Converted, nullptr, &converted_conversions, XTTI_MEMBER_X(start, 22, 2, 0, 4), XTTI_MEMBER(length, 22, 3));

xtti::member_map const Shape::member_list = XTTI_MEMBERS(Shape, XTTI_MEMBER(sides, 21, 30));
xtti::member_map const Extra::member_list = XTTI_MEMBERS(Extra, XTTI_MEMBER(tag, 21, 31));
xtti::member_map const Circle::member_list =
    XTTI_MEMBERS(Circle, XTTI_MEMBER(radius, 21, 32), XTTI_BASE(Extra, ExtraCode, 33, L"Extra"),
                 XTTI_BASE(Shape, ShapeCode, 34, L"Shape"));
xtti::member_map const Unrelated::member_list = XTTI_MEMBERS(Unrelated, XTTI_MEMBER(value, 21, 35));
xtti::member_map const Band::member_list = XTTI_MEMBERS(Band, XTTI_MEMBER(width, 21, 36));
xtti::member_map const Ring::member_list =
    XTTI_MEMBERS(Ring, XTTI_BASE(Band, BandCode, 37, L"Band"), XTTI_BASE(Circle, CircleCode, 38, L"Circle"));
xtti::member_map const ByteList::member_list =
    XTTI_MEMBERS(ByteList, XTTI_BASE(std::vector<unsigned char>, 1349, 36, L"std::vector< unsigned char >"));
xtti::member_map const NoCtor::member_list = XTTI_MEMBERS(NoCtor, XTTI_MEMBER(value, 21, 37));

XTTI_ENUM(xtti_test_Colour, Colour, ColourCode, "xtti_test::Colour", 0, 3, 0, L"Red", L"Green", L"Blue");
XTTI_CLASS(xtti_test_Point, Point, PointCode, "xtti_test::Point", Point::member_list, lifecycle, class_compare,
           class_text);
XTTI_CLASS(xtti_test_Record, Record, RecordCode, "xtti_test::Record", Record::member_list, lifecycle, class_compare);
XTTI_CLASS(xtti_test_Converted, Converted, ConvertedCode, "xtti_test::Converted", Converted::member_list, lifecycle);
XTTI_CLASS(xtti_test_Shape, Shape, ShapeCode, "xtti_test::Shape", Shape::member_list, heap);
XTTI_CLASS(xtti_test_Extra, Extra, ExtraCode, "xtti_test::Extra", Extra::member_list, heap);
XTTI_CLASS(xtti_test_Circle, Circle, CircleCode, "xtti_test::Circle", Circle::member_list, heap);
XTTI_CLASS(xtti_test_Unrelated, Unrelated, UnrelatedCode, "xtti_test::Unrelated", Unrelated::member_list, heap);
XTTI_CLASS(xtti_test_Band, Band, BandCode, "xtti_test::Band", Band::member_list, heap);
XTTI_CLASS(xtti_test_Ring, Ring, RingCode, "xtti_test::Ring", Ring::member_list, heap);
XTTI_CLASS(xtti_test_ByteList, ByteList, ByteListCode, "xtti_test::ByteList", ByteList::member_list, lifecycle,
           class_compare, container_api);
XTTI_CLASS(xtti_test_NoCtor, NoCtor, NoCtorCode, "xtti_test::NoCtor", NoCtor::member_list);

// An alias of an alias, registered before its target's alias.
xtti::typedef_reg point_alias_alias_reg(PointAliasAliasCode, PointAliasCode);
xtti::typedef_reg point_alias_reg(PointAliasCode, PointCode);

xtti::member_map const Broken::member_list = XTTI_MEMBERS(Broken, XTTI_MEMBER(value, 1000, 38));
XTTI_CLASS(xtti_test_Broken, Broken, BrokenCode, "xtti_test::Broken", Broken::member_list, lifecycle);

xtti::member_map const TextValues::member_list = XTTI_MEMBERS(
    TextValues, XTTI_MEMBER(q, 1645, 40), XTTI_MEMBER(uc, 17, 41), XTTI_MEMBER(sc, 16, 42), XTTI_MEMBER(ch, 14, 43),
    XTTI_MEMBER(wc, 15, 44), XTTI_MEMBER(f, 25, 45), XTTI_MEMBER(d, 1650, 46), XTTI_MEMBER(ws, 42, 47),
    XTTI_MEMBER(cs, 30, 48), XTTI_MEMBER(pct, 41, 49), XTTI_MEMBER(l, 23, 50), XTTI_MEMBER(b, 18, 51));
XTTI_CLASS(xtti_test_TextValues, TextValues, TextValuesCode, "xtti_test::TextValues", TextValues::member_list,
           lifecycle);
