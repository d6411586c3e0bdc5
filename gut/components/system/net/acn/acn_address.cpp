/*
 * Keeps an sACN multicast destination in step with its universe, prints addresses, and registers
 * both address classes and their members with XTTI.
 */
#include "system/net/acn/acn_address.h"

#include "system/net/artnet/artnet_adapter.h"
#include "system/qorlib/text.h"

namespace Acn {

Os::Log::Context const& AcnLogContext()
{
    static Os::Log::Context context("Acn", Os::Log::AllButDebug);
    return context;
}

void Address::SetUniverseAddress(UniverseAddress const& u)
{
    if ((m_nodeAddress & 0xFFFF0000u) == MulticastBase &&
        (m_nodeAddress & 0xFFFFu) == m_universeAddress.GetUniverseId())
        m_nodeAddress = MulticastBase | u.GetUniverseId();
    m_universeAddress = u;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Address const& address)
{
    return text << Net::Address(address.GetNodeAddress(), Net::HostPort(0)) << L','
                << address.GetUniverseAddress().GetUniverseId();
}

Os::NetworkAdapter Adapter::Get()
{
    return ArtNet::Adapter::Get();
}

xtti::member_map const UniverseAddress::member_list =
    XTTI_MEMBERS(UniverseAddress, XTTI_MEMBER(m_universeId, 20, 2569));

// The numbers 1206 and 1207 are registered below for the node address and UniverseAddress, so both
// places change together.
xtti::member_map const Address::member_list =
    XTTI_MEMBERS(Address, XTTI_MEMBER(m_nodeAddress, 1206, 2570), XTTI_MEMBER(m_universeAddress, 1207, 2571));

} // namespace Acn

xtti::typedef_reg Acn_NodeAddress_reg(1206, 1135);
XTTI_CLASS(Acn_UniverseAddress, Acn::UniverseAddress, 1207, "Acn::UniverseAddress", Acn::UniverseAddress::member_list,
           lifecycle, class_compare);
XTTI_CLASS(Acn_Address, Acn::Address, 1208, "Acn::Address", Acn::Address::member_list, lifecycle, class_compare);

void AcnAddressLinkControl() {}
