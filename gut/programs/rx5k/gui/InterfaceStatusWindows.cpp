#include "programs/rx5k/gui/InterfaceStatusWindows.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/InterfaceConfigWindows.h"
#include "programs/rx5k/gui/ScreenSupport.h"
#include "system/net/artnet/artnet_adapter.h"
#include "zubnet/framework/zubnet.h"

Os::NetworkAdapter LanAdapter()
{
    ZubNet::Framework* const lan = ZubNet::Get();
    return lan ? lan->GetAdapter().GetPreferredAdapter() : Os::NetworkAdapter();
}

Os::NetworkAdapter FixtureNetworkAdapter()
{
    return ArtNet::Adapter::Get();
}

InterfaceStatusWindow::InterfaceStatusWindow(Os::NetworkAdapter const& adapter, wchar_t const* title,
                                             wchar_t const* config)
    : TinyMainWindow(0, PegRect(0, 0, 159, 39), 1)
{
    std::wstring const address = screens::DottedAddress(adapter.GetAddress());
    std::wstring const hardware = screens::HardwareAddressText(adapter.GetHardwareAddress());
    Add(new TinyText(1, 0, 0, title, &arialb5, screens::TextLeft));
    Add(new TinyText(2, 12, 11, L"IP address: ", &arial5, screens::TextLeft));
    Add(new TinyText(3, 80, 11, address.c_str(), &arial5, screens::TextLeft));
    Add(new TinyText(4, 12, 22, L"MAC address: ", &arial5, screens::TextLeft));
    Add(new TinyText(5, 70, 22, hardware.c_str(), &arial5, screens::TextLeft));
    auto* toolbar = new TinyToolbar(6, PegRect(0, 32, 159, 39));
    Add(toolbar);
    toolbar->AddToEnd(screens::Button(ConfigId, config));
    toolbar->AddToEnd(screens::Button(CloseId, L"Close"));
}

SIGNED InterfaceStatusWindow::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(ConfigId, TinyTextButton::SignalClicked):
        OpenConfig();
        return 0;
    case TinySignalType(CloseId, TinyTextButton::SignalClicked):
        Destroy(this);
        return 0;
    default:
        return TinyWindow::Message(msg);
    }
}

RackNodeZubNetInterfaceStatusWindow::RackNodeZubNetInterfaceStatusWindow()
    : InterfaceStatusWindow(LanAdapter(),
                            screens::PanelPlatform::Current().rigwire ? L"Console Link Status" : L"IP Status",
                            screens::PanelPlatform::Current().rigwire ? L"Console Link Config" : L"IP Config")
{}

void RackNodeZubNetInterfaceStatusWindow::OpenConfig()
{
    screens::Open(new RackNodeZubNetInterfaceConfigWindow);
}

RackNodeFixLinkInterfaceStatusWindow::RackNodeFixLinkInterfaceStatusWindow()
    : InterfaceStatusWindow(FixtureNetworkAdapter(), L"Rigwire Status", L"Rigwire Config")
{}

void RackNodeFixLinkInterfaceStatusWindow::OpenConfig()
{
    screens::Open(new RackNodeFixLinkInterfaceConfigWindow);
}
