#pragma once

#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"

namespace Lumadex {

// The lowest id of an object of type T in the array that `match` accepts;
// 0xFFFFFFFF for none, and for no array. A walk never reaches the ids from
// 0xFFFFFFFE up.
template <class T, class Match>
unsigned int FirstIdWhere(Comm::ArrayRef const& array, Match match)
{
    Comm::ConstIterator<T> it(array);
    Comm::ObjectIsType<T> const ofType;
    while (it.next(ofType, throw_off))
        if (match(*it))
            return it.GetId();
    return 0xFFFFFFFF;
}

// The lowest id of an object of type T in the database's array whose name
// is exactly `name` (a null name is empty); 0xFFFFFFFF for none, and for a
// database without the array, logged as an Error. A walk never reaches the
// ids from 0xFFFFFFFE up.
template <class T>
unsigned int FirstIdNamed(Comm::Database const& database, unsigned int arrayId, wchar_t const* name,
                          Os::Log::Context const& context, char const* noArray)
{
    Comm::ArrayRef const array = database.GetArray(arrayId);
    if (!array) {
        OS_LOG(context, Os::Log::Error, noArray);
        return 0xFFFFFFFF;
    }
    qor::gstring const wanted(name);
    return FirstIdWhere<T>(array, [&wanted](T const& object) { return object.name == wanted; });
}

} // namespace Lumadex
