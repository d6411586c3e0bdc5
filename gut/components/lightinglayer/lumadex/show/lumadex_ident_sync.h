#pragma once

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"

#include <optional>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace Lumadex {

// The ident file's sync between the servers of a show, as bytes: a request
// is the ident manager's route header and the command alone; a reply is a
// 16-bit status and, for status 0, the identifier as an object reference.
class IdentSync {
public:
    IdentSync() = delete;

    static constexpr unsigned short SyncCommand = 1;

    enum Status : unsigned short {
        Sent = 0,
        // The answering database is a client, not a server.
        FromClient = 1,
        // The answering server has no valid ident file.
        NoIdentFile = 2,
    };

    static void WriteRequest(qor::ostream& stream);
    // Status 0 and the identifier as a new object (sequence 3), or status 2
    // without one.
    static void WriteReply(qor::ostream& stream, ShowIdentifier const* identifier);
    // The identifier of a status-0 reply from its payload on; nothing when
    // the payload cannot be read or names no identifier.
    static std::optional<ShowIdentifier> ReadIdentifier(qor::istream& stream);
};

} // namespace Lumadex
