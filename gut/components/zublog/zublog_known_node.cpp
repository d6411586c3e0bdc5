#include "zublog/zublog_known_node.h"

#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

namespace ZubLog {

bool IsKnownNodeAt(ZubNet::Framework const& framework, Gut::Guid const& sender, Net::Address const& source)
{
    if (!source.IsValid())
        return false;
    // Nodes of any version: the service serves installations mid-update too.
    ZubNet::Node::Attributes const attrs = framework.GetAttributesManager().GetAttributes(sender, false);
    return attrs.GetGuid().IsValid() && attrs.m_ip == source.GetHostIp();
}

} // namespace ZubLog
