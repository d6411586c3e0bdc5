#pragma once

// Protocol meanings of physical ids: Art-Net, sACN and visualiser universes
// packed into the members of a plain PhysicalDevice::Id, so that a view
// survives every copy, comparison and stored form of the id unchanged. The
// views add no members; bit 0 is the least significant bit, and IPv4
// addresses have their first octet in the most significant byte.

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/net/acn/acn_address.h"
#include "system/net/artnet/artnet_address.h"

#include <cstdint>

namespace PhysicalDevice {

// An Art-Net universe, of the types "DmxArtNet Output", "DmxVisualizer" and
// "DmxArtNet Input": the product id holds the sub-net in bits 0-7, the
// broadcast flag in bit 8 and the transmit-on-change flag in bit 9; the
// serial number the node's address; the index the universe within the
// sub-net. Another type is refused with qor::invalid "Invalid device type".
class ArtNetId : public Id {
public:
    explicit ArtNetId(Type type);
    ArtNetId(ArtNet::Address const& address, Type type);
    ArtNetId(Id const& id);
    ArtNetId(ArtNetId const&) = default;
    ArtNetId& operator=(ArtNetId const&) = default;
    ~ArtNetId() override = default;

    // Node and universe; the type and flags stay.
    ArtNetId& operator=(ArtNet::Address const& address);
    // A refused id leaves this one unchanged.
    ArtNetId& operator=(Id const& id);

    void SetNodeAddress(unsigned const& address) { m_serialNumber = address; }
    // The stored node, or with the broadcast flag the directed broadcast
    // address of the Art-Net adapter as it is at this call.
    unsigned GetNodeAddress() const;

    bool IsBroadcast() const { return m_productId & BroadcastBit; }
    void SetBroadcast(bool on) { SetProductIdBits(BroadcastBit, on); }
    bool IsTransmitOnChange() const { return m_productId & TransmitOnChangeBit; }
    void SetTransmitOnChange(bool on) { SetProductIdBits(TransmitOnChangeBit, on); }

    // The sub-net into the low byte of the product id, the flag byte kept.
    void SetUniverseAddress(ArtNet::UniverseAddress const& address);
    ArtNet::UniverseAddress GetUniverseAddress() const;

    operator ArtNet::Address() const { return ArtNet::Address(GetNodeAddress(), GetUniverseAddress()); }

    static bool IsAllowed(Type type)
    {
        return type == DmxArtNetOutput || type == DmxVisualizer || type == DmxArtNetInput;
    }

private:
    static constexpr ProductId BroadcastBit = 0x0100;
    static constexpr ProductId TransmitOnChangeBit = 0x0200;
};

// An sACN universe, of the type "DmxAcn" only: the product id holds the
// priority in bits 0-7, the transmit-on-change flag in bit 8 and the
// per-channel-priority flag in bit 9; the serial number the destination;
// the index the universe. Another type is refused with qor::runtime.
//
// Priorities 0-255 are stored as given. E1.31 allows 0-200: the sender
// clamps the priority it puts in a packet, not this id.
class DmxAcnId : public Id {
public:
    static constexpr unsigned char DefaultPriority = 100;

    // Universe 0 at its group 239.255.0.0, priority 100, transmit on change.
    DmxAcnId();
    // Priority 0 and both flags off.
    explicit DmxAcnId(Acn::Address const& address);
    DmxAcnId(Id const& id);
    DmxAcnId(DmxAcnId const&) = default;
    DmxAcnId& operator=(DmxAcnId const&) = default;
    ~DmxAcnId() override = default;

    // Node, then universe; priority and flags stay.
    DmxAcnId& operator=(Acn::Address const& address);
    // A refused id leaves this one unchanged.
    DmxAcnId& operator=(Id const& id);

    void SetNodeAddress(unsigned const& address) { m_serialNumber = address; }
    unsigned GetNodeAddress() const { return m_serialNumber; }

    Acn::UniverseAddress GetUniverseAddress() const { return Acn::UniverseAddress(m_index); }
    // A destination at the old universe's own group moves to the new one's;
    // a unicast or any other group stays.
    void SetUniverseAddress(Acn::UniverseAddress const& universe);
    void SetDefaultMulticast() { m_serialNumber = Acn::MulticastBase | m_index; }
    bool IsDefaultMulticast() const
    {
        return (m_serialNumber & 0xFFFF0000) == Acn::MulticastBase && (m_serialNumber & 0xFFFF) == m_index;
    }

    unsigned char GetPriority() const { return static_cast<unsigned char>(m_productId & 0xFF); }
    // The low byte of the value; the flag byte stays.
    void SetPriority(unsigned short priority)
    {
        m_productId = static_cast<ProductId>((m_productId & 0xFF00) | (priority & 0xFF));
    }

    bool IsTransmitOnChange() const { return m_productId & TransmitOnChangeBit; }
    void SetTransmitOnChange(bool on) { SetProductIdBits(TransmitOnChangeBit, on); }
    bool IsTransmitChannelPriority() const { return m_productId & ChannelPriorityBit; }
    void SetTransmitChannelPriority(bool on) { SetProductIdBits(ChannelPriorityBit, on); }

    operator Acn::Address() const { return Acn::Address(GetNodeAddress(), GetUniverseAddress()); }

private:
    static constexpr ProductId TransmitOnChangeBit = 0x0100;
    static constexpr ProductId ChannelPriorityBit = 0x0200;
};

// A universe sent to a visualiser, of any type: the product id holds the
// universe byte (sub-net in bits 4-7, universe in bits 0-3) in bits 0-7, the
// transmit-on-change flag in bit 9 and the visualiser's manufacturer id in
// bits 12-15; the serial number the visualiser's address.
class VisualizerNetId : public Id {
public:
    explicit VisualizerNetId(Type type) : Id(type, 0, 0, 0, 0) {}
    VisualizerNetId(Id const& id) : Id(id) {}
    VisualizerNetId(VisualizerNetId const&) = default;
    VisualizerNetId& operator=(VisualizerNetId const&) = default;
    ~VisualizerNetId() override = default;

    void SetUniverse(unsigned char universe)
    {
        m_productId = static_cast<ProductId>((m_productId & 0xFF00) | universe);
    }
    unsigned char GetUniverse() const { return static_cast<unsigned char>(m_productId & 0xFF); }
    // The low 4 bits of the value.
    void SetManufacturerId(unsigned char id)
    {
        m_productId = static_cast<ProductId>((m_productId & 0x0FFF) | ((id & 0x0F) << 12));
    }
    unsigned char GetManufacturerId() const { return static_cast<unsigned char>(m_productId >> 12); }

    void SetNodeAddress(unsigned const& address) { m_serialNumber = address; }
    unsigned GetNodeAddress() const { return m_serialNumber; }

    bool IsTransmitOnChange() const { return m_productId & TransmitOnChangeBit; }
    void SetTransmitOnChange(bool on) { SetProductIdBits(TransmitOnChangeBit, on); }

    operator ArtNet::Address() const
    {
        return ArtNet::Address(GetNodeAddress(), ArtNet::UniverseAddress(GetUniverse() >> 4, GetUniverse() & 0x0F));
    }

private:
    static constexpr ProductId TransmitOnChangeBit = 0x0200;
};

} // namespace PhysicalDevice
