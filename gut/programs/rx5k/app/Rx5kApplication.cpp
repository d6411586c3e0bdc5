/*
 * Carries the node's process from its entry point to its exit code. Rx5kMain sets up what must
 * outlive the application, then NodeMain blocks the quit signals, constructs the application, runs
 * it and destroys it. While it runs, local messages end in HandleMessage, where a lost server or a
 * reset request leads to a reset of the node. Changes of the node's own record arrive separately,
 * as signals, and are pushed on to the outputs, the protocol stacks and the LEDs. With a console
 * as launcher, messages travel through the application's own queue, otherwise through the panel
 * application.
 */
#include "programs/rx5k/app/Rx5kApplication.h"

#include "gearbox/protocol/protocol_manager.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "kestrine/kestrine_stack.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "lightinglayer/lumadex/show/lumadex_desk_settings.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "lightinglayer/lumadex/show/lumadex_startup.h"
#include "parlo/stack/citp_stack.h"
#include "pellin/peg/PegPresentationManager.h"
#include "playback/ferrel/playmessage.h"
#include "playback/merrow/boss.h"
#include "playback/playback/pb_system.h"
#include "programs/rx5k/KestrinePatchDetector.h"
#include "programs/rx5k/Syslogger.h"
#include "programs/rx5k/app/NodeStages.h"
#include "programs/rx5k/app/PanelFrameFile.h"
#include "programs/rx5k/engine/OutputThread.h"
#include "programs/rx5k/frontpanel/Rx5FrontPanel.h"
#include "programs/rx5k/gui/RackNodeMainWindow.h"
#include "programs/rx5k/records/FixtureAdapter.h"
#include "programs/rx5k/services/EngineServices.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "system/comm/database/comm_object_monitor.h"
#include "system/os/osfeedback.h"
#include "system/os/osinitialise.h"
#include "system/os/osplatform.h"
#include "system/os/osprocess.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/xtti.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <signal.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <thread>

Rx5kApplication* Rx5kApplication::M_pApp = nullptr;

namespace {

// The banner's product name.
constexpr wchar_t const* ProductName = L"RX5K DMX Processor";

// The text function found at construction. NodeInfo passes each text on to it, and the destructor
// puts it back.
Os::InfoFunction s_panelInfo = nullptr;

// Every text for the user also goes to the program's standard output, so
// that whoever started the node follows its stages there.
void NodeInfo(wchar_t const* text, unsigned int* result)
{
    std::string narrow;
    // One byte for each wide character, with '?' for those outside ASCII. A null text gives an
    // empty string, so nothing is written to standard output.
    for (wchar_t const* c = text; c && *c; ++c)
        narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
    // A write may take only part of the text, so the loop goes on from where it ended. On an error
    // or a zero count it gives up, and the panel still gets its text below.
    for (std::size_t written = 0; written < narrow.size();) {
        ssize_t const n = ::write(STDOUT_FILENO, narrow.data() + written, narrow.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    if (s_panelInfo)
        s_panelInfo(text, result);
}

// Takes the address in host order, highest byte first: 0x0A000002 gives 10, 0, 0 and 2, joined by
// dots.
std::string DottedAddress(std::uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

} // namespace

Rx5kApplication::Rx5kApplication(int argc, char** argv)
    : QObject(), GutPegApplication(L"rx5k", argc, argv, OB), m_dmxDevices(std::make_unique<DmxDeviceManager>())
{
    SetSettingsFilename(L"rx5k_%1_settings.z3");
    if (Os::Platform().GetQorProductType() == Os::ProductRx5200)
        SetPersistentDirectory(L"/etc/rx5k");
    if (FindArgument("console")) {
        // The queue must exist before the start event is sent, since Post reaches the launcher
        // through it.
        m_queue = std::make_unique<Gut::MessageQueue>(OB, 0, L"rx5k");
        TellLauncher(EventStarted);
    }
    // The sink is installed ahead of the window, so that frames drawn from the window's creation
    // on can reach the file.
    if (FindArgument("visible"))
        StartPanelFrameFile();
    auto* const window = new RackNodeMainWindow();
    PegThing::mpPresentation->Add(window);
    // Saved before it is replaced, or NodeInfo would have nothing to pass texts on to. The banner
    // below already goes through NodeInfo and so to both places.
    s_panelInfo = Os::Info;
    Os::Info = NodeInfo;
    qor::gtext banner(ProductName);
    banner << L" " << GetSoftwareVersion() << L"\n";
    Os::Info(banner.c_str(), nullptr);
    if (M_pApp)
        _FatalError("Trap: 'M_pApp' is TRUE", __LINE__, GUT_SOURCE_FILE);
    // Set before the stage table is handed over, because Get() traps while this is null. A second
    // application alive at the same time traps just above.
    M_pApp = this;
    Initialise(NodeStageTable());
}

// The order matters. Get() traps from the first line on, the output thread ends before the DMX
// devices are released, and the end event is posted while the queue still exists.
Rx5kApplication::~Rx5kApplication()
{
    M_pApp = nullptr;
    if (IsOutputThreadRunning())
        StopOutputThread();
    if (m_queue)
        TellLauncher(EventEnded);
    Rx5FrontPanelStop();
    Hardware::WidgetManager::Cleanup();
    m_dmxDevices.reset();
    m_queue.reset();
    Os::NetworkAdapterMonitor::Get()->Unregister(this);
    // Put back only while NodeInfo is still the installed function, so that one installed later by
    // other code is not overwritten.
    if (Os::Info == NodeInfo)
        Os::Info = s_panelInfo;
    StopPanelFrameFile();
}

Rx5kApplication& Rx5kApplication::Get()
{
    if (!M_pApp)
        _FatalError("Trap: '!M_pApp' is TRUE", __LINE__, GUT_SOURCE_FILE);
    return *M_pApp;
}

// Packs the sender into the high half and the event into the low half: id 3 with event 5 gives
// 0x00030005. Testing the two values joined by OR catches either one that needs more than 16 bits
// and would spill into the other.
std::uint32_t Rx5kApplication::LauncherWord(std::uint32_t event) const
{
    std::uint32_t const id = static_cast<std::uint32_t>(GetId());
    if ((id | event) >= 0x10000)
        _FatalError("Trap: '(appId|msg)>=0x10000' is TRUE", __LINE__, GUT_SOURCE_FILE);
    return id << 16 | event;
}

// The second data word carries the process id, by which the launcher can match the start and end
// events to one process. A post that fails is fatal.
void Rx5kApplication::TellLauncher(std::uint32_t event)
{
    Gut::Message const message(Gut::MID_SYSTEM_EVENT, LauncherWord(event), Os::Process::GetId());
    if (!Post(message, Launcher))
        _FatalError("Trap: '!Post( smsg, SysID_Launcher )' is TRUE", __LINE__, GUT_SOURCE_FILE);
}

qor::string<wchar_t> Rx5kApplication::GetUseageHelp() const
{
    return qor::string<wchar_t>(UsageText) + GutPegApplication::GetUseageHelp();
}

// This lookup and the two after it answer from the queue's list of programs when there is a queue,
// and from the panel application otherwise.
bool Rx5kApplication::IsPresent(SystemObjectID id) const
{
    return m_queue ? m_queue->IsAppPresent(id) : GutPegApplication::IsPresent(id);
}

qor::string<wchar_t> Rx5kApplication::GetName(SystemObjectID id) const
{
    return m_queue ? m_queue->GetAppName(id) : GutPegApplication::GetName(id);
}

unsigned int Rx5kApplication::GetGroups(SystemObjectID id) const
{
    return m_queue ? m_queue->GetAppGroups(id) : GutPegApplication::GetGroups(id);
}

bool Rx5kApplication::Post(Gut::Message const& message, SystemObjectID target)
{
    // Messages to itself stay with the panel application even when there is a queue; any other
    // target goes to the queue.
    if (m_queue && target != Self)
        return m_queue->PostGutMessage(message, target);
    return GutPegApplication::Post(message, target);
}

bool Rx5kApplication::Post(Gut::Message const& message, unsigned int groups)
{
    if (m_queue)
        return m_queue->PostGutMessage(message, groups);
    return GutPegApplication::Post(message, groups);
}

void Rx5kApplication::DoRun()
{
    // Without a queue the panel application's own loop serves everything. With one, the loop below
    // gives the panel and the queue turns on the same thread.
    if (!m_queue) {
        GutPegApplication::DoRun();
        return;
    }
    while (!IsQuitting()) {
        PegThing::mpPresentation->DispatchOne(0);
        // Asked again because the panel message just dispatched may have quit the application, and
        // then no wait on the queue should follow.
        if (IsQuitting())
            break;
        Gut::Message message;
        message.SetMID(0xFFFFFFFF);
        if (m_queue->GetGutMessage(message, 50))
            RouteMessage(message, *this);
    }
}

void Rx5kApplication::ShowRunState()
{
    RackNodeMainWindow* const window = RackNodeMainWindow::Get();
    if (!window)
        return;
    Comm::Database* const database = Lumadex::Database::IsSet() ? Lumadex::Database::Get() : nullptr;
    if (database && database->IsOpen()) {
        // A known server is looked up by its id among the network's attributes; without a valid id
        // the last address the database remembers is shown. The port in the text is this node's
        // own session port.
        Gut::Guid const server = database->GetServerId();
        std::uint32_t const ip =
            server.IsValid()
                ? ZubNet::Get()->GetAttributesManager().GetAttributes(server, true).GetUdpAddress().GetHostIp()
                : database->GetLastKnownServerIp();
        std::string const text = DottedAddress(ip) + "@" + std::to_string(ZubNet::Get()->GetPort());
        window->SetServerText(qor::gstring(text.begin(), text.end()).c_str(), true);
    } else {
        window->SetServerText(L"No server", false);
    }
    // The state's name comes from the registered enum's texts. A value without a text shows as
    // empty, and a type without any values as "Not an enum".
    xtti::type_reg const& type = xtti::TypeReg(get_type_code<Gut::RunState>(nullptr));
    wchar_t const* const state = type.values ? type.values->get_text(GetRunState()) : nullptr;
    window->SetStateText(type.values ? (state ? state : L"") : L"Not an enum");
}

bool Rx5kApplication::HandleMessage(Gut::Message const& message)
{
    std::uint32_t const first = message.GetData1();
    switch (message.GetMID()) {
    case Gut::MID_SYSTEM_EVENT:
        // The low half is the event and the high half the asking program, so 0x00030005 is a query
        // from program 3, and the answer goes back to 3. Unlike in TellLauncher, a failed post is
        // ignored here. Other events, such as the launcher's quit request, leave the switch for
        // the base class.
        if ((first & 0xFFFF) != EventQuery)
            break;
        Post(Gut::Message(Gut::MID_SYSTEM_EVENT, LauncherWord(EventAnswer), 0),
             static_cast<SystemObjectID>(first >> 16));
        return true;
    case Gut::MID_LOST_SERVER:
        OS_LOG(AppShutdownLogContext(), Os::Log::Information, "MID_LOST_SERVER, soft resetting");
        Os::Info(L"Lost server - resetting\n", nullptr);
        if (RackNodeMainWindow* const window = RackNodeMainWindow::Get())
            window->SetServerText(L"Lost Server", false);
        NodeSoftReset();
        return true;
    case Gut::MID_RUNSTATE_CHANGED:
        ShowRunState();
        return true;
    case Gut::MID_TIMER_EVENT:
        // The test against 0 keeps a timer event with id 0 away from the syslogger while its own
        // timer id is 0. Every timer event that is not the syslogger's goes to the playback.
        if (first == Syslogger::Get().m_timerId && first != 0)
            Syslogger::Get().FilterTimer();
        else
            pb::HandleMessage(message);
        return true;
    case Gut::MID_PROCESS_MSC_LIST_COMMAND:
    case Gut::MID_PROCESS_MSC_SCENE_COMMAND: {
        // The message decides the array the item number belongs to, 2 for cue lists and 5 for
        // scenes. The first data word holds the command above the item number.
        unsigned int const array = message.GetMID() == Gut::MID_PROCESS_MSC_LIST_COMMAND ? 2 : 5;
        // The cue number travels as the decimal's own 32 bits: whole above fraction.
        std::uint32_t const cue = message.GetData2();
        ProcessMscCommand(first >> 16, Lumadex::ShowItemId(array, first & 0xFFFF),
                          decimal(static_cast<std::uint16_t>(cue >> 16), static_cast<std::uint16_t>(cue & 0xFFFF)));
        return true;
    }
    case Gut::MID_HARD_RESET_NODE:
        // A node launched by a console keeps its process and goes back through its stages instead.
        if (m_queue)
            NodeSoftReset();
        else
            NodeHardReset();
        return true;
    case Gut::MID_SOFT_RESET_NODE:
        OS_LOG(AppShutdownLogContext(), Os::Log::Information, "MID_SOFT_RESET_NODE, soft resetting");
        Os::Info(L"Soft reset request received - resetting\n", nullptr);
        NodeSoftReset();
        return true;
    default:
        break;
    }
    return GutApplication::HandleMessage(message);
}

void Rx5kApplication::Changed(Os::NetworkAdapter const&, Os::NetworkAdapter::State const&, int)
{
    // The details of the change are not looked at: any adapter change has the settings updated
    // anew.
    UpdateFixtureAdapterSettings();
}

// Applies a change of the node's own record. An empty after means that the record was removed, an
// empty before that it has just appeared.
void Rx5kApplication::rxLogicalNodeChange(Gut::Signal const& signal)
{
    using Change = Comm::ObjectMonitor<Lumadex::LogicalNode>::ChangeSignal;
    auto const* const p = dynamic_cast<Change const*>(&signal);
    if (!p)
        _FatalError("Trap: '!p' is TRUE", __LINE__, GUT_SOURCE_FILE);
    Comm::ConstObjectRef<Lumadex::OutputBox5200> const before(p->before);
    Comm::ConstObjectRef<Lumadex::OutputBox5200> const after(p->after);
    if (!after) {
        // Below or above the run stage a removal is passed over without a reset.
        if (CurrentInitStage() == RunStage) {
            OS_LOG(AppShutdownLogContext(), Os::Log::Information, "LogicalNode removed, soft resetting");
            NodeSoftReset();
        }
        return;
    }
    if (Os::Platform().IsRigwireSupported())
        CheckFixtureAdapterChanges(*after);
    CITP::citp_stack::Get().setEnabled(after->GetCITPEnabled());
    KESTRINE::kestrine_stack::Get()->setEnabled(after->GetKestrineEnabled());
    // Read back after the stack was switched just above, so the patch is rebuilt for an enabled
    // stack only.
    if (KESTRINE::kestrine_stack::Get()->m_enabled.load())
        KESTRINE::kestrine_patch_detector::Get()->rebuild();
    // A record that has just appeared has no earlier rate to compare with, so its rate is set in
    // any case. The log line follows only when the output accepted the rate.
    if (!before || before->GetRefreshRate() != after->GetRefreshRate()) {
        if (SetOutputRefreshRate(after->GetRefreshRate(), Rx5kLogContext()))
            OS_LOG(Rx5kLogContext(), Os::Log::Information,
                   "DMX output rate changed to " << after->GetRefreshRate() << " hz");
    }
    if (Boss::s_pBoss) {
        qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
        // Until the array knows this node's own id it reads 0xFFFFFFFF, and there is nothing to
        // sync.
        if (array && array->GetMyNodeId() != 0xFFFFFFFF)
            Boss::Get().Sync(array->GetMyNodeId());
    }
    m_led.Refresh();
    if (GearBox::ProtocolManager* const manager = GearBox::ProtocolManager::Process())
        manager->StartListening();
}

// The map holds the changed nodes. Changes that do not include this node are ignored; its own give
// the protocol manager the node's name afresh.
void Rx5kApplication::PhysicalNodeChanged(Comm::ObjectMap const& map)
{
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    if (!array || map.find(array->GetMyNodeId()) == map.end())
        return;
    if (GearBox::ProtocolManager* const manager = GearBox::ProtocolManager::Process())
        manager->UpdateId(GetGuid().GetTextName(true));
}

namespace {

// SIGTERM and SIGINT quit the node as a quit request does; a thread of its
// own waits for them, since the application's calls are not async-signal
// safe. The application is taken from it before it is destroyed.
qor::checked_mutex s_quitLock; // a leaf
GutApplication* s_quitTarget GUT_GUARDED_BY(s_quitLock) = nullptr;

sigset_t QuitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void WaitForQuitSignals()
{
    sigset_t const set = QuitSignals();
    std::thread([set] {
        for (int signal = 0; sigwait(&set, &signal) == 0;) {
            // Held during Quit as well, so NodeMain cannot clear the target and destroy the
            // application in the middle of the call.
            qor::checked_lock const hold(s_quitLock);
            if (s_quitTarget)
                s_quitTarget->Quit(0);
        }
    }).detach();
}

void QuitFailed(GutApplication* application)
{
    if (application)
        application->Quit(-1);
}

} // namespace

int NodeMain(int argc, char** argv)
{
    // Blocked before any thread starts, so that every thread inherits it and
    // only the waiter takes them.
    sigset_t const quitSignals = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    Os::Initialise();
    xtti::initialise();
    int result = 0;
    try {
        // Not deleted here: GutApplication::Destroy below ends it, also after an exception from
        // Run.
        GutApplication* const application = new Rx5kApplication(argc, argv);
        {
            qor::checked_lock const hold(s_quitLock);
            s_quitTarget = application;
        }
        // Started once the target is set. A signal that came during construction stayed pending,
        // being blocked, and is taken now instead of being lost.
        WaitForQuitSignals();
        // False from CheckArguments, as when help was asked for, ends the program with 0 before
        // any stage runs.
        result = application->CheckArguments() ? application->Run() : 0;
    } catch (qor::exception const& e) {
        OS_LOG(NodeAppLogContext(), Os::Log::Error, e.gwhat().c_str());
        QuitFailed(GutApplication::Get());
        result = -1;
    } catch (std::exception const& e) {
        OS_LOG(NodeAppLogContext(), Os::Log::Error, e.what());
        QuitFailed(GutApplication::Get());
        result = -1;
    }
    {
        qor::checked_lock const hold(s_quitLock);
        s_quitTarget = nullptr;
    }
    // Must come before Os::Cleanup, since the application's destructor still uses the network
    // adapter monitor and the text function.
    GutApplication::Destroy();
    Os::Cleanup();
    return result;
}

int Rx5kMain(int argc, char** argv)
{
    // The node's one media-server manager, for the life of the process;
    // stage 100 starts and stops it.
    static GearBox::ProtocolManager protocolManager;
    GearBox::ProtocolManager::SetProcess(&protocolManager);
    Lumadex::LinkControl();
    PlayMessageLinkControl();
    Lumadex::MasterDescriptorLinkControl();
    desksetttings_LinkControl();
    return NodeMain(argc, argv);
}
