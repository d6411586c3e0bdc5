#pragma once

// Registered types of the data-tree and row-access tests, under test-only codes.

#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstddef>

class DataTreeNode;

namespace trees_test {

enum : xtti::type_code {
    InnerCode = 60600,
    SingleCode = 60601,
    BaseCode = 60602,
    OuterCode = 60603,
    InnerListCode = 60604,
    BrokenCode = 60605,
    UnrelatedCode = 60606,
    BaseListCode = 60607,
    ProbeCode = 60608,
    MixedCode = 60609,
    UnregisteredCode = 60699, // never registered
};

// Data codes.
enum : xtti::data_code {
    A = 1001,
    B = 1002,
    Sum = 1010, // calculated, read only
    Id = 1020,
    InnerMember = 1021,
    SingleMember = 1022,
    Hidden = 1023, // not a field
    List = 1025,
    Twice = 1030, // calculated, read and written
    BaseValue = 1040,
    BaseEntry = 1041,
    X = 1060,
    Y = 1061,
    Ok = 1070,
    Bad = 1071,
    U = 1080,
    Seen = 1090, // calculated: records the iterator it is given
    Flag = 1100,
    Small = 1101,
    Count = 1102,
    Ratio = 1103,
    Missing = 4242, // no member has it
};

struct Inner {
    int a = 0;
    unsigned b = 0;

    static xtti::member_map const member_list;
};

// Shown as one field unless aggregates are expanded.
struct Single {
    int x = 0;
    int y = 0;

    static xtti::member_map const member_list;
};

struct Base {
    int baseValue = 0;

    static xtti::member_map const member_list;
};

using InnerList = qor::vector<Inner>;

struct Outer : Base {
    int id = 0;
    Inner inner;
    Single single;
    int hidden = 0;
    InnerList list;

    static xtti::member_map const member_list;
};

// A member whose type is not registered.
struct Broken {
    int ok = 0;
    int bad = 0;

    static xtti::member_map const member_list;
};

struct Unrelated {
    int u = 0;

    static xtti::member_map const member_list;
};

using BaseList = qor::vector<Base>;

// What a calculated member is shown of the walk that calls it.
struct Probe {
    int value = 0;

    struct Call {
        DataTreeNode const* node = nullptr;
        unsigned depth = 0;
        unsigned fieldIndex = 0;
    };
    static Call last;

    static xtti::member_map const member_list;
};

// Plain members of each width row access copies directly (one, two and
// four bytes held in a cell, eight by pointer), and Twice of count.
struct Mixed {
    bool flag = false;
    short small = 0;
    int count = 0;
    double ratio = 0;

    static xtti::member_map const member_list;
};

// Offsets of members inside Outer, as the registry computes them.
std::size_t OffsetOfId();
std::size_t OffsetOfInner();
std::size_t OffsetOfSingle();
std::size_t OffsetOfList();

} // namespace trees_test

XTTI_DECLARE(trees_test::Inner);
XTTI_DECLARE(trees_test::Single);
XTTI_DECLARE(trees_test::Base);
XTTI_DECLARE(trees_test::Outer);
XTTI_DECLARE(trees_test::InnerList);
XTTI_DECLARE(trees_test::Broken);
XTTI_DECLARE(trees_test::Unrelated);
XTTI_DECLARE(trees_test::BaseList);
XTTI_DECLARE(trees_test::Probe);
XTTI_DECLARE(trees_test::Mixed);
