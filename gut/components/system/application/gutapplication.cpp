/*
 * Runs the parts common to an application object: its directories and guid, the stage machine that
 * brings it up and down, the frame around its loop, the Qt event loop's thread and message
 * routing. Stage changes are requested by posting MID_CHANGE_STATE; HandleMessage passes it to
 * DoChangeState, which drops a request whose source stage is no longer current. m_stageLock covers
 * the stages and their retries, m_guidLock the writers of the guid, and m_deferredLock the
 * messages held back during a pseudo-blocking wait. The Os functions at the end reach the object
 * through the pointer that the constructor publishes and the destructor clears.
 */
#include "system/application/gutapplication.h"

#include "system/os/osfeedback.h"
#include "system/os/osfilesystem.h"
#include "system/os/osnetworkadapter.h"
#include "system/os/osplatform.h"
#include "system/os/osquit.h"
#include "system/os/osrootprefix.h"
#include "system/os/osthread.h"
#include "system/qorlib/arguments.h"
#include "system/qorlib/crt_compat.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/hooks.h"
#include "system/qorlib/race_detector.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <QCoreApplication>
#include <QEvent>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

// Null before the constructor has published the object and again after its destructor, so callers
// that may run outside that span have to test it.
std::atomic<GutApplication*> GutApplication::M_pGutApplication{nullptr};

Os::Log::Context const& GutApplicationLogContext()
{
    // Made on first use, so code that logs during static initialisation finds it ready.
    static Os::Log::Context context("GutApplication", Os::Log::AllButDebug);
    return context;
}

#define APP_LOG(severity, message) OS_LOG(GutApplicationLogContext(), (severity), message)

namespace {

// Environment values and arguments are bytes in the locale's encoding, the
// form in which directory_make hands paths back to the system; bytes the
// locale cannot read widen one by one.
qor::string<wchar_t> Widen(char const* bytes)
{
    // An unset environment variable arrives as null and gives an empty string.
    if (!bytes)
        return {};
    std::unique_ptr<wchar_t[]> const wide(_mbs_to_wcs_dup(bytes));
    if (wide)
        return wide.get();
    qor::string<wchar_t> result;
    // The cast through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would
    // widen to a negative value.
    for (char const* p = bytes; *p; ++p)
        result.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    return result;
}

// A fixed system path, under the root prefix.
qor::string<wchar_t> SystemDirectory(std::string const& path)
{
    return Widen(Os::SystemPath(path.c_str()).c_str());
}

// The log text of each directory's setter, in the order of the fields; null
// for none.
constexpr char const* directory_log_texts[] = {
    "Setting application directory to ", "Setting CD staging directory to ",
    "Setting settings filename to ",     "Setting persistent directory to ",
    "Setting show directory to ",        "Setting reports directory to ",
    "Setting library directory to ",     "Setting preferences directory to ",
    "Setting help directory to ",        "Setting temp directory to ",
    "Setting log directory to ",         "Setting software image directory to ",
    "Setting resource directory to ",    nullptr,
    "Setting thumbnail directory to ",   "Setting zub remote directory to ",
    "Setting export directory to ",
};

// The loopback device id of a machine without any other adapter.
constexpr Os::NetworkAdapter::HardwareAddress loopback_device_id{0x12, 0x70, 0x00, 0x00, 0x00, 0x01};

// Ends the pump's event loop when its event arrives. A posted QEvent::Quit
// would not do: an event loop drops the application's pending Quit events as
// it starts, so one posted between the pump's start and its exec() was lost
// and the join never ended. This event waits in the queue until the loop runs.
class PumpStopper : public QObject {
public:
    // The type is registered once, at the first call, and the static keeps it, so the sender in
    // stopQtCore and the check in event() agree on the number.
    static QEvent::Type StopEvent()
    {
        static QEvent::Type const type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    bool event(QEvent* event) override
    {
        // Qt's event queue hands the event over out of the race detector's sight.
        qor::AnnounceAcquire(event);
        if (event->type() != StopEvent())
            return QObject::event(event);
        // Makes the exec() in pumpLoop return 0, after which the thread can end and be joined.
        QCoreApplication::exit(0);
        return true;
    }
};

// The Qt core event loop of the process: stopping it must not be lost when
// it comes before the loop exists, or the join would never end.
struct QtPump {
    // Taken before Qt's event-queue lock.
    qor::checked_mutex lock;
    // Signalled once the pump's core exists or the pump ended without one.
    std::condition_variable changed;
    // Points to an object on pumpLoop's stack. It is set before the event loop starts and cleared
    // before that object goes, so it may be used only while the lock is held.
    PumpStopper* stopper GUT_GUARDED_BY(lock) = nullptr;
    // Tells a pump that has not yet published its stopper to leave without starting the loop.
    bool stop GUT_GUARDED_BY(lock) = false;
};

QtPump& Pump()
{
    // One for the process, shared by startQtCore, stopQtCore and pumpLoop, which is static and has
    // no object to find it through.
    static QtPump pump;
    return pump;
}

// What the routing reports on a thread of its own.
struct RoutingExceptionInfo {
    // The strings are owned here, because the report may still be in progress when the exception
    // and the thread that caught it are gone.
    qor::string<wchar_t> program;
    qor::string<wchar_t> thread;
    qor::string<wchar_t> text;
    qor::string<wchar_t> callstack;
};

void ReportRoutingException(RoutingExceptionInfo const& info)
{
    qor::string<wchar_t> details = L"Exception source callstack, ";
    details += info.program;
    details += L" process, ";
    details += info.thread;
    details += L" thread:\n";
    details += info.callstack;
    Os::DetailedError(info.text.c_str(), details.c_str(), nullptr);
}

} // namespace

// Construction and identity

GutApplication::GutApplication(wchar_t const* name, int argc, char const* const* argv, SystemObjectID id)
    : m_name(name), m_argc(argc), m_argv(argv)
{
    Os::Platform const platform;
    if (platform.GetQorProductType() == Os::ProductRx5200) {
        // The directories are just named on this product; SetDefaultDirectories also creates some
        // of its own.
        SetPersistentDirectory(SystemDirectory("/etc/zub3"));
        SetLogDirectory(SystemDirectory("/var/log"));
        SetTempDirectory(SystemDirectory("/tmp"));
    } else {
        SetDefaultDirectories();
    }
    SetSettingsFilename(L"client_settings.%");

    char const* trace = FindArgument("trace");
    // Trace goes to standard output unless the argument's value is exactly "debugger".
    dtools_use_stdout = !(trace && std::string(trace) == "debugger");

    // The directories and the settings filename are set before this store. With release order, a
    // thread that loads the pointer with acquire order sees them.
    M_pGutApplication.store(this, std::memory_order_release);

    Gut::Guid own;
    // A value of "12" gives node index 12; one that does not start with a number gives 0, as
    // strtoul does.
    if (char const* netnum = FindArgument("netnum"))
        own.SetNodeIndex(static_cast<unsigned int>(std::strtoul(netnum, nullptr, 10)));
    own.SetNodeType(id);
    {
        // The scope ends the lock before SetDeviceId below, which takes it itself.
        qor::checked_lock const guard(m_guidLock);
        PublishGuid(own);
    }
    SetDeviceId();
}

void GutApplication::SetDefaultDirectories()
{
    char const* packageVariable = std::getenv("GUT_PACKAGE");
    // An empty GUT_PACKAGE counts as unset. With the default, the application directory is
    // /usr/lib/gut/bin under the root prefix.
    std::string const package = packageVariable && *packageVariable ? packageVariable : "gut";
    char const* homeVariable = std::getenv("HOME");
    std::string const home = homeVariable ? homeVariable : "";
    auto made = [](qor::string<wchar_t> const& path) { Os::directory_make(path.c_str(), false, false); };
    // Without a home the four lie under "/.<package>", a fixed system path then.
    auto inHome = [&](std::string const& name) {
        // With HOME=/home/op and the package gut, "shows" gives /home/op/.gut/shows, without the
        // root prefix. Without HOME it gives /.gut/shows under the prefix.
        std::string const path = "/." + package + "/" + name;
        return home.empty() ? SystemDirectory(path) : Widen((home + path).c_str());
    };

    SetApplicationDirectory(SystemDirectory("/usr/lib/" + package + "/bin"));
    SetLibraryDirectory(SystemDirectory("/usr/share/" + package + "/fixturelibraries"));
    SetPreferencesDirectory(SystemDirectory("/usr/share/" + package + "/preferences"));
    SetHelpDirectory(SystemDirectory("/usr/share/doc/" + package + "/HTML"));
    SetCdDirectory(SystemDirectory("/var/tmp/cdmaster"));
    made(GetCdDirectory());
    SetTempDirectory(SystemDirectory("/var/tmp"));
    SetLogDirectory(SystemDirectory("/var/log/" + package));
    SetImageDirectory(SystemDirectory("/usr/lib/" + package + "/image"));
    SetResourceDirectory(SystemDirectory("/usr/share/" + package + "/resources"));
    // Built from the resource directory, so that one has to be set first.
    SetThumbnailLibraryDirectory(GetResourceDirectory() + L"/thumbnail_library");
    SetThumbnailDirectory(SystemDirectory("/var/cache/" + package + "/thumbnail"));
    SetZubRemoteDirectory(SystemDirectory("/usr/share/zub4-remote/public_html"));
    SetPersistentDirectory(inHome("persistent"));
    made(GetPersistentDirectory());
    SetExportDirectory(inHome("exports"));
    made(GetExportDirectory());
    SetShowDirectory(inHome("shows"));
    made(GetShowDirectory());
    SetReportsDirectory(inHome("reports"));
    made(GetReportsDirectory());
}

GutApplication::~GutApplication()
{
    GutApplication* self = this;
    // Clears the pointer only if it still names this object, so that an application published
    // later is not hidden by the end of an earlier one.
    M_pGutApplication.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // Deleting a running pump would wait for an event loop nobody stops.
    stopQtCore();
}

void GutApplication::SetDirectory(Directory which, qor::string<wchar_t> const& value)
{
    // The table is indexed by the enumerator, so a new directory needs its entry at the same
    // position there. A null entry stores the value without a log line.
    if (char const* text = directory_log_texts[which])
        APP_LOG(Os::Log::Information, text << value.c_str());
    m_directories[which] = value;
}

// The caller holds m_guidLock. Readers take no lock and may keep a reference from GetGuid, so a
// published guid is not altered: a changed copy joins the list and the pointer moves to it.
void GutApplication::PublishGuid(Gut::Guid const& guid)
{
    if (CurrentGuid() == guid)
        return;
    // Reusing an equal earlier entry keeps the list from growing when the guid goes back and
    // forth: a change from A to B and back leaves two entries.
    for (Gut::Guid const& earlier : m_guids)
        if (earlier == guid) {
            m_guid.store(&earlier, std::memory_order_release);
            return;
        }
    m_guids.push_front(guid);
    // The entry is complete before the pointer shows it, and release order makes readers see it in
    // that order.
    m_guid.store(&m_guids.front(), std::memory_order_release);
}

void GutApplication::SetNodeIndex(unsigned int index)
{
    qor::checked_lock const guard(m_guidLock);
    // Copy, change and publish happen under one lock; otherwise a device id set in between by
    // SetDeviceId could be lost.
    Gut::Guid changed = CurrentGuid();
    changed.SetNodeIndex(index);
    PublishGuid(changed);
}

// The reference stays with the guid that was current at the call. A later change publishes another
// entry, so a caller that wants it has to ask again.
Gut::Guid const& GutApplication::GetGuid()
{
    // Only a guid still without a device id takes the lock to look for one.
    if (!CurrentGuid().GetDeviceId().IsValid())
        SetDeviceId();
    return CurrentGuid();
}

bool GutApplication::SetDeviceId()
{
    qor::checked_lock const guard(m_guidLock);
    // Checked again under the lock, because another thread may have found the id since GetGuid
    // looked.
    if (CurrentGuid().GetDeviceId().IsValid())
        return true;
    std::vector<qor::string<wchar_t>> const names = Os::NetworkAdapter::GetNameList();
    for (qor::string<wchar_t> const& name : names) {
        Os::NetworkAdapter adapter;
        if (!adapter.ReadSettings(name) || adapter.GetName().empty()) {
            APP_LOG(Os::Log::Error, "Error reading adapter " << name.c_str());
            continue;
        }
        Os::NetworkAdapter::Type const type = adapter.GetType();
        Gut::Guid found = CurrentGuid();
        // The first Ethernet or wireless adapter in the list wins. Loopback counts just when it is
        // the sole name: with "lo" and "eth0" it is passed over, and "lo" alone gives the fixed
        // id.
        if (type == Os::NetworkAdapter::Type::Ethernet || type == Os::NetworkAdapter::Type::Wireless)
            found.SetDeviceId(Gut::DeviceId(adapter.GetHardwareAddress()));
        else if (type == Os::NetworkAdapter::Type::Loopback && names.size() == 1)
            found.SetDeviceId(Gut::DeviceId(loopback_device_id));
        else
            continue;
        PublishGuid(found);
        break;
    }
    // The result rests on the published guid, not on having found an adapter, so an address that
    // makes no valid id ends in the error too. GetGuid then tries again at its next call.
    if (CurrentGuid().GetDeviceId().IsValid())
        return true;
    APP_LOG(Os::Log::Error, "No valid device ID found");
    return false;
}

// Command line

char const* GutApplication::FindArgument(char const* name) const
{
    return qor::FindArgument(m_argc, m_argv, name);
}

wchar_t const* GutApplication::FindArgument(wchar_t const*) const
{
    return nullptr;
}

// Returns false when the help was asked for and has been printed, true when the start can go on.
bool GutApplication::CheckArguments()
{
    if (!FindArgument("?"))
        return true;
    ::operator<<(std::cout, L"\nUseage:\n");
    ::operator<<(std::cout, GetUseageHelp().c_str());
    ::operator<<(std::cout, L"\n");
    std::cout.flush();
    return false;
}

qor::string<wchar_t> GutApplication::GetUseageHelp() const
{
    return L"\n"
           L"Standard:\n"
           L"  -?                 Shows this message.\n"
           L"  -trace=debugger    Use debugger for trace\n"
           L"  -debug_start       Attaches debugger at start\n"
           L"  -save_text         Forces files to text format\n";
}

qor::string<wchar_t> GutApplication::GetApplicationCommandLine() const
{
    // The program's name comes first, and each argument is followed by a space, so the line ends
    // in one; without arguments it is empty.
    qor::string<wchar_t> line;
    for (int i = 0; i < m_argc; ++i) {
        line += Widen(m_argv[i]);
        line += L" ";
    }
    return line;
}

// Stage machine

unsigned int GutApplication::RetryDelay(ord attempt)
{
    // Attempts count from 1, the first entry into the stage.
    if (attempt <= ImmediateAttempts)
        return 0;
    ord const doublings = attempt - ImmediateAttempts - 1;
    // Settled before the shift, so the shift count stays below 16 however long a stage goes on
    // failing.
    if (doublings >= 16)
        return LongestRetryDelayMs;
    // The first delayed attempt has no doublings and waits FirstRetryDelayMs, the next twice that,
    // then four times, until LongestRetryDelayMs caps it.
    return std::min(FirstRetryDelayMs << doublings, LongestRetryDelayMs);
}

// The end iterator stands for no current stage. The caller holds m_stageLock.
init_stage_code GutApplication::CurrentCode() const
{
    return m_currentStage == m_stages.end() ? NoStage : m_currentStage->first;
}

init_stage_code GutApplication::CurrentInitStage() const
{
    Os::Key const key(m_stageLock);
    return CurrentCode();
}

init_stage_code GutApplication::NextInitStage() const
{
    Os::Key const key(m_stageLock);
    // With no current stage, the next is the first. For stages 10 and 20: none gives 10, 10 gives
    // 20, and 20 gives NoStage.
    if (m_currentStage == m_stages.end())
        return m_stages.empty() ? NoStage : m_stages.begin()->first;
    auto next = std::next(m_currentStage);
    return next == m_stages.end() ? NoStage : next->first;
}

void GutApplication::Initialise(AppInitStage const* table)
{
    Os::Key const key(m_stageLock);
    CancelRetry();
    m_stages.clear();
    init_stage_code s = 0;
    // The table ends with an entry of NoStage. Its codes must be above 0 and rise strictly, since
    // the map orders stages by code and drops a duplicate.
    for (AppInitStage const* pInitStages = table; pInitStages->stage != NoStage; ++pInitStages) {
        Trap( pInitStages->stage <= s );
        m_stages.emplace(pInitStages->stage, pInitStages->function);
        s = pInitStages->stage;
    }
    m_currentStage = m_stages.end();
    // The first stage is requested, not entered: its function runs once the posted message is
    // handled.
    if (!m_stages.empty())
        ChangeState(m_stages.begin()->first);
}

void GutApplication::ChangeState(init_stage_code target)
{
    if (target == NoStage) {
        APP_LOG(Os::Log::Warning, "Invalid state");
        return;
    }
    init_stage_code const current = CurrentInitStage();
    if (current == target) {
        APP_LOG(Os::Log::Debug, "Current state already set to " << target);
        return;
    }
    APP_LOG(Os::Log::Debug, "Changing state from " << current << " to " << target);
    // The message carries the stage seen now as well as the target, so that DoChangeState can tell
    // whether the stage has moved in the meantime. An unknown target is found out there too.
    Os::Post(Gut::MID_CHANGE_STATE, current, target, Self);
}

void GutApplication::RetryState()
{
    init_stage_code const current = CurrentInitStage();
    if (current == NoStage) {
        APP_LOG(Os::Log::Warning, "Invalid state");
        return;
    }
    APP_LOG(Os::Log::Debug, "Retrying state " << current);
    // Equal source and target mark a retry; ChangeState does not post such a pair.
    Os::Post(Gut::MID_CHANGE_STATE, current, current, Self);
}

void GutApplication::DoChangeState(init_stage_code from, init_stage_code to)
{
    // Held while the stage functions run, and taken again by NextInitStage and Rewind on the same
    // thread, so the lock must allow nesting.
    Os::Key const key(m_stageLock);
    // If 10 to 20 is posted twice, the first message moves to 20 and the second, still naming 10,
    // is dropped instead of entering 20 again.
    if (from != CurrentCode()) {
        APP_LOG(Os::Log::Warning, "Source state change, ignoring state change request from " << from << " to " << to);
        return;
    }
    if (from == to) {
        if (from == NoStage)
            return; // nothing is current, so there is nothing to call again
        // One waiting timer answers for further requests, so repeated calls of RetryState neither
        // add attempts nor restart the wait.
        if (m_retryWaiting) {
            APP_LOG(Os::Log::Debug, "Retry of state " << from << " already waiting");
            return;
        }
        // m_attempt counts the calls already made, the first entry included, so the delay is that
        // of the next one.
        unsigned int const delay = RetryDelay(m_attempt + 1);
        // RetryDue sets m_retryDue before it posts. Without that mark the message after a wait
        // would start another wait and the stage would not be called again.
        if (delay && !m_retryDue) {
            if (m_attempt == ImmediateAttempts)
                APP_LOG(Os::Log::Information, "State " << from << " retried " << m_attempt
                                                       << " times; further retries wait up to " << LongestRetryDelayMs
                                                       << " ms");
            APP_LOG(Os::Log::Debug, "Retry " << m_attempt + 1 << " of state " << from << " in " << delay << " ms");
            // A timer left by a cancelled wait goes first; timers belong to
            // the loop thread, which this is.
            if (m_retryTimerId)
                KillTimer(*m_retryTimerId);
            m_retryTimerId = StartTimer(delay, m_retryTimer);
            m_retryWaiting = true;
            return;
        }
        // Used up here, so that the next retry has to wait for its own timer.
        m_retryDue = false;
        ++m_attempt;
        m_currentStage->second(true, NextInitStage(), m_attempt);
        return;
    }
    CancelRetry();
    // A forward move calls the target's function alone: going from 10 to 30 does not call 20.
    if (from == NoStage || from < to) {
        m_attempt = 1;
        auto const target = m_stages.find(to);
        if (target == m_stages.end()) {
            APP_LOG(Os::Log::Warning, "Target state " << to << " not found");
            return;
        }
        // Made current before its function runs, so a ChangeState called from within that function
        // names this stage as the source and passes the check above.
        m_currentStage = target;
        target->second(true, NextInitStage(), 1);
        return;
    }
    Rewind(to, true);
}

void GutApplication::Rewind(init_stage_code target, bool restart)
{
    Os::Key const key(m_stageLock);
    if (m_currentStage == m_stages.end()) {
        APP_LOG(Os::Log::Warning, "Current state not valid");
        return;
    }
    auto const stage = m_stages.find(target);
    if (stage == m_stages.end()) {
        APP_LOG(Os::Log::Warning, "Target state " << target << " not found");
        return;
    }
    // Rewinding to the current stage itself is allowed; the loop below then has no turns and just
    // that stage is shut down.
    if (m_currentStage->first < target) {
        APP_LOG(Os::Log::Warning, "Target state is higher than current state");
        return;
    }
    CancelRetry();
    // From 30 to 10 the calls with false go to 30, 20 and, after the loop, 10. Each stage is still
    // current while its function runs.
    while (m_currentStage != stage) {
        m_currentStage->second(false, NoStage, 0);
        --m_currentStage;
    }
    stage->second(false, NoStage, 0);
    m_attempt = 1;
    // With a restart the target stays current and is entered again as attempt 1. Otherwise the
    // stage before it becomes current, or none if the target was the first.
    if (restart)
        stage->second(true, NextInitStage(), 1);
    else
        m_currentStage = stage == m_stages.begin() ? m_stages.end() : std::prev(stage);
}

void GutApplication::Shutdown()
{
    Os::Key const key(m_stageLock);
    if (m_stages.empty())
        return;
    // Shuts down from the current stage to the first, without a restart. The table remains; if no
    // stage is current, Rewind just logs a warning.
    Rewind(m_stages.begin()->first, false);
    m_currentStage = m_stages.end();
}

// Called with m_stageLock held. m_retryTimerId keeps its value, so that RetryDue can still
// recognise the timer and kill it.
void GutApplication::CancelRetry()
{
    // The timer itself is killed on the loop thread when it fires: Rewind may
    // run on any thread, timers only on that one.
    m_retryWaiting = false;
    m_retryDue = false;
}

void GutApplication::RetryDue(unsigned int timer)
{
    Os::Key const key(m_stageLock);
    // An event of a timer that has since been replaced carries another id and must not end the
    // present wait.
    if (!m_retryTimerId || *m_retryTimerId != timer)
        return;
    KillTimer(timer);
    m_retryTimerId.reset();
    // The wait was cancelled in the meantime; killing the timer was all that remained to do.
    if (!m_retryWaiting)
        return;
    m_retryWaiting = false;
    // The retry goes the way of any stage change, so that it waits, like
    // one, while a pseudo-blocking wait holds messages back.
    m_retryDue = true;
    init_stage_code const current = CurrentCode();
    Os::Post(Gut::MID_CHANGE_STATE, current, current, Self);
}

bool GutApplication::RetryTimer::HandleMessage(Gut::Message const& message)
{
    if (message.GetMID() != Gut::MID_TIMER_EVENT)
        return false;
    // The first data word is the id of the timer that fired; RetryDue compares it with the one it
    // started.
    m_application.RetryDue(message.GetData1());
    return true;
}

// Loop frame

void GutApplication::LogCaught(std::exception const& e)
{
    APP_LOG(Os::Log::Error, "caught std exception \"" << e.what() << "\"");
}

void GutApplication::LogCaught(qor::exception const& e)
{
    APP_LOG(Os::Log::Error, "caught qor exception \"" << e.gwhat().c_str() << "\", stacktrace:\n"
                                                      << e.gcallstack(0).c_str());
}

int GutApplication::Run()
{
    // Stands until Quit or a caught exception replaces it.
    m_exitCode.store(running, std::memory_order_release);
    // Set before DoRun, so that IsRunThread already answers correctly for code called from the
    // loop.
    m_runThread.store(Os::Thread::GetId(), std::memory_order_release);
    try {
        DoRun();
    } catch (std::exception const& e) {
        LogCaught(e);
        m_exitCode.store(-1, std::memory_order_release);
    } catch (qor::exception const& e) {
        LogCaught(e);
        m_exitCode.store(-1, std::memory_order_release);
    }
    m_runThread.store(0, std::memory_order_release);
    return GetExitCode();
}

void GutApplication::Quit(int code)
{
    // Stored before DoQuit, so the code is in place when the loop ends. If DoQuit throws one of
    // the two handled types, -1 replaces it.
    m_exitCode.store(code, std::memory_order_release);
    try {
        DoQuit();
    } catch (std::exception const& e) {
        LogCaught(e);
        m_exitCode.store(-1, std::memory_order_release);
    } catch (qor::exception const& e) {
        LogCaught(e);
        m_exitCode.store(-1, std::memory_order_release);
    }
}

bool GutApplication::IsRunThread() const
{
    Os::ThreadId const thread = m_runThread.load(std::memory_order_acquire);
    // Zero means that no thread is inside Run, and it must not match a caller.
    return thread != 0 && thread == Os::Thread::GetId();
}

void GutApplication::SetRunState(Gut::RunState state)
{
    // The message carries no state, so the new one has to be stored before the post for a handler
    // to read it.
    m_runState.store(state, std::memory_order_release);
    Os::Post(Gut::MID_RUNSTATE_CHANGED, 0, 0, Self);
}

void GutApplication::Destroy()
{
    GutApplication* application = Get();
    if (!application)
        return;
    // Stages are shut down while the object is still whole; the destructor does not do it. The
    // delete requires an object made with new.
    application->Shutdown();
    delete application;
}

bool GutApplication::HandleMessage(Gut::Message const& message)
{
    switch (message.GetMID()) {
    case Gut::MID_SYSTEM_EVENT:
        // The low 16 bits decide: 0x00030000 quits, 0x00000001 does not, and the event counts as
        // handled either way.
        if ((message.GetData1() & 0xFFFF) == 0)
            Quit(0);
        return true;
    case Gut::MID_CHANGE_STATE:
        // The data words are the source and target stage, in the order in which ChangeState and
        // RetryState post them.
        DoChangeState(message.GetData1(), message.GetData2());
        return true;
    case Gut::MID_NO_MESSAGE:
        return true;
    default:
        return false;
    }
}

// The Qt pump

void GutApplication::startQtCore()
{
    // A second call while a pump exists does nothing, so its event loop is not started twice.
    if (m_pQtPump)
        return;
    m_pQtPump =
        std::make_unique<Os::Thread>(&GutApplication::pumpLoop, nullptr, "qtMessagePump", Os::Thread::PriorityDefault);
    // Qt's statics (its library paths, the application's name) are made by
    // the core's constructor: whoever uses Qt after this call must not race it.
    QtPump& pump = Pump();
    qor::checked_lock guard(pump.lock);
    // Both conditions are tested again after a wake-up, as a condition variable may wake without a
    // signal. A pump that sees stop leaves without setting stopper, so stop must end the wait too.
    while (pump.stopper == nullptr && !pump.stop)
        pump.changed.wait(guard.native());
}

void GutApplication::stopQtCore()
{
    if (!m_pQtPump)
        return;
    QtPump& pump = Pump();
    {
        qor::checked_lock const guard(pump.lock);
        // Covers a pump that has not published its stopper yet; one that has gets the event below.
        pump.stop = true;
        pump.changed.notify_all();
        // Posted, so that it waits in the event queue when the loop has not
        // started yet rather than being lost. An event, not a posted lambda:
        // the lambda's holder is freed by whichever thread drops Qt's last
        // reference to it, an order the race detector cannot see.
        if (pump.stopper) {
            // Allocated with new because postEvent takes ownership and Qt deletes the event after
            // delivery.
            auto* stop = new QEvent(PumpStopper::StopEvent());
            // Pairs with the AnnounceAcquire in PumpStopper::event and has to come before the
            // post, after which the other thread may use the event.
            qor::AnnounceRelease(stop);
            // Posted under the lock, so pumpLoop cannot clear the pointer and destroy the stopper
            // between the test and the post.
            QCoreApplication::postEvent(pump.stopper, stop);
        }
    }
    // Joins the thread. The lock is released by then, because pumpLoop takes it once more before
    // it returns.
    m_pQtPump.reset();
    qor::checked_lock const guard(pump.lock);
    // Reset after the join, so that a later startQtCore does not find the old request and leave at
    // once.
    pump.stop = false;
}

unsigned int GutApplication::pumpLoop(void*)
{
    // QCoreApplication keeps references to argc and argv, so these locals are declared before it
    // and outlive it.
    int argc = 1;
    char name[] = "GutApplication";
    char* argv[] = {name, nullptr};
    QCoreApplication core(argc, argv);
    // Created on this thread, so its events are delivered here. Declared after core, it is
    // destroyed first.
    PumpStopper stopper;
    QtPump& pump = Pump();
    bool stopped = false;
    {
        qor::checked_lock const guard(pump.lock);
        // Test and publication happen under one lock: stopQtCore either is seen here or finds the
        // stopper to post to.
        stopped = pump.stop;
        if (!stopped)
            pump.stopper = &stopper;
    }
    pump.changed.notify_all();
    if (stopped)
        return 0;
    int const result = QCoreApplication::exec();
    qor::checked_lock const guard(pump.lock);
    // Cleared before the stopper goes out of scope, so that stopQtCore cannot post to a destroyed
    // object.
    pump.stopper = nullptr;
    return static_cast<unsigned int>(result);
}

// Routing

bool GutApplication::DoRouteMessage(Gut::Message const&)
{
    // False passes the message on to the handler given to RouteMessage.
    return false;
}

bool GutApplication::RouteMessage(Gut::Message const& message, Gut::MessageHandler& handler)
{
    // While a wait is active, messages with an id of 10 or less still go through. The others are
    // kept in order of arrival for PseudoBlockExit and reported as handled.
    if (Os::PseudoBlockWait::IsActive() && message.GetMID() > 10) {
        qor::checked_lock const guard(m_deferredLock);
        m_deferred.push_back(message);
        return true;
    }
    try {
        // The application's own routing comes first; the handler gets what that declines.
        return DoRouteMessage(message) || handler.HandleMessage(message);
    } catch (qor::quit_now const&) {
        APP_LOG(Os::Log::Debug, "quit_now exception caught routing message " << message);
    } catch (qor::reinit_now const&) {
        APP_LOG(Os::Log::Debug, "reinit_now exception caught routing message " << message);
    } catch (qor::exception const& e) {
        PrintRoutingException(e);
    }
    // A message whose handling threw counts as handled, so the caller does not offer it again.
    return true;
}

bool GutApplication::PostMessages(std::span<Gut::Message const> messages, SystemObjectID target)
{
    bool all = true;
    // Post stands on the left of &&, so the remaining messages are still posted after one fails.
    // An empty span gives true.
    for (Gut::Message const& message : messages)
        all = Post(message, target) && all;
    return all;
}

bool GutApplication::DespatchTargetted(Gut::Message const& message)
{
    if (message.GetMID() != Gut::MID_TARGET_EVENT)
        return false;
    if (Gut::MessageHandler* handler = Gut::TargettedMessage::GetHandler(message))
        return handler->HandleMessage(message);
    APP_LOG(Os::Log::Warning, "targetted message " << message << " has NULL handler");
    return false;
}

void GutApplication::PseudoBlockExit()
{
    for (;;) {
        Gut::Message message;
        {
            // The lock covers taking one message and is free again before Post, so RouteMessage
            // can defer others meanwhile. Taking from the front keeps the order of arrival.
            qor::checked_lock const guard(m_deferredLock);
            if (m_deferred.empty())
                return;
            message = m_deferred.front();
            m_deferred.pop_front();
        }
        // A message that cannot be posted is logged and dropped, and the rest still follow.
        if (!Post(message, Self))
            APP_LOG(Os::Log::Error, "failed to post message " << message);
    }
}

void GutApplication::PrintRoutingException(qor::exception const& exception) const
{
    // Collected on the throwing thread, because its name has to be read here and the exception
    // does not outlive the handler.
    RoutingExceptionInfo info{GetName(), Os::Thread::GetName(Os::Thread::GetId()), exception.gwhat().c_str(),
                              exception.gcallstack(0).c_str()};
    // If no thread can be started, the log takes the text from the exception, since info may
    // already have been moved from.
    if (!Os::Thread::StartDetached("RoutingException", [info = std::move(info)] { ReportRoutingException(info); }))
        APP_LOG(Os::Log::Error, "Cannot report exception \"" << exception.gwhat().c_str() << "\"");
}

// Run state

namespace Gut {

qor::ostream& operator<<(qor::ostream& stream, RunState state)
{
    // Written as a number, the form that the operator>> below reads back.
    return stream << static_cast<std::uint32_t>(state);
}

qor::istream& operator>>(qor::istream& stream, RunState& state)
{
    std::uint32_t value = 0;
    stream >> value;
    state = static_cast<RunState>(value);
    return stream;
}

} // namespace Gut

XTTI_ENUM(Gut_RunState, Gut::RunState, 1178, "Gut::RunState", 0, 7, 0, L"Offline", L"Initializing", L"Resetting",
          L"Show Load", L"Idle", L"Running", L"Archiving");

void messaging_linkcontrol() {}

// Free functions

namespace Os {

bool Post(Gut::Message const& message, SystemObjectID target)
{
    GutApplication* application = GutApplication::Get();
    // Without an application the post fails with false, so layers below may post before it exists
    // or after it has gone.
    return application && application->Post(message, target);
}

bool Post(unsigned int id, unsigned int data1, unsigned int data2, SystemObjectID target)
{
    // Not through the overload above: a call between the library's exported
    // functions goes through its PLT, a jump more for every post.
    GutApplication* application = GutApplication::Get();
    return application && application->Post(Gut::Message(id, data1, data2), target);
}

bool Post(std::span<Gut::Message const> messages, SystemObjectID target)
{
    GutApplication* application = GutApplication::Get();
    return application && application->PostMessages(messages, target);
}

bool Post(Gut::Message const& message, unsigned int groups)
{
    GutApplication* application = GutApplication::Get();
    return application && application->Post(message, groups);
}

void ChangeState(unsigned int target)
{
    // Needs an existing application, as do RetryState and Rewind below; the pointer is used
    // without a test.
    GutApplication::Get()->ChangeState(target);
}

void RetryState()
{
    GutApplication::Get()->RetryState();
}

void Rewind(unsigned int target, bool restart)
{
    GutApplication::Get()->Rewind(target, restart);
}

void CheckReinit() {}

} // namespace Os

namespace {

bool ApplicationQuitting()
{
    GutApplication* app = GutApplication::Get();
    return app && app->IsQuitting();
}

bool ApplicationName(qor::string<wchar_t>& name)
{
    // Without an application, name keeps its value and the result is false.
    GutApplication* app = GutApplication::Get();
    if (app)
        name = app->GetName();
    return app != nullptr;
}

// The layers below reach the application through hooks of their own, filled
// when the library loads, before any thread can ask.
struct HookFiller {
    HookFiller()
    {
        // Both functions look the application up at each call, so the hooks can be set long before
        // there is one.
        Os::QuitRequested = &ApplicationQuitting;
        qor::hooks::application_name = &ApplicationName;
    }
} const hook_filler;

} // namespace
