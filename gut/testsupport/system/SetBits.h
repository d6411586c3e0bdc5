#pragma once

// Header-only: include from tests that link libsystem.

#include "system/qorlib/bitvec.h"

#include <vector>

namespace testsupport {

// The numbers of the set bits, ascending.
inline std::vector<unsigned int> SetBits(qor::bitvec const& bits)
{
    std::vector<unsigned int> set;
    for (unsigned int i = 0; i < bits.size(); ++i)
        if (bits.test(i))
            set.push_back(i);
    return set;
}

} // namespace testsupport
