#pragma once

#include "pellin/widgets/TinyWindow.h"
#include "system/os/osnetworkadapter.h"

#include <array>
#include <cstdint>

class TinyNumEdit;

// DHCP, or a fixed address, netmask and gateway, for one of the node's two
// adapters: four octet editors a value, greyed and dashed under DHCP.
class InterfaceConfigWindow : public TinyMainWindow {
public:
    static constexpr std::uint16_t DhcpId = 3;
    static constexpr std::uint16_t OkId = 20;
    static constexpr std::uint16_t CancelId = 21;

    SIGNED Message(PegMessage const& msg) override;

    // With `enable` the editors take the adapter's values again; without,
    // they are greyed, skipped by the focus and show dashes.
    void EnableAddressFields(bool enable);
    // False when a value was refused (told through Os::Alert): nothing is
    // written and the screen stays.
    virtual bool ApplyChanges() = 0;

    // The value of a group of editors, first octet in the top byte.
    static std::uint32_t Compose(std::array<TinyNumEdit*, 4> const& edits);

    std::array<TinyNumEdit*, 4> m_addressEdits{};
    std::array<TinyNumEdit*, 4> m_netmaskEdits{};
    std::array<TinyNumEdit*, 4> m_gatewayEdits{};
    bool m_dhcp = false;

protected:
    explicit InterfaceConfigWindow(Os::NetworkAdapter (*read)());

    Os::NetworkAdapter (*const m_read)();
};

// The LAN's adapter: a group left at zero keeps the adapter's value, and
// only a change is written, after which the node brings its LAN adapter up
// again.
class RackNodeZubNetInterfaceConfigWindow : public InterfaceConfigWindow {
public:
    RackNodeZubNetInterfaceConfigWindow();
    bool ApplyChanges() override;
};

// The fixture network's adapter: written on every "OK", then kept in this
// node's logical-node record.
class RackNodeFixLinkInterfaceConfigWindow : public InterfaceConfigWindow {
public:
    RackNodeFixLinkInterfaceConfigWindow();
    bool ApplyChanges() override;
};
