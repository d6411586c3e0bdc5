#pragma once

// Sorted lists without repeats, as the time caches keep their pairs.

#include "system/qorlib/vector.h"

#include <algorithm>

namespace Lumadex {

// The value at its sorted place, unless an equal one is there.
template <class T>
void InsertSortedOnce(qor::vector<T>& list, T const& value)
{
    T* const at = std::lower_bound(list.begin(), list.end(), value);
    if (at != list.end() && *at == value)
        return;
    unsigned const index = static_cast<unsigned>(at - list.begin());
    list.push_back(value);
    std::rotate(list.begin() + index, list.end() - 1, list.end());
}

} // namespace Lumadex
