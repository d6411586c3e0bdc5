/*
 * Runs a lowest-priority thread that asks the reload controller for this node's state and turns
 * two of its answers into stage changes. Start brings up the reload service before the thread, and
 * Stop ends the thread before the service. The stop event is both the thread's sleep between
 * checks and its signal to end.
 */
#include "programs/rx5k/ReloadMonitor.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "system/application/gutapplication.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"
#include "zubnet/framework/zubnet.h"
#include "zubswr/zubswr.h"

namespace {

// The display name of the node's class, narrowed to its low bytes.
qor::string<char> DeviceName()
{
    qor::text_base<wchar_t> wide(64, 0);
    // Without node data the name stays empty.
    if (Node::constantData)
        wide << Node::constantData->GetLogicalNodeClassId();
    qor::string<char> name;
    for (wchar_t const c : std::wstring_view(wide.c_str(), wide.length()))
        name.push_back(static_cast<char>(c & 0xFF));
    return name;
}

} // namespace

Os::Log::Context const& NodeSoftwareReloadLogContext()
{
    static Os::Log::Context const context("NodeSoftwareReload", Os::Log::AllButDebug);
    return context;
}

ReloadMonitor& ReloadMonitor::Get()
{
    static ReloadMonitor monitor;
    return monitor;
}

ReloadMonitor::ReloadMonitor(unsigned int periodMs) : m_periodMs(periodMs)
{
    m_stop.Create(false, nullptr, false);
}

ReloadMonitor::~ReloadMonitor()
{
    // Ends a thread still running; the reload service is the owner's to stop.
    if (m_running) {
        m_running = false;
        m_stop.Set();
        m_thread.reset();
    }
}

bool ReloadMonitor::Start()
{
    if (!ZubNet::Get()->IsInitialized())
        return false;
    if (Os::Platform().IsVisual())
        return true;
    // Comes before the check for a running thread, so a repeated Start initialises the service
    // again but makes no second thread.
    if (!ZubSwr::Get()->Initialize(false))
        return false;
    if (m_running)
        return true;
    m_running = true;
    // A signal left set by an earlier Stop would end the new thread at its first wait.
    m_stop.Reset();
    m_thread.reset();
    m_thread = std::make_unique<Os::Thread>(&ReloadMonitor::MonitorMain, this, "SwrMonitor", Os::Thread::PriorityLowest,
                                            Os::Thread::DefaultSlice, 8192);
    return true;
}

void ReloadMonitor::Stop()
{
    if (Os::Platform().IsVisual())
        return;
    if (m_running) {
        m_running = false;
        m_stop.Set();
        // The thread calls the service's controller, so it has to be gone before the shutdown
        // below.
        m_thread.reset();
    }
    ZubSwr::Get()->Shutdown();
}

unsigned int ReloadMonitor::MonitorMain(void* args)
{
    Trap(!args);
    auto& self = *static_cast<ReloadMonitor*>(args);
    qor::string<char> const name = DeviceName();
    OS_LOG(NodeSoftwareReloadLogContext(), Os::Log::Debug, "Started reload monitor thread for device " << name.c_str());
    // A time-out gives false and leads to a check, so the first one comes a full period after the
    // start; the stop signal gives true and ends the loop without waiting out the period.
    while (!self.m_stop.Wait(self.m_periodMs)) {
        switch (ZubSwr::Get()->GetController().CheckState(name)) {
        case ZubSwr::StateOtherVersion:
            Os::ChangeState(130);
            break;
        case ZubSwr::StateReload:
            Os::ChangeState(140);
            break;
        default:
            break;
        }
    }
    OS_LOG(NodeSoftwareReloadLogContext(), Os::Log::Debug,
           "Stopping reload monitor thread for device " << name.c_str());
    return 0;
}
