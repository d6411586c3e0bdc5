#pragma once

// Registered types used by the registry and archive tests, under test-only codes.

#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <vector>

namespace xtti_test {

enum : xtti::type_code {
    ColourCode = 60001,
    PointCode = 60002,
    RecordCode = 60003,
    ConvertedCode = 60004,
    ShapeCode = 60010,
    ExtraCode = 60011,
    CircleCode = 60012,
    UnrelatedCode = 60013,
    BandCode = 60014,
    RingCode = 60015,
    PointAliasCode = 60020,
    PointAliasAliasCode = 60021,
    ByteListCode = 60030,
    NoCtorCode = 60040,
};

enum Colour : std::uint32_t {
    Red = 0,
    Green = 1,
    Blue = 2
};

struct Point {
    int x = 0;
    int y = 0;
    int z = 0;

    static xtti::member_map const member_list;
};

// A class with members of several kinds, a nested class, containers, and
// members that only some streams carry.
struct Record {
    int number = 0;
    unsigned short port = 0;
    bool on = false;
    qor::string<wchar_t> name;
    double level = 0;
    Colour colour = Red;
    Point where;
    qor::vector<int> values;
    std::vector<unsigned int> ids;
    unsigned int plain_only = 0; // not archived: plain streams only
    int cache = 0;               // transient: never stored
    unsigned int newer = 0;      // archive version 18 on

    static xtti::member_map const member_list;
};

// The record the archive tests store: every member set, none to its default.
Record Sample();

// Older archives (versions 0 to 3) held the start under data code 213.
struct Converted {
    unsigned int start = 0;
    unsigned int length = 0;

    static xtti::member_map const member_list;
};

struct Shape {
    virtual ~Shape() = default;
    virtual xtti::type_code GetTypeCode_private() const { return ShapeCode; }
    int sides = 0;

    static xtti::member_map const member_list;
};

struct Extra {
    virtual ~Extra() = default;
    int tag = 7;

    static xtti::member_map const member_list;
};

// Shape sits after Extra, so casts to it move the pointer.
struct Circle : Extra, Shape {
    xtti::type_code GetTypeCode_private() const override { return CircleCode; }
    int radius = 0;

    static xtti::member_map const member_list;
};

struct Unrelated {
    int value = 0;

    static xtti::member_map const member_list;
};

struct Band {
    virtual ~Band() = default;
    int width = 0;

    static xtti::member_map const member_list;
};

// Circle sits after Band, so a cast to one of Circle's own bases moves the
// pointer by both offsets.
struct Ring : Band, Circle {
    xtti::type_code GetTypeCode_private() const override { return RingCode; }

    static xtti::member_map const member_list;
};

// A class that takes its element access from its container base.
struct ByteList : std::vector<unsigned char> {
    static xtti::member_map const member_list;
};

// Stored but never created by the registry.
struct NoCtor {
    int value = 0;

    static xtti::member_map const member_list;
};

} // namespace xtti_test

XTTI_DECLARE(xtti_test::Colour);
XTTI_DECLARE(xtti_test::Point);
XTTI_DECLARE(xtti_test::Record);
XTTI_DECLARE(xtti_test::Converted);
XTTI_DECLARE(xtti_test::Shape);
XTTI_DECLARE(xtti_test::Extra);
XTTI_DECLARE(xtti_test::Circle);
XTTI_DECLARE(xtti_test::Unrelated);
XTTI_DECLARE(xtti_test::ByteList);
XTTI_DECLARE(xtti_test::NoCtor);

namespace xtti_test {
inline constexpr xtti::type_code BrokenCode = 60041;
// A member whose type is not registered.
struct Broken {
    int value = 0;
    static xtti::member_map const member_list;
};
} // namespace xtti_test
XTTI_DECLARE(xtti_test::Broken);

#include "system/xtti/percentage.h"

#include <QString>

namespace xtti_test {
inline constexpr xtti::type_code TextValuesCode = 60050;
// Values whose text forms are easy to get wrong.
struct TextValues {
    QString q;
    unsigned char uc = 0;
    signed char sc = 0;
    char ch = 0;
    wchar_t wc = 0;
    float f = 0;
    double d = 0;
    qor::string<wchar_t> ws;
    qor::string<char> cs;
    Percentage pct;
    long l = 0;
    bool b = false;

    static xtti::member_map const member_list;
};
} // namespace xtti_test
XTTI_DECLARE(xtti_test::TextValues);
