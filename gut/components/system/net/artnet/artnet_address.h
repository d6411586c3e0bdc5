#pragma once

#include "system/net/address.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace qor {
template <class T>
class text_base;
}

namespace ArtNet {

// The IPv4 address of an Art-Net node, in host order.
using NodeAddress = Net::HostIp;

// The UDP port of Art-Net.
inline constexpr Net::HostPort Port = 6454;

// One universe of the 8-bit Art-Net port-address space: a sub-net and a
// universe inside it, both 0 to 15. 16 in both marks "no universe".
class UniverseAddress {
public:
    static constexpr std::uint16_t Invalid = 16;
    static xtti::member_map const member_list;

    UniverseAddress() = default;
    UniverseAddress(std::uint16_t subNet, std::uint16_t universe) : m_subNetIndex(subNet), m_universeIndex(universe) {}
    // Splits the SubUni byte: sub-net in the high nibble, universe in the low one.
    explicit UniverseAddress(std::uint8_t packed) { *this = packed; }
    UniverseAddress(UniverseAddress const&) = default;
    UniverseAddress& operator=(UniverseAddress const&) = default;
    UniverseAddress& operator=(std::uint8_t packed)
    {
        m_subNetIndex = packed >> 4;
        m_universeIndex = packed & 0x0F;
        return *this;
    }
    virtual ~UniverseAddress() = default;

    std::uint16_t GetSubNetIndex() const { return m_subNetIndex; }
    void SetSubNetIndex(std::uint16_t n) { m_subNetIndex = n; }
    std::uint16_t GetUniverseIndex() const { return m_universeIndex; }
    void SetUniverseIndex(std::uint16_t n) { m_universeIndex = n; }

    // The SubUni byte of a valid address. An invalid address has none: the
    // packets that carry one refuse it rather than send its cut bits.
    std::uint8_t GetPackedAddress() const
    {
        return static_cast<std::uint8_t>((m_subNetIndex << 4) | (m_universeIndex & 0xFF));
    }

    bool IsValid() const { return m_subNetIndex <= 15 && m_universeIndex <= 15; }
    explicit operator bool() const { return IsValid(); }
    void Invalidate()
    {
        m_subNetIndex = Invalid;
        m_universeIndex = Invalid;
    }

    bool operator==(UniverseAddress const& o) const
    {
        return m_subNetIndex == o.m_subNetIndex && m_universeIndex == o.m_universeIndex;
    }
    bool operator!=(UniverseAddress const& o) const { return !(*this == o); }
    bool operator<(UniverseAddress const& o) const
    {
        return m_subNetIndex != o.m_subNetIndex ? m_subNetIndex < o.m_subNetIndex : m_universeIndex < o.m_universeIndex;
    }
    bool operator>(UniverseAddress const& o) const { return o < *this; }
    bool operator<=(UniverseAddress const& o) const { return !(o < *this); }
    bool operator>=(UniverseAddress const& o) const { return !(*this < o); }

private:
    std::uint16_t m_subNetIndex = Invalid;
    std::uint16_t m_universeIndex = Invalid;
};

// A universe on one node; node 0 means none.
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
    void SetUniverseAddress(UniverseAddress const& u) { m_universeAddress = u; }

    bool IsValid() const { return m_nodeAddress != 0 && m_universeAddress.IsValid(); }
    explicit operator bool() const { return IsValid(); }
    // Forgets the node; the universe stays.
    void Invalidate() { m_nodeAddress = 0; }

    bool operator==(Address const& o) const
    {
        return m_nodeAddress == o.m_nodeAddress && m_universeAddress == o.m_universeAddress;
    }
    bool operator!=(Address const& o) const { return !(*this == o); }

    operator Net::Address() const { return Net::Address(m_nodeAddress, Port); }

private:
    NodeAddress m_nodeAddress = 0;
    UniverseAddress m_universeAddress;
};

// "3:10": sub-net and universe in decimal.
qor::text_base<char>& operator<<(qor::text_base<char>& text, UniverseAddress const& address);
// The node as Net::Address prints it without a port, a comma, then the universe.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Address const& address);

} // namespace ArtNet

XTTI_DECLARE(ArtNet::UniverseAddress);
XTTI_DECLARE(ArtNet::Address);

// Keeps the registering unit linked.
void ArtNetLinkControl();
