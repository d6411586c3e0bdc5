#include "zublog/zublog_known_node.h"

#include "zubnet/framework/zubnet.h"

namespace ZubLog {

// The framework keeps no table of the nodes it heard yet, so no sender can
// be vouched for: every one is refused.
bool IsKnownNodeAt(ZubNet::Framework const&, Gut::Guid const&, Net::Address const&)
{
    return false;
}

} // namespace ZubLog
