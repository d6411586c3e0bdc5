#pragma once

#include "system/comm/database/comm_array_iterator.h"
#include "system/qorlib/string.h"

namespace Lumadex {

// The lowest id of an object of type T in the array whose name is exactly
// `name` (a null name is empty); 0xFFFFFFFF for none. A walk never reaches
// the ids from 0xFFFFFFFE up.
template <class T>
unsigned int FirstIdNamed(Comm::ArrayRef const& array, wchar_t const* name)
{
    qor::gstring const wanted(name);
    Comm::ConstIterator<T> it(array);
    Comm::ObjectIsType<T> const ofType;
    while (it.next(ofType, throw_off))
        if (it->name == wanted)
            return it.GetId();
    return 0xFFFFFFFF;
}

} // namespace Lumadex
