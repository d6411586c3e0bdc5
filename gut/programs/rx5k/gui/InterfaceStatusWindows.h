#pragma once

#include "pellin/widgets/TinyWindow.h"
#include "system/os/osnetworkadapter.h"

// The address and hardware address of one of the node's two adapters, read
// once when the screen is built; its first button opens the adapter's
// configuration.
class InterfaceStatusWindow : public TinyMainWindow {
public:
    static constexpr std::uint16_t ConfigId = 7;
    static constexpr std::uint16_t CloseId = 8;

    SIGNED Message(PegMessage const& msg) override;

protected:
    InterfaceStatusWindow(Os::NetworkAdapter const& adapter, wchar_t const* title, wchar_t const* config);
    virtual void OpenConfig() = 0;
};

// The LAN's adapter (the console link).
class RackNodeZubNetInterfaceStatusWindow : public InterfaceStatusWindow {
public:
    RackNodeZubNetInterfaceStatusWindow();

protected:
    void OpenConfig() override;
};

// The fixture network's adapter.
class RackNodeFixLinkInterfaceStatusWindow : public InterfaceStatusWindow {
public:
    RackNodeFixLinkInterfaceStatusWindow();

protected:
    void OpenConfig() override;
};

// Copies of the adapters the screens show: the LAN framework's preferred
// one and the fixture network's.
Os::NetworkAdapter LanAdapter();
Os::NetworkAdapter FixtureNetworkAdapter();
