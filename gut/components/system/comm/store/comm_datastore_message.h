#pragma once

#include "system/comm/object/comm_object_map.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace Comm {

// The datastores' messages after the service header of a request or the
// framing of a reply, all numbers big-endian. Every kind answers Sync and
// Update under the same command ids.
//
// A directory datastore's Sync carries the requester's version and is
// answered with a series of replies on its connection: the version, then,
// only when the versions differ, one reply per object in ascending id and
// an end reply. The other kinds' Sync carries nothing and is answered with
// the whole object map in one reply. Update carries a commit's changes,
// an entry without an object being a removal, and is answered with a code.
class DatastoreMessage {
public:
    enum Command : unsigned short {
        SyncCommand = 1,
        UpdateCommand = 2,
    };
    enum Code : unsigned short {
        Accepted = 0,
        // The directory datastore's Sync request without its version, and
        // the other kinds' unreadable Update.
        Unreadable = 1,
        // The directory datastore's unreadable Update.
        UpdateUnreadable = 3,
        // The Update was read but this server's array refused it: the backup
        // copies the whole datastore again.
        UpdateNotApplied = 4,
    };
    // The object id of a directory sync's end reply.
    static constexpr ObjectId EndMarker = 0xFFFFFFFF;

    static void WriteSyncRequest(qor::ostream& stream, std::uint32_t version);
    static void WriteWholeSyncRequest(qor::ostream& stream);
    static void WriteUpdateRequest(qor::ostream& stream, ObjectMap const& changes);

    // Each reply's code and payload.
    static void WriteVersionReply(qor::ostream& stream, std::uint32_t version);
    static void WriteObjectReply(qor::ostream& stream, ObjectId id, ObjectRef<Object> const& ref);
    static void WriteEndReply(qor::ostream& stream);
    static void WriteMapReply(qor::ostream& stream, ObjectMap const& objects);

    // What follows the command id or a reply's code; false, with the
    // stream failed, unless all of it was there.
    static bool ReadVersion(qor::istream& stream, std::uint32_t& version);
    // An object reply: the id and, unless it is the end marker, the
    // reference, which stays without an object when the sender had none.
    static bool ReadObject(qor::istream& stream, ObjectId& id, ObjectRef<Object>& ref);
    // Only a whole map is added to `objects`.
    static bool ReadMap(qor::istream& stream, ObjectMap& objects);

    // Whether the receiver of a directory sync pauses after the given object
    // reply (counted from 1): after the 9th and then after every 10th, so
    // that the sender's lock and the disk are left to others now and then.
    static bool PausesAfter(unsigned int objectReplies) { return (objectReplies + 1) % 10 == 0; }
};

} // namespace Comm
