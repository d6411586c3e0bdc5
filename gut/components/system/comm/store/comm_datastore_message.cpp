/*
 * Puts the datastores' sync and update messages on a stream and takes them off again. Each writer
 * begins with one unsigned short, the command of a request or the code of a reply. The readers
 * start behind that word, so the caller has to consume it first and pick the reader that fits the
 * exchange.
 */
#include "system/comm/store/comm_datastore_message.h"

#include "system/qorlib/stream.h"

namespace Comm {

void DatastoreMessage::WriteSyncRequest(qor::ostream& stream, std::uint32_t version)
{
    stream << static_cast<unsigned short>(SyncCommand) << version;
}

void DatastoreMessage::WriteWholeSyncRequest(qor::ostream& stream)
{
    stream << static_cast<unsigned short>(SyncCommand);
}

void DatastoreMessage::WriteUpdateRequest(qor::ostream& stream, ObjectMap const& changes)
{
    stream << static_cast<unsigned short>(UpdateCommand) << changes;
}

void DatastoreMessage::WriteVersionReply(qor::ostream& stream, std::uint32_t version)
{
    stream << static_cast<unsigned short>(Accepted) << version;
}

void DatastoreMessage::WriteObjectReply(qor::ostream& stream, ObjectId id, ObjectRef<Object> const& ref)
{
    // An empty reference is the word 0, which the receiver passes over.
    stream << static_cast<unsigned short>(Accepted) << std::uint32_t(id) << ref;
}

void DatastoreMessage::WriteEndReply(qor::ostream& stream)
{
    stream << static_cast<unsigned short>(Accepted) << std::uint32_t(EndMarker);
}

void DatastoreMessage::WriteMapReply(qor::ostream& stream, ObjectMap const& objects)
{
    stream << static_cast<unsigned short>(Accepted) << objects;
}

bool DatastoreMessage::ReadVersion(qor::istream& stream, std::uint32_t& version)
{
    // Read into a local first, so a short stream leaves the caller's version as it was.
    std::uint32_t word = 0;
    stream >> word;
    if (!stream.igood())
        return false;
    version = word;
    return true;
}

bool DatastoreMessage::ReadObject(qor::istream& stream, ObjectId& id, ObjectRef<Object>& ref)
{
    std::uint32_t word = 0;
    stream >> word;
    if (!stream.igood())
        return false;
    id = word;
    // The end marker ends the read without touching `ref`, which keeps what the caller had in it.
    return id == EndMarker || ReadReference(stream, ref);
}

bool DatastoreMessage::ReadMap(qor::istream& stream, ObjectMap& objects)
{
    stream >> objects;
    return stream.igood();
}

} // namespace Comm
