#pragma once

#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"

namespace Lumadex {

// The object of type T with that id, asked for quietly; empty for no array,
// no such object and an object of another class.
template <class T>
Comm::ConstObjectRef<T> FindObject(Comm::Array* array, unsigned int id)
{
    return array ? Comm::ConstObjectRef<T>(array->GetObject(id, throw_off)) : Comm::ConstObjectRef<T>();
}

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
