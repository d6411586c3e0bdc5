/*
 * Moves Art-Net and sACN addresses in and out of the packed members of a plain id. Conversions
 * from an id check its type before a member is written, and assignments from an address go through
 * the setters, which keep the flag bits.
 */
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"

#include "system/net/artnet/artnet_adapter.h"
#include "system/qorlib/exception.h"

namespace PhysicalDevice {

namespace {

// Returns its argument so that the check can sit inside a base initialiser and throw before the id
// is built.
Type CheckedArtNetType(Type type)
{
    if (!ArtNetId::IsAllowed(type))
        throw qor::invalid(L"Invalid device type");
    return type;
}

Id const& CheckedArtNetId(Id const& id)
{
    CheckedArtNetType(id.GetType());
    return id;
}

Id const& CheckedAcnId(Id const& id)
{
    if (id.GetType() != DmxAcn)
        throw qor::runtime(L"runtime exception");
    return id;
}

} // namespace

ArtNetId::ArtNetId(Type type) : Id(CheckedArtNetType(type), 0, 0, 0, 0) {}

// Delegates first, so the type is checked and the flags are zero before the address is filled in.
ArtNetId::ArtNetId(ArtNet::Address const& address, Type type) : ArtNetId(type)
{
    *this = address;
}

ArtNetId::ArtNetId(Id const& id) : Id(CheckedArtNetId(id)) {}

ArtNetId& ArtNetId::operator=(ArtNet::Address const& address)
{
    SetNodeAddress(address.GetNodeAddress());
    SetUniverseAddress(address.GetUniverseAddress());
    return *this;
}

ArtNetId& ArtNetId::operator=(Id const& id)
{
    Id::operator=(CheckedArtNetId(id));
    return *this;
}

unsigned ArtNetId::GetNodeAddress() const
{
    if (!IsBroadcast())
        return m_serialNumber;
    Os::NetworkAdapter const adapter = ArtNet::Adapter::Get();
    // Sets every host bit: with netmask 0xFF000000 the low 24 bits all become ones.
    return adapter.GetAddress() | ~adapter.GetNetmask();
}

void ArtNetId::SetUniverseAddress(ArtNet::UniverseAddress const& address)
{
    // Product id 0x0301 with sub-net 5 becomes 0x0305, both flags kept.
    m_productId = static_cast<ProductId>((m_productId & 0xFF00) | (address.GetSubNetIndex() & 0xFF));
    m_index = address.GetUniverseIndex();
}

ArtNet::UniverseAddress ArtNetId::GetUniverseAddress() const
{
    return ArtNet::UniverseAddress(static_cast<std::uint16_t>(m_productId & 0xFF), m_index);
}

DmxAcnId::DmxAcnId() : Id(DmxAcn, 0, 0, Acn::MulticastBase, 0)
{
    // Fills the low byte, then bit 8: the product id goes from 0 to 0x0064 to 0x0164.
    SetPriority(DefaultPriority);
    SetTransmitOnChange(true);
}

DmxAcnId::DmxAcnId(Acn::Address const& address) : Id(DmxAcn, 0, 0, 0, 0)
{
    *this = address;
}

DmxAcnId::DmxAcnId(Id const& id) : Id(CheckedAcnId(id)) {}

DmxAcnId& DmxAcnId::operator=(Acn::Address const& address)
{
    // The order matters, since setting the universe tests the destination just stored against the
    // old universe number.
    SetNodeAddress(address.GetNodeAddress());
    SetUniverseAddress(address.GetUniverseAddress());
    return *this;
}

DmxAcnId& DmxAcnId::operator=(Id const& id)
{
    Id::operator=(CheckedAcnId(id));
    return *this;
}

void DmxAcnId::SetUniverseAddress(Acn::UniverseAddress const& universe)
{
    // Must be read before m_index changes, because the test compares against it. Going from
    // universe 1 to 2, MulticastBase | 1 becomes MulticastBase | 2.
    bool const followed = IsDefaultMulticast();
    m_index = universe.GetUniverseId();
    if (followed)
        SetDefaultMulticast();
}

} // namespace PhysicalDevice
