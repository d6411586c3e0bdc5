#pragma once

#include "system/comm/database/comm_database.h"
#include "system/comm/store/comm_id_mapper.h"

namespace Lumadex {

// The seam between the stored forms of identifiers and a server's object
// store: a server's database holds its datastore manager as a service, with
// the id mapper manager as that manager's child, which gives each array's
// mapper (a delegated array its master's).

// True for a server's database; false for a client's and for none.
bool IsServerDatabase(Comm::Database const* database);
// The array's id mapper in the server's store; null for a database that is
// not a server's, one without a store, or an array without a mapper.
Comm::IdMapper* ServerIdMapper(Comm::Database const* database, Comm::array_id array);

} // namespace Lumadex
