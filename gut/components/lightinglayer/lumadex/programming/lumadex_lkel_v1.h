#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

namespace qor {
class istream;
} // namespace qor

namespace Lumadex::v1 {

// The value sequence of archives up to version 6: each field a registered
// value, the setting's values by element type.
class Lkel {
public:
    // Context slot 3 of a stream holds, while an old look is read, a
    // pointer to the look's stored global flag: a global look's targets
    // are plain numbers.
    static constexpr unsigned int GlobalLookContext = 3;

    // The element type read, beyond the table or not; whether the effect
    // was stored locally, which the element cannot hold.
    static bool load(qor::istream& s, Lumadex::Lkel& element, unsigned int& type);
};

} // namespace Lumadex::v1
