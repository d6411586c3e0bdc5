#pragma once

#include "gearbox/model/tree_node.h"

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "system/net/address.h"
#include "system/qorlib/string.h"

namespace GearBox {

// How a media server is known in the show's patch records, read from its
// product branch: the UUID it announced and the address at
// '//Product/TcpIpAddress' ("host" or "host:port"). Every match of a show
// fixture to a server goes through here, so that a fixture links the same
// server whoever looks.
class ServerIdentity {
public:
    // No UUID, no address: matches nothing.
    ServerIdentity() = default;
    ServerIdentity(qor::cstring const& uuid, Net::Address const& address) : m_uuid(uuid), m_address(address) {}
    // Read under the caller's hold of the tree's lock.
    static ServerIdentity Of(TreeNode& root);

    qor::cstring const& GetUuid() const { return m_uuid; }
    Net::Address const& GetAddress() const { return m_address; }

    // The same non-empty UUID wins; otherwise the same IPv4 address, the
    // ports compared only when both are given. An empty UUID, and an
    // address 0.0.0.0 or one that was no address, match nothing.
    bool Matches(qor::cstring const& uuid, Lumadex::NetAddress const& address) const;
    // Of a CITP or an HTTP media server's record; any other record, never.
    bool Matches(Lumadex::PatchRecord const& record) const;

private:
    qor::cstring m_uuid;
    Net::Address m_address;
};

} // namespace GearBox
