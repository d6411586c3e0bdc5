#pragma once

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "system/comm/object/comm_types.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"

namespace Comm {
class Database;
}

namespace Lumadex {

// The process's fixture library: a server database opened on the library
// directory named last in the persistent "last_library.%" file, expanded
// first from the archive beside it when only that is there, opened once and
// shared through counted references. The library is read only: its schemas
// are not initialised and nothing is written at commit. One lock guards
// the process-wide state.
class FixtureLibrary {
public:
    FixtureLibrary() = delete;

    // The opened library server, or null when it cannot be found, expanded,
    // registered or opened (the library opened before stays then). A path
    // unchanged since the last open answers the cached server.
    static Comm::ServerRef Get();
    // The current library path: the last entry of the last-library file,
    // which an unreadable file or an empty list seeds with the default.
    static qor::gstring GetPath();
    // Appends the path to the last-library file and makes it current; the
    // next Get opens it. A failed write is logged and the path current all
    // the same.
    static void SetPath(qor::gstring const& path);
    // The identifier of the current library, read on first use and after
    // each open.
    static ShowIdentifier GetIdentifier();
    // Registers the library's arrays on the database in their order: the
    // model's, the stored definitions', the media store's and the compound
    // types', then the arrays kept empty in memory for shows' references;
    // false after the Error line of the first refused.
    static bool RegisterSchemas(Comm::Database& database);
};

// "FixtureLibrary" below "Lumadex".
Os::Log::Context const& FixtureLibraryLogContext();

} // namespace Lumadex
