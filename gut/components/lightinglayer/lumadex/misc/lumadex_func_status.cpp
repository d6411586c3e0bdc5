#include "lightinglayer/lumadex/misc/lumadex_func_status.h"

#include <initializer_list>
#include <utility>

namespace Lumadex {

namespace {

struct FlagRow {
    std::uint16_t flag;
    std::initializer_list<unsigned short> ids;
};

// The function library's fixed properties; an id may carry several flags.
FlagRow const status_rows[] = {
    {FUNC_INTENSITY, {1, 172, 173, 174, 439, 465}},
    {FUNC_NOT_CARRIED, {4, 5, 6, 29, 30}},
    {FUNC_HAS_OFFSET, {15, 17, 19, 34, 37, 51, 86, 139, 161, 571}},
    {FUNC_OFFSET, {16, 18, 20, 35, 38, 53, 87, 162, 164, 572, 859, 862, 865}},
    {FUNC_FLAG_0010, {7, 25, 58, 75}},
    {FUNC_FLAG_0020, {13, 26, 27, 28, 40, 41, 42, 43, 59, 74, 76, 89, 90, 101, 104, 105, 147}},
    {FUNC_FLAG_0040,
     {7,   13,  21,  25,  26,  27,  28,  33,  40,  41,  42,  43,  57,  58,  59,  60,  61,  62,  72,  73,  74,  75,
      76,  77,  78,  89,  90,  101, 102, 104, 105, 119, 121, 122, 135, 137, 138, 147, 171, 175, 176, 177, 178, 179,
      188, 189, 225, 232, 258, 260, 292, 299, 300, 301, 302, 303, 324, 325, 342, 408, 409, 431, 432, 438, 447, 457,
      512, 556, 575, 586, 587, 772, 832, 867, 879, 880, 892, 903, 904, 913, 914, 916, 917, 918, 920}},
    {FUNC_FLAG_0080, {2,  3,  9,  10, 11, 12, 14,  15,  17,  19,  34,  36,  37,  39,  47,  48, 49,
                      50, 51, 52, 79, 86, 88, 112, 113, 114, 120, 134, 139, 140, 161, 163, 201}},
    {FUNC_NOT_SCHEDULED, {84, 85, 92, 93, 103, 157, 158, 159, 160}},
    {FUNC_FLAG_0200, {21,  119, 182, 185, 188, 260, 274, 276, 278, 280, 282, 284, 286, 288, 290, 292, 294, 302,
                      304, 306, 308, 310, 312, 314, 316, 401, 403, 408, 432, 438, 448, 451, 585, 592, 593, 594}},
    {FUNC_FLAG_0400, {278, 280, 282, 284, 290, 585}},
    {FUNC_PATH_3, {106, 107, 119, 135, 137, 138, 258, 260, 278, 280, 282, 284,
                   286, 288, 290, 292, 294, 299, 300, 302, 303, 592, 593, 594}},
};

std::pair<unsigned short, unsigned short> const offset_partners[] = {
    {15, 16}, {17, 18}, {19, 20}, {34, 35}, {37, 38}, {51, 53}, {86, 87}, {139, 164}, {161, 162}, {571, 572},
};

} // namespace

FuncIdStatusVec::FuncIdStatusVec()
{
    resize_capacity(Size, 0, Size, true);
    for (FlagRow const& row : status_rows)
        for (unsigned short id : row.ids)
            (*this)[id] |= row.flag;
}

FuncIdStatusVec::~FuncIdStatusVec()
{
    clear();
}

FuncId FuncId::GetOffsetPartner() const
{
    for (auto const& [function, partner] : offset_partners)
        if (function == id)
            return FuncId(partner);
    return FuncId();
}

bool FgtMask::IsFgtMasked(unsigned int fgt) const
{
    for (FgtId const& entry : *this)
        if (entry.id == fgt)
            return true;
    return false;
}

void FgtMask::AddFgt(unsigned int fgt)
{
    if (!IsFgtMasked(fgt))
        push_back(FgtId::FromValue(fgt));
}

} // namespace Lumadex
