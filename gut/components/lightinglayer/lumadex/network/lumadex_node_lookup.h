#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"

namespace Lumadex {

// The first record of type T, in ascending object id, that the test
// accepts, with its id; empty and invalid_object_id when none does. Holds
// the array's lock for the whole walk, so that a concurrent commit never
// shows half of its changes.
template <class T, class Test>
Comm::ObjectRef<T> FindFirstNode(Comm::Array const& array, unsigned int& id, Test const& test)
{
    Os::Key const hold = array.GetKey();
    Comm::ConstIterator<T> node(Comm::ArrayRef(const_cast<Comm::Array*>(&array)));
    Comm::ObjectIsType<T> const ofType;
    while (node.next(ofType, throw_off))
        if (test(*node)) {
            id = node.GetId();
            return Comm::ObjectRef<T>(const_cast<T*>(node.get()));
        }
    id = Comm::invalid_object_id;
    return {};
}

// How many records of type T the test accepts, under the array's lock.
template <class T, class Test>
unsigned int CountNodes(Comm::Array const& array, Test const& test)
{
    Os::Key const hold = array.GetKey();
    Comm::ConstIterator<T> node(Comm::ArrayRef(const_cast<Comm::Array*>(&array)));
    Comm::ObjectIsType<T> const ofType;
    unsigned int count = 0;
    while (node.next(ofType, throw_off))
        count += test(*node) ? 1 : 0;
    return count;
}

} // namespace Lumadex
