#pragma once

#include "system/comm/database/comm_database.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// Describes every array of the show to the database, in the order that puts
// each master array before those sharing its id mapper; stops at the first
// failure.
bool RegisterShowSchema(qor::counted_ref<Comm::Database> database);

// Calls the link-control functions of the units that register types, so
// that a program linking the library keeps them and their registrations.
void LinkControl();

} // namespace Lumadex
