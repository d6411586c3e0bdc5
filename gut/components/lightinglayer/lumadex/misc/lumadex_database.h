#pragma once

#include "system/comm/database/comm_database.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"

#include <cstdint>

namespace Lumadex {

// The process's current show: a client that mirrors it on a node, or the show
// server on the machine that serves it. Set and cleaned by the start-up and
// shut-down stages on the main thread before and after every other user, so
// readers on any thread only load the pointer.
class Database {
public:
    // The show server and the service that keeps its ident file in step
    // (show/lumadex_show_server.h, show/lumadex_ident_manager.h): named here,
    // made above.
    class Server;
    class IdentManager;

    Database() = delete;

    // Throws qor::invalid "show database not set" when none is set.
    static Comm::Database* Get();
    // Takes a reference to the database and releases the previous one.
    static void Set(qor::counted_ref<Comm::Database> const& database);
    static bool IsSet();
    static void Clean();
    // Moves on at every Set and Clean, so that what a reader kept of one
    // database is not taken for another's made at the same address.
    static std::uint64_t Generation();
};

// The library's root context "Lumadex", every severity on; the units hang
// their contexts below it or below "Database".
Os::Log::Context* LumadexLogContext();
// "Database" below "Lumadex", everything but Debug.
Os::Log::Context* DatabaseLogContext();

} // namespace Lumadex
