#pragma once

#include "system/net/address.h"
#include "system/os/oslog.h"
#include "system/os/osnetworkadapter.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace qor {
template <class T>
class text_base;
}

namespace Acn {

// The root log context "Acn"; every sACN context hangs below it.
Os::Log::Context const& AcnLogContext();

// The destination of an sACN stream: a unicast address or a multicast group.
using NodeAddress = Net::HostIp;

// The group of universe 1 is 239.255.0.1: the universe in the low 16 bits.
inline constexpr Net::HostIp MulticastBase = 0xEFFF0000;

// One sACN universe number.
class UniverseAddress {
public:
    static xtti::member_map const member_list;

    UniverseAddress() = default;
    explicit UniverseAddress(std::uint16_t universe) : m_universeId(universe) {}
    UniverseAddress(UniverseAddress const&) = default;
    UniverseAddress& operator=(UniverseAddress const&) = default;
    virtual ~UniverseAddress() = default;

    std::uint16_t GetUniverseId() const { return m_universeId; }
    void SetUniverseId(std::uint16_t universe) { m_universeId = universe; }

    bool operator==(UniverseAddress const& o) const { return m_universeId == o.m_universeId; }
    bool operator!=(UniverseAddress const& o) const { return !(*this == o); }
    bool operator<(UniverseAddress const& o) const { return m_universeId < o.m_universeId; }

private:
    std::uint16_t m_universeId = 0;
};

class Address {
public:
    static xtti::member_map const member_list;

    Address() = default;
    Address(NodeAddress node, UniverseAddress const& universe) : m_nodeAddress(node), m_universeAddress(universe) {}
    Address(Address const&) = default;
    Address& operator=(Address const&) = default;
    virtual ~Address() = default;

    NodeAddress GetNodeAddress() const { return m_nodeAddress; }
    void SetNodeAddress(NodeAddress ip) { m_nodeAddress = ip; }
    UniverseAddress const& GetUniverseAddress() const { return m_universeAddress; }
    // A group that belongs to the old universe follows it to the new one's;
    // any other address stays.
    void SetUniverseAddress(UniverseAddress const& u);

    bool operator==(Address const& o) const
    {
        return m_nodeAddress == o.m_nodeAddress && m_universeAddress == o.m_universeAddress;
    }
    bool operator!=(Address const& o) const { return !(*this == o); }

private:
    NodeAddress m_nodeAddress = MulticastBase;
    UniverseAddress m_universeAddress;
};

// The address as Net::Address prints it without a port, a comma, the universe.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Address const& address);

// sACN goes out on the fixture-network adapter of Art-Net.
class Adapter {
public:
    static Os::NetworkAdapter Get();
};

} // namespace Acn

XTTI_DECLARE(Acn::UniverseAddress);
XTTI_DECLARE(Acn::Address);

// Keeps the registering unit linked.
void AcnAddressLinkControl();
