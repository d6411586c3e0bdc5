#pragma once

// A registered class of ten plain members and one calculated field, shared
// by the benchmarks.

#include "system/xtti/glue.h"

inline constexpr xtti::type_code TenCode = 60500;

struct Ten {
    int a = 1;
    unsigned int b = 2;
    short c = 3;
    unsigned short d = 4;
    bool e = true;
    double f = 6.5;
    float g = 7.25f;
    int h = -8;
    unsigned int i = 9;
    int j = 10;

    static xtti::member_map const member_list;
};

XTTI_DECLARE(Ten);
