#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"

namespace ZubNet {
class Framework;
}

namespace ZubLog {

// Whether the sender is a node this one has heard announce itself from the
// address a message came from. The service hears nodes of any software
// version, so the message server's validation does not apply; this check
// keeps a host that merely claims a node's guid from changing that node's
// log settings or putting lines in its name.
bool IsKnownNodeAt(ZubNet::Framework const& framework, Gut::Guid const& sender, Net::Address const& source);

} // namespace ZubLog
