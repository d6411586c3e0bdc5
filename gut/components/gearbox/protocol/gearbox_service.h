#pragma once

// The media-server service of a node: the model's store and its objects'
// groups, then the process's protocol manager, brought up once the node's
// outputs run and taken down before they stop.

#include "system/os/oslog.h"
#include "system/qorlib/string.h"

namespace GearBox {

// Starts the store, the media-server objects' groups (the HTTP servers'
// too, so that a node started again finds them) and, with this node's id,
// the process's protocol manager when one is set.
void ServiceStart(qor::cstring const& id);
// The same taken down in reverse.
void ServiceStop();

// "Service" below "GearBox".
Os::Log::Context const& ServiceLogContext();

} // namespace GearBox
