#pragma once

// Registered types of the archive fuzz targets, under test-only codes: every
// kind of member, members that only some versions or streams carry, a
// conversion from older versions, and a class hierarchy whose objects are
// stored with their own type codes.

#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/date.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <set>
#include <vector>

namespace xtti_fuzz {

enum : xtti::type_code {
    ColourCode = 60700,
    PointCode = 60701,
    ShapeCode = 60702,
    CircleCode = 60703,
    ShapeListCode = 60704,
    RecordCode = 60705,
};

// Data codes of members the samples name.
enum : xtti::data_code {
    XData = 3251,
    NumberData = 3260,
    ValuesData = 3269,
};

enum Colour : std::uint32_t {
    Red = 0,
    Green = 1,
    Blue = 2
};

struct Point {
    int x = 0;
    int y = 0;

    static xtti::member_map const member_list;
};

struct Shape {
    virtual ~Shape() = default;
    virtual xtti::type_code GetTypeCode_private() const { return ShapeCode; }
    int sides = 0;

    static xtti::member_map const member_list;
};

struct Circle : Shape {
    xtti::type_code GetTypeCode_private() const override { return CircleCode; }
    unsigned int radius = 0;

    static xtti::member_map const member_list;
};

// Elements stored as objects, each with its type code.
using ShapeList = std::vector<Shape>;

// Archives before version 4 held `start` under another data code.
struct Record {
    int number = 0;
    unsigned short port = 0;
    bool on = false;
    qor::string<wchar_t> name;
    qor::string<char> label;
    double level = 0;
    Colour colour = Red;
    Point where;
    Date when;
    qor::vector<int> values;
    std::set<unsigned int> ids;
    ShapeList shapes;
    unsigned int start = 0;      // archive version 4 on
    unsigned int plain_only = 0; // not archived: plain streams only
    int cache = 0;               // transient: never stored

    static xtti::member_map const member_list;
};

// A record with every member set, text with the characters markup escapes.
Record FilledRecord();

} // namespace xtti_fuzz

XTTI_DECLARE(xtti_fuzz::Colour);
XTTI_DECLARE(xtti_fuzz::Point);
XTTI_DECLARE(xtti_fuzz::Shape);
XTTI_DECLARE(xtti_fuzz::Circle);
XTTI_DECLARE(xtti_fuzz::ShapeList);
XTTI_DECLARE(xtti_fuzz::Record);
