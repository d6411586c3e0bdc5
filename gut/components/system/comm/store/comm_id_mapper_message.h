#pragma once

#include "system/comm/store/comm_id_map.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace Comm {

// The id mapper manager's messages after the service header of a request or
// the framing of a reply, all numbers big-endian. Sync asks the active
// server for every mapping and is answered with code 0 and a schema archive
// id map; Update carries such a map to a backup and is answered with a code
// alone, the service framing's reply.
class IdMapperMessage {
public:
    enum Command : unsigned short {
        SyncCommand = 1,
        UpdateCommand = 2,
    };
    enum UpdateCode : unsigned short {
        // Also when the receiver is not initialised and ignores the update.
        UpdateAccepted = 0,
        UpdateToClient = 1,
        UpdateUnreadable = 2,
    };

    static void WriteSyncRequest(qor::ostream& stream);
    static void WriteSyncReply(qor::ostream& stream, SchemaArchiveIdMap const& map);
    static void WriteUpdateRequest(qor::ostream& stream, SchemaArchiveIdMap const& map);

    // What follows the command id or the return code: false, with the stream
    // failed and `map` untouched, unless the whole map was there.
    static bool ReadMap(qor::istream& stream, SchemaArchiveIdMap& map);
};

} // namespace Comm
