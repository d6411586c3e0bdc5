#include "programs/rx5k/gui/InterfaceConfigWindows.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyKeys.h"
#include "pellin/widgets/TinyNumEdit.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/InterfaceStatusWindows.h"
#include "programs/rx5k/gui/ScreenSupport.h"
#include "system/application/gutapplication.h"

namespace {

using Origin = Os::NetworkAdapter::Origin;

constexpr std::int16_t OctetLefts[4] = {70, 92, 114, 136};

void AddOctets(InterfaceConfigWindow& window, std::array<TinyNumEdit*, 4>& edits, std::uint16_t firstId,
               std::int16_t top)
{
    for (std::size_t i = 0; i < edits.size(); ++i) {
        edits[i] = new TinyNumEdit(static_cast<std::uint16_t>(firstId + i), OctetLefts[i], top, 3, 0, 255, 0, false);
        window.Add(edits[i]);
    }
}

void ShowOctets(std::array<TinyNumEdit*, 4> const& edits, std::uint32_t value)
{
    for (std::size_t i = 0; i < edits.size(); ++i)
        edits[i]->SetValue((value >> (24 - 8 * i)) & 0xFF, true);
}

// A refused value is named on the panel and nothing is written.
bool Refused(Os::NetworkAdapter const& adapter)
{
    if (adapter.GetName().empty()) {
        screens::Alert(L"Adapter not found");
        return true;
    }
    if (adapter.GetOrigin() == Origin::Dhcp)
        return false;
    wchar_t const* const refused =
        screens::RefusedAddressSettings(adapter.GetAddress(), adapter.GetNetmask(), adapter.GetGateway());
    if (refused)
        screens::Alert(refused);
    return refused != nullptr;
}

} // namespace

InterfaceConfigWindow::InterfaceConfigWindow(Os::NetworkAdapter (*read)())
    : TinyMainWindow(0, PegRect(0, 0, 159, 39), 1), m_read(read)
{
    m_dhcp = read().GetOrigin() == Origin::Dhcp;
    Add(new TinyText(2, 4, 12, L"DHCP", &arial5, screens::TextLeft));
    Add(screens::CheckBox(DhcpId, 5, 20, m_dhcp));
    Add(new TinyText(4, 32, 3, L"Address:", &arial5, screens::TextLeft));
    AddOctets(*this, m_addressEdits, 5, 3);
    Add(new TinyText(9, 32, 12, L"Netmask:", &arial5, screens::TextLeft));
    AddOctets(*this, m_netmaskEdits, 10, 12);
    Add(new TinyText(14, 32, 21, L"Gateway:", &arial5, screens::TextLeft));
    AddOctets(*this, m_gatewayEdits, 15, 21);
    auto* toolbar = new TinyToolbar(19, PegRect(0, 32, 159, 39));
    Add(toolbar);
    toolbar->AddToEnd(screens::Button(OkId, L"OK"));
    toolbar->AddToEnd(screens::Button(CancelId, L"Cancel"));
    EnableAddressFields(!m_dhcp);
}

SIGNED InterfaceConfigWindow::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(DhcpId, PegCheckBox::SignalChecked):
        m_dhcp = true;
        EnableAddressFields(false);
        return 0;
    case TinySignalType(DhcpId, PegCheckBox::SignalUnchecked):
        m_dhcp = false;
        EnableAddressFields(true);
        return 0;
    case TinySignalType(OkId, TinyTextButton::SignalClicked):
        if (ApplyChanges())
            Destroy(this);
        return 0;
    case TinySignalType(CancelId, TinyTextButton::SignalClicked):
        Destroy(this);
        return 0;
    default:
        return TinyWindow::Message(msg);
    }
}

void InterfaceConfigWindow::EnableAddressFields(bool enable)
{
    for (std::array<TinyNumEdit*, 4> const* group : {&m_addressEdits, &m_netmaskEdits, &m_gatewayEdits})
        for (TinyNumEdit* edit : *group) {
            edit->disabled = !enable;
            edit->Style(enable ? edit->Style() | TINY_STYLE_FOCUSABLE : edit->Style() & ~TINY_STYLE_FOCUSABLE);
            if (!enable)
                edit->SetBlank(true);
        }
    if (!enable)
        return;
    Os::NetworkAdapter const adapter = m_read();
    ShowOctets(m_addressEdits, adapter.GetAddress());
    ShowOctets(m_netmaskEdits, adapter.GetNetmask());
    ShowOctets(m_gatewayEdits, adapter.GetGateway());
}

std::uint32_t InterfaceConfigWindow::Compose(std::array<TinyNumEdit*, 4> const& edits)
{
    return (edits[0]->value << 24) | (edits[1]->value << 16) | (edits[2]->value << 8) | edits[3]->value;
}

RackNodeZubNetInterfaceConfigWindow::RackNodeZubNetInterfaceConfigWindow() : InterfaceConfigWindow(LanAdapter) {}

bool RackNodeZubNetInterfaceConfigWindow::ApplyChanges()
{
    Os::NetworkAdapter adapter = m_read();
    auto take = [&](std::uint32_t value, void (Os::NetworkAdapter::*set)(std::uint32_t)) {
        if (value != 0)
            (adapter.*set)(value);
    };
    take(Compose(m_addressEdits), &Os::NetworkAdapter::SetAddress);
    take(Compose(m_netmaskEdits), &Os::NetworkAdapter::SetNetmask);
    take(Compose(m_gatewayEdits), &Os::NetworkAdapter::SetGateway);
    adapter.SetOrigin(m_dhcp ? Origin::Dhcp : Origin::Static);
    if (adapter.GetConfig() == adapter.GetAppliedConfig())
        return true;
    if (Refused(adapter))
        return false;
    if (!adapter.WriteSettings(false))
        OS_LOG(NodeGuiLogContext(), Os::Log::Error, "LAN adapter settings not written");
    Os::ChangeState(screens::LanAdapterStage);
    return true;
}

RackNodeFixLinkInterfaceConfigWindow::RackNodeFixLinkInterfaceConfigWindow()
    : InterfaceConfigWindow(FixtureNetworkAdapter)
{}

bool RackNodeFixLinkInterfaceConfigWindow::ApplyChanges()
{
    Os::NetworkAdapter adapter = m_read();
    adapter.SetAddress(Compose(m_addressEdits));
    adapter.SetNetmask(Compose(m_netmaskEdits));
    adapter.SetGateway(Compose(m_gatewayEdits));
    adapter.SetOrigin(m_dhcp ? Origin::Dhcp : Origin::Static);
    if (Refused(adapter))
        return false;
    if (!adapter.WriteSettings(false)) {
        OS_LOG(NodeGuiLogContext(), Os::Log::Error, "Fixture adapter settings not written");
        screens::Alert(L"Settings not saved");
        return true;
    }
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array)
        return true;
    Comm::ObjectRef<Lumadex::OutputBox5200> record(array->GetObject(array->GetMyNodeId(), throw_off).get());
    if (!record)
        return true;
    record.clone();
    record->SetFixtureAdapterAddress({adapter.GetAddress()});
    record->SetFixtureAdapterNetmask({adapter.GetNetmask()});
    record->SetFixtureAdapterGateway({adapter.GetGateway()});
    record->SetFixtureAdapterAddressOrigin({static_cast<unsigned int>(adapter.GetOrigin())});
    array->UpdateMyNode(Comm::ObjectRef<Lumadex::LogicalNode>(record.get()));
    return true;
}
