#include "programs/rx5k/gui/RXDmxConfigWindow.h"

#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyNumEdit.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/RXDmxOutputWindow.h"
#include "programs/rx5k/gui/ScreenSupport.h"

#include <algorithm>

namespace {

Comm::ConstObjectRef<Lumadex::OutputBox> OwnOutputBox()
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array)
        return {};
    return Comm::ConstObjectRef<Lumadex::OutputBox>(array->GetMyNode());
}

} // namespace

RXDmxConfigWindow::RXDmxConfigWindow() : TinyMainWindow(0, PegRect(0, 0, 159, 39), 1)
{
    if (Comm::ConstObjectRef<Lumadex::OutputBox> const box = OwnOutputBox()) {
        m_refreshRate = box->GetRefreshRate();
        m_interSlotTime = box->GetSpaceTime();
    }
    Add(new TinyText(1, PegRect(0, 0, 109, 7), L"DMX", &arialb5, screens::TextLeft));
    Add(new TinyText(2, 30, 8, L"Refresh Rate:", &arial5, screens::TextLeft));
    unsigned int const maximum = m_interSlotTime == 0 ? MaxRateNoInterSlot : MaxRateWithInterSlot;
    m_refreshEdit =
        new TinyNumEdit(RefreshEditId, 88, 8, 2, m_refreshRate, maximum, Lumadex::OutputBox::MinRefreshRate, false);
    Add(m_refreshEdit);
    Add(new TinyText(4, 102, 8, L"Hz", &arial5, screens::TextLeft));
    Add(new TinyText(10, 30, 19, L"0-us InterSlot:", &arial5, screens::TextLeft));
    m_zeroInterSlot = screens::CheckBox(ZeroInterSlotId, 88, 16, m_interSlotTime == 0);
    Add(m_zeroInterSlot);
    auto* toolbar = new TinyToolbar(5, PegRect(0, 32, 159, 39));
    Add(toolbar);
    toolbar->AddToEnd(screens::Button(ViewOutputsId, L"View Outputs"));
    toolbar->AddToEnd(screens::Button(OkId, L"OK"));
    toolbar->AddToEnd(screens::Button(CancelId, L"Cancel"));
}

SIGNED RXDmxConfigWindow::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(ViewOutputsId, TinyTextButton::SignalClicked):
        screens::Open(new RXDmxOutputWindow);
        return 0;
    case TinySignalType(OkId, TinyTextButton::SignalClicked):
        ApplyChanges();
        Destroy(this);
        return 0;
    case TinySignalType(CancelId, TinyTextButton::SignalClicked):
        Destroy(this);
        return 0;
    default:
        return TinyWindow::Message(msg);
    }
}

void RXDmxConfigWindow::ApplyChanges()
{
    bool const zero = m_zeroInterSlot->IsChecked();
    // The box's own limits too: a rate the output thread cannot keep is never stored.
    unsigned int const rate = std::clamp<unsigned int>(m_refreshEdit->value, Lumadex::OutputBox::MinRefreshRate,
                                                       zero ? MaxRateNoInterSlot : MaxRateWithInterSlot);
    unsigned int const interSlot = zero ? 0 : DefaultInterSlot;
    if (rate == m_refreshRate && interSlot == m_interSlotTime)
        return;
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array)
        return;
    Comm::ObjectRef<Lumadex::OutputBox> box(array->GetObject(array->GetMyNodeId(), throw_off).get());
    if (!box)
        return;
    box.clone();
    box->SetRefreshRate(rate);
    box->SetSpaceTime(interSlot);
    if (!array->UpdateMyNode(Comm::ObjectRef<Lumadex::LogicalNode>(box.get()))) {
        OS_LOG(NodeGuiLogContext(), Os::Log::Error, "Output box commit failure");
        screens::Alert(L"Settings not saved");
    }
}
