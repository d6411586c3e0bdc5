/*
 * Decides whether a patch record means a given media server. Of gathers UUID and address from the
 * product branch, leaving a member at its default when its node is absent, and the record overload
 * hands the fields of the two known record kinds to the comparing one.
 */
#include "gearbox/linking/server_match.h"

#include "gearbox/model/schema.h"

namespace GearBox {

namespace {

// 0.0.0.0 is no server, and text that is no address reads as all ones.
bool IsServerIp(Net::HostIp ip)
{
    return ip != 0 && ip != 0xFFFFFFFFu;
}

} // namespace

ServerIdentity ServerIdentity::Of(TreeNode& root)
{
    ServerIdentity identity;
    if (TreeNode::Ptr const uuid = root.Find(Schema::Product::UUID()))
        identity.m_uuid = uuid->GetValueAsCString();
    if (TreeNode::Ptr const address = root.Find(Schema::Product::TcpIpAddress()))
        identity.m_address.SetAddress(address->GetValueAsCString().c_str());
    return identity;
}

bool ServerIdentity::Matches(qor::cstring const& uuid, Lumadex::NetAddress const& address) const
{
    // Differing UUIDs do not refuse the match; the address still decides.
    if (!m_uuid.empty() && m_uuid == uuid)
        return true;
    Net::HostIp const ip = address.ipAddress.ip;
    if (!IsServerIp(ip) || ip != m_address.GetHostIp())
        return false;
    Net::HostPort const port = m_address.GetHostPort();
    // Port 0 stands for not given: 4811 against 0 matches, 4811 against 4812 does not.
    return port == 0 || address.portNum == 0 || port == address.portNum;
}

bool ServerIdentity::Matches(Lumadex::PatchRecord const& record) const
{
    if (auto const* citp = dynamic_cast<Lumadex::CitpRecord const*>(&record))
        return Matches(citp->m_uuid, citp->m_address);
    // This record passes no UUID, so its address alone decides.
    if (auto const* http = dynamic_cast<Lumadex::KestrineRecord const*>(&record))
        return Matches(qor::cstring(), http->address);
    return false;
}

} // namespace GearBox
