/*
 * Edits the net number and port that identify the node on the network. The constructor remembers
 * the values in use, and ApplyChanges compares the edit fields with them on "OK". A change is
 * checked first, then committed to the physical-node record and the persistent settings, and last
 * the node is sent back to its LAN adapter stage. The status buttons open further windows and
 * leave the entered values alone.
 */
#include "programs/rx5k/gui/RackNodeZubNetConfigWindow.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyNumEdit.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/InterfaceStatusWindows.h"
#include "programs/rx5k/gui/ScreenSupport.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "system/application/gutapplication.h"

RackNodeZubNetConfigWindow::RackNodeZubNetConfigWindow() : TinyMainWindow(0, PegRect(0, 0, 159, 39), 1)
{
    m_oldPortNum = Lumadex::PersistentNodeData::DefaultPort;
    Comm::ObjectRef<Lumadex::PhysicalNode> record;
    if (qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray())
        record = array->GetMyNode();
    // The node's record in the array wins over the saved settings. With neither, the number stays
    // at its initial 1 and the port at DefaultPort.
    if (record) {
        m_oldUserNum = record->nodeData.userNum;
        m_oldPortNum = record->nodeData.portNum;
    } else if (Node::persistentData) {
        m_oldUserNum = Node::persistentData->userNum;
        m_oldPortNum = Node::persistentData->portNum;
    }
    bool const rigwire = screens::PanelPlatform::Current().rigwire;
    Add(new TinyText(1, PegRect(0, 0, 159, 7), L"Network Configuration", &arialb5, screens::TextLeft));
    Add(new TinyText(2, 38, 11, L"Net number:", &arial5, screens::TextLeft));
    m_userNumEdit = new TinyNumEdit(UserNumEditId, 92, 11, 2, m_oldUserNum, 99, 1, false);
    Add(m_userNumEdit);
    Add(new TinyText(4, 38, 21, L"Port:", &arial5, screens::TextLeft));
    // The field lets 0 through; RefusedPort turns it down on "OK".
    m_portNumEdit = new TinyNumEdit(PortNumEditId, 75, 21, 5, m_oldPortNum, 65535, 0, false);
    Add(m_portNumEdit);
    auto* toolbar = new TinyToolbar(6, PegRect(0, 32, 159, 39));
    Add(toolbar);
    // Both captions belong to the same button and open the same status window.
    toolbar->AddToEnd(screens::Button(StatusId, rigwire ? L"Console" : L"IP Status"));
    if (rigwire)
        toolbar->AddToEnd(screens::Button(FixtureId, L"Fixture"));
    toolbar->AddToEnd(screens::Button(OkId, L"OK"));
    toolbar->AddToEnd(screens::Button(CancelId, L"Cancel"));
}

SIGNED RackNodeZubNetConfigWindow::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(StatusId, TinyTextButton::SignalClicked):
        screens::Open(new RackNodeZubNetInterfaceStatusWindow);
        return 0;
    case TinySignalType(FixtureId, TinyTextButton::SignalClicked):
        screens::Open(new RackNodeFixLinkInterfaceStatusWindow);
        return 0;
    // Nothing is taken over while typing, since ApplyChanges reads both fields itself.
    case TinySignalType(UserNumEditId, TinyNumEdit::SignalDone):
    case TinySignalType(PortNumEditId, TinyNumEdit::SignalDone):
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

bool RackNodeZubNetConfigWindow::ApplyChanges()
{
    m_newUserNum = m_userNumEdit->value;
    m_newPortNum = m_portNumEdit->value;
    // Counts as success, so the screen closes without a save or a new LAN start.
    if (m_newUserNum == m_oldUserNum && m_newPortNum == m_oldPortNum)
        return true;
    // A port the LAN cannot take would leave the node off the network.
    if (wchar_t const* const refused = screens::RefusedPort(m_newPortNum)) {
        screens::Alert(refused);
        return false;
    }
    // Loses nothing: RefusedPort has let through only 1 to 65535.
    auto const port = static_cast<std::uint16_t>(m_newPortNum);
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    Comm::ObjectRef<Lumadex::PhysicalNode> record;
    if (array)
        record = array->GetMyNode();
    if (record) {
        // The array's own copy stays as it is until the commit replaces it.
        record.clone();
        record->nodeData.portNum = port;
        record->nodeData.userNum = m_newUserNum;
        // The node index in the guid follows the net number, so both change in the same commit.
        record->guid.SetNodeIndex(m_newUserNum);
        // A failed commit is logged, and the settings below are stored all the same.
        if (!array->UpdateMyNode(record))
            OS_LOG(NodeGuiLogContext(), Os::Log::Error, "Physical node commit failure");
    }
    if (Node::persistentData) {
        Node::persistentData->portNum = port;
        Node::persistentData->userNum = m_newUserNum;
        ApplyNodeSettings();
        screens::SaveSettingsOrAlert();
    }
    // Comes last, so that the new values are stored before the LAN stage is entered again. A
    // failed save has been reported by then and does not hold this back.
    Os::ChangeState(screens::LanAdapterStage);
    return true;
}
