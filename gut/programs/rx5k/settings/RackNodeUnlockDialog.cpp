#include "programs/rx5k/settings/RackNodeUnlockDialog.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/peg/PegMessage.h"
#include "pellin/widgets/TinyNumEdit.h"
#include "pellin/widgets/TinyText.h"
#include "programs/rx5k/settings/NodeSettings.h"

RackNodeUnlockDialog::RackNodeUnlockDialog() : TinyMainWindow(1, PegRect(30, 0, 129, 39), 2)
{
    Add(new TinyText(2, PegRect(34, 2, 125, 9), L"Enter PIN to unlock", &arialb5, 0x4041));
    m_pinEdit = new TinyNumEdit(PinEditId, 70, 20, PinDigits(), 0, 0xFFFFFFFF, 0, false);
    Add(m_pinEdit);
}

unsigned int RackNodeUnlockDialog::PinDigits()
{
    return Node::persistentData && Node::persistentData->pin > 9999 ? 5 : 4;
}

SIGNED RackNodeUnlockDialog::Message(PegMessage const& msg)
{
    if (msg.wType == PegMessageType::FirstSignal + 16 * PinEditId + TinyNumEdit::SignalDone) {
        CheckPin();
        return 0;
    }
    return TinyWindow::Message(msg);
}

void RackNodeUnlockDialog::CheckPin()
{
    if (!Node::persistentData || static_cast<std::uint16_t>(m_pinEdit->value) != Node::persistentData->pin)
        return;
    Node::persistentData->isLocked = false;
    // The apply destroys this dialog: nothing of it is used after.
    ApplyNodeSettings();
    if (!SaveNodeSettings())
        OS_LOG(NodeAppLogContext(), Os::Log::Error, "Cannot save the node settings");
}
