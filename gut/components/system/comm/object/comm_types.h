#pragma once

// The ids and counted references that the whole object database and the
// libraries above it name.

#include "system/qorlib/circ.h"
#include "system/qorlib/counted_ref.h"

#include <cstdint>
#include <list>

namespace Comm {

// An object within one array, an array (its schema's id) and a stored object
// in a datastore: 32 bits each on the wire and on disk.
using ObjectId = std::uint32_t;
using array_id = std::uint32_t;
using archive_id = std::uint32_t;
using short_id = std::uint16_t;
// The identity stamp of one instance of an object; 1 and 2 stand for the
// reference markers in the binary form, so instances are numbered from 3.
using sequence_num = std::uint32_t;
// An object's count of committed revisions, compared across the wrap.
using version_num = circ;

// No valid id of any kind; as the id of a new object it asks for one.
inline constexpr ObjectId invalid_object_id = 0xFFFFFFFF;

// The id and sequence number a new object is added under: the id in, where
// the caller chose one (invalid_object_id asks for a fresh one), both out.
struct object_reference {
    ObjectId id = invalid_object_id;
    sequence_num sequence = 0;
};

// The arrays a change concerns, by id.
using ArrayIdList = std::list<unsigned int>;

class Array;
class Server;
using ArrayRef = qor::counted_ref<Array>;
using ServerRef = qor::counted_ref<Server>;

} // namespace Comm
