#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"

#include <typeinfo>

namespace Lumadex {

namespace detail {

// The entry's object where it is a T; the exact type is compared before the
// cast, since a node array holds records of few types.
template <class T>
T const* AsNode(Comm::ObjectRef<Comm::Object> const& entry)
{
    Comm::Object const* const object = entry.GetObject();
    if (object == nullptr)
        return nullptr;
    if (typeid(*object) == typeid(T))
        return static_cast<T const*>(object);
    return dynamic_cast<T const*>(object);
}

// Calls visit(id, record) for each cached record of type T in ascending
// object id until it returns true, under the array's lock, reading the
// records in place. At an object known only by id it stops, false, with
// that id in `unloaded`.
template <class T, class Visit>
bool VisitCached(Comm::Array const& array, Visit const& visit, Comm::ObjectId& unloaded)
{
    unloaded = Comm::invalid_object_id;
    array.VisitCache([&](Comm::ObjectId id, Comm::ObjectRef<Comm::Object> const& entry) {
        if (entry.IsNotLoaded()) {
            unloaded = id;
            return true;
        }
        T const* const node = AsNode<T>(entry);
        return node != nullptr && visit(id, *node);
    });
    return unloaded == Comm::invalid_object_id;
}

// The same over every record, all under the array's lock, so that a
// concurrent commit never shows half of its changes: from the first object
// known only by id on, the array's walk loads them as it goes.
template <class T, class Visit>
void VisitNodes(Comm::Array const& array, Visit const& visit)
{
    Os::Key const hold(array.GetLock());
    Comm::ObjectId unloaded = Comm::invalid_object_id;
    if (VisitCached<T>(array, visit, unloaded))
        return;
    auto& walked = const_cast<Comm::Array&>(array);
    Comm::ObjectId cursor = unloaded == 0 ? Comm::invalid_object_id : unloaded - 1;
    for (;;) {
        Comm::ObjectRef<Comm::Object> const entry = walked.get_next(cursor, throw_off);
        if (cursor == Comm::Array::EndId)
            return;
        T const* const node = AsNode<T>(entry);
        if (node != nullptr && visit(cursor, *node))
            return;
    }
}

} // namespace detail

// The first record of type T, in ascending object id, that the test
// accepts, with its id; empty and invalid_object_id when none does.
template <class T, class Test>
Comm::ObjectRef<T> FindFirstNode(Comm::Array const& array, unsigned int& id, Test const& test)
{
    Comm::ObjectRef<T> found;
    id = Comm::invalid_object_id;
    detail::VisitNodes<T>(array, [&](Comm::ObjectId at, T const& node) {
        if (!test(node))
            return false;
        id = at;
        found = Comm::ObjectRef<T>(const_cast<T*>(&node));
        return true;
    });
    return found;
}

// How many records of type T the test accepts.
template <class T, class Test>
unsigned int CountNodes(Comm::Array const& array, Test const& test)
{
    unsigned int count = 0;
    detail::VisitNodes<T>(array, [&](Comm::ObjectId, T const& node) {
        count += test(node) ? 1 : 0;
        return false;
    });
    return count;
}

} // namespace Lumadex
