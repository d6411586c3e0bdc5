/*
 * Writes Art-Net addresses as text and registers their types and members with xtti through static
 * objects.
 */
#include "system/net/artnet/artnet_address.h"

#include "system/qorlib/text.h"

namespace ArtNet {

qor::text_base<char>& operator<<(qor::text_base<char>& text, UniverseAddress const& address)
{
    return text << address.GetSubNetIndex() << ':' << address.GetUniverseIndex();
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Address const& address)
{
    return text << Net::Address(address.GetNodeAddress(), Net::HostPort(0)) << ',' << address.GetUniverseAddress();
}

xtti::member_map const UniverseAddress::member_list =
    XTTI_MEMBERS(UniverseAddress, XTTI_MEMBER(m_subNetIndex, 20, 2388), XTTI_MEMBER(m_universeIndex, 20, 2389));

xtti::member_map const Address::member_list =
    XTTI_MEMBERS(Address, XTTI_MEMBER(m_nodeAddress, 1123, 2390), XTTI_MEMBER(m_universeAddress, 1124, 2391));

} // namespace ArtNet

// The ids must agree with the member list of Address above: 1123 for the node, 1124 for the
// universe.
xtti::typedef_reg ArtNet_NodeAddress_reg(1123, 1135);
XTTI_CLASS(ArtNet_UniverseAddress, ArtNet::UniverseAddress, 1124, "ArtNet::UniverseAddress",
           ArtNet::UniverseAddress::member_list, lifecycle, class_compare);
XTTI_CLASS(ArtNet_Address, ArtNet::Address, 1125, "ArtNet::Address", ArtNet::Address::member_list, lifecycle,
           class_compare);

// Without a reference to this function, a linker may drop the unit from a static library, and the
// registrations above with it.
void ArtNetLinkControl() {}
