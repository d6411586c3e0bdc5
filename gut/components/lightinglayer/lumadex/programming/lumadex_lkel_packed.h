#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

#include <array>

namespace qor {
class istream;
} // namespace qor

// The packed words of archives 7 to 11: 16-bit big-endian words, a 4-bit
// element type, short ids that the full ids after the element complete.
// Version 7 has the first layout, 8 to 11 the second.
namespace Lumadex {

struct LkelPackedLayout;
// Bytes by timing type and element type.
using PackedSizeTable = std::array<std::array<unsigned int, 16>, 4>;

// Reads one element of the layout; whether it is an effect stored locally,
// which the element cannot hold.
bool LoadPackedLkel(qor::istream& s, Lkel& element, LkelPackedLayout const& layout);

namespace v7 {
class Lkel {
public:
    static PackedSizeTable const TypeToSize;
    // The word the setting starts at, by timing type.
    static unsigned int const TypeToSettingOffset[4];
    static LkelPackedLayout const Layout;

    static bool load(qor::istream& s, Lumadex::Lkel& element) { return LoadPackedLkel(s, element, Layout); }
};
} // namespace v7

namespace v11 {
class Lkel {
public:
    static PackedSizeTable const& TypeToSize;
    static unsigned int const (&TypeToSettingOffset)[4];
    static LkelPackedLayout const Layout;

    static bool load(qor::istream& s, Lumadex::Lkel& element) { return LoadPackedLkel(s, element, Layout); }
};
} // namespace v11

} // namespace Lumadex
