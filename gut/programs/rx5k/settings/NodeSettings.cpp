/*
 * Moves the node's settings between the persistent record, the running program and the show.
 * ApplyNodeSettings pushes the record's values through the setters, SaveNodeSettings writes the
 * record to its file and into this node's entry in the show, and ResetNodeSettings does both after
 * restoring defaults. Apart from the lock, whose state is the dialog pointer kept here, the
 * getters read live state from the window, watchdog or backlight handler. The setters compare
 * against that live state, so applying the same record twice changes nothing the second time.
 */
#include "programs/rx5k/settings/NodeSettings.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/widgets/TinyHandlers.h"
#include "playback/merrow/api/PlaybackAPI.h"
#include "programs/rx5k/gui/RackNodeMainWindow.h"
#include "programs/rx5k/settings/RackNodeUnlockDialog.h"
#include "system/application/gutapplication.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osinitialise.h"
#include "system/os/osplatform.h"
#include "system/os/oswatchdog.h"

namespace {

// The stage that starts the LAN.
constexpr unsigned int LanStage = 40;
constexpr unsigned int WatchdogSeconds = 10;

// Doubles as the lock state: the node is locked exactly while this is not null. No mutex guards
// it, so it relies on callers staying on the run thread.
RackNodeUnlockDialog* unlockDialog = nullptr;

char const* TrueFalse(bool b)
{
    return b ? "true" : "false";
}

} // namespace

Os::Log::Context const& NodeAppLogContext()
{
    static Os::Log::Context const context("NodeApp", Os::Log::AllButDebug);
    return context;
}

bool ApplyNodeSettings()
{
    if (!Node::persistentData)
        return false;
    // Works on a copy, so all four setters see values from one moment even if the record changes
    // meanwhile.
    Lumadex::PersistentNodeData const data = *Node::persistentData;
    SetNodeLocked(data.isLocked);
    SetNodeBacklightTimeout(data.backlightTimeout);
    SetNodeWatchdogOn(data.watchdogOn);
    SetNodeUserNum(data.userNum);
    return true;
}

bool SaveNodeSettings()
{
    if (!Node::persistentData)
        return false;
    Comm::ObjectFile const& file = Node::persistentDataFile;
    Comm::ObjectRef<Comm::Object> const record(Node::persistentData.get());
    // The file holds the panel's PIN: its owner alone may read it.
    bool saved =
        Comm::ObjectFile::WriteObject(record, file.GetPath(), file.GetDatabase(), file.IsText(), file.GetFileVersion(),
                                      throw_off, true, Comm::ObjectFile::PrivateFileMode);
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    // With no node array or no entry for this node, the result of the file write alone decides.
    if (!array)
        return saved;
    Comm::ObjectRef<Lumadex::PhysicalNode> node = array->GetMyNode();
    if (!node)
        return saved;
    node->nodeData = *Node::persistentData;
    // The update stands first in the expression so that it runs even when the file write failed;
    // the other order would skip it.
    saved = array->UpdateMyNode(node) && saved;
    return saved;
}

bool ResetNodeSettings()
{
    if (!Node::persistentData)
        return false;
    // Read before SetToDefaults overwrites it, since the test below needs the port that was in
    // use.
    std::uint16_t const port = Node::persistentData->portNum;
    Node::persistentData->SetToDefaults();
    bool const saved = SaveNodeSettings();
    bool const applied = ApplyNodeSettings();
    // The state change comes after saving and applying, so the LAN stage is requested with the
    // defaults already in the record.
    if (port != Lumadex::PersistentNodeData::DefaultPort)
        Os::ChangeState(LanStage);
    return saved && applied;
}

unsigned int GetNodeUserNum()
{
    RackNodeMainWindow* const window = RackNodeMainWindow::Get();
    return window ? window->GetUserNum() : 0;
}

void SetNodeUserNum(unsigned int n)
{
    // Without a window the current number reads as 0, so 0 returns here while any other number
    // still reaches the application below.
    if (n == GetNodeUserNum())
        return;
    OS_LOG(NodeAppLogContext(), Os::Log::Debug, "Setting user number display to " << n);
    if (RackNodeMainWindow* const window = RackNodeMainWindow::Get())
        window->SetUserNum(n);
    if (GutApplication* const application = GutApplication::Get())
        application->SetNodeIndex(n);
}

bool IsNodeLocked()
{
    return unlockDialog != nullptr;
}

void SetNodeLocked(bool locked)
{
    if (locked == IsNodeLocked())
        return;
    OS_LOG(NodeAppLogContext(), Os::Log::Debug, "Setting node locked to " << TrueFalse(locked));
    if (locked) {
        unlockDialog = new RackNodeUnlockDialog;
        // The dialog exists, and the node counts as locked, even when there is no presentation to
        // show it on.
        if (PegThing::mpPresentation)
            PegThing::mpPresentation->Show(unlockDialog);
    } else {
        RackNodeUnlockDialog* const dialog = unlockDialog;
        // Cleared before the dialog is destroyed, so IsNodeLocked already says false during its
        // destruction and the pointer never refers to a dead dialog.
        unlockDialog = nullptr;
        PegThing::Destroy(dialog);
    }
}

bool IsNodeWatchdogOn()
{
    return Os::Watchdog::IsEnabled();
}

void SetNodeWatchdogOn(bool on)
{
    if (on == IsNodeWatchdogOn())
        return;
    OS_LOG(NodeAppLogContext(), Os::Log::Debug, "Setting watchdog to " << TrueFalse(on));
    if (on)
        Os::Watchdog::Enable(WatchdogSeconds);
    else
        Os::Watchdog::Disable();
}

unsigned int GetNodeBacklightTimeout()
{
    TinyBacklightHandler const* const handler = TinyBacklightHandler::Get();
    // The division drops a part of a second. A result of 0 stands both for a permanent backlight
    // and for no handler.
    return handler ? handler->timeoutTicks / TinyBacklightHandler::TicksPerSecond : 0;
}

void SetNodeBacklightTimeout(unsigned int seconds)
{
    if (seconds == GetNodeBacklightTimeout())
        return;
    if (seconds == 0)
        OS_LOG(NodeAppLogContext(), Os::Log::Debug, "Setting backlight timeout to permanent");
    else
        OS_LOG(NodeAppLogContext(), Os::Log::Debug, "Setting backlight timeout to " << seconds << "s");
    if (TinyBacklightHandler* const handler = TinyBacklightHandler::Get())
        handler->SetTimeout(seconds);
}

void NodeSoftReset()
{
    PlaybackAPI::Interrupt();
    Os::ChangeState(LanStage);
}

void NodeHardReset()
{
    if (Os::Platform().IsHardwareResetSupported())
        Os::Reboot();
    GutApplication* const application = GutApplication::Get();
    // The quit is posted as an event rather than carried out here, and only while the application
    // is running.
    if (application && application->IsRunning())
        Os::Post(Gut::MID_SYSTEM_EVENT, 0, 0, Self);
}
