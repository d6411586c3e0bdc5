/*
 * Writes a command id or return code, followed by the schema map where there is one, and reads
 * such a map back.
 */
#include "system/comm/store/comm_id_mapper_message.h"

#include "system/qorlib/stream.h"

namespace Comm {

void IdMapperMessage::WriteSyncRequest(qor::ostream& stream)
{
    stream << static_cast<unsigned short>(SyncCommand);
}

void IdMapperMessage::WriteSyncReply(qor::ostream& stream, SchemaArchiveIdMap const& map)
{
    // Without the cast the literal would be written as an int, not at the width of the codes.
    stream << static_cast<unsigned short>(0) << map;
}

void IdMapperMessage::WriteUpdateRequest(qor::ostream& stream, SchemaArchiveIdMap const& map)
{
    stream << static_cast<unsigned short>(UpdateCommand) << map;
}

bool IdMapperMessage::ReadMap(qor::istream& stream, SchemaArchiveIdMap& map)
{
    stream >> map;
    return stream.igood();
}

} // namespace Comm
