#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/messaging/message_handler.h"
#include "system/messaging/message_types.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/ospseudoblock.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/glue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <forward_list>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace qor {
class exception;
class istream;
class ostream;
} // namespace qor

namespace Os {
class Thread;
}

// A start-up stage code; NoStage stands for no stage, or for no next stage.
using init_stage_code = std::uint32_t;
// An attempt number: 1 on a stage's first call on the way up, one more on
// each retry, 0 on the way down.
using ord = std::uint32_t;

// One row of a start-up table. A stage function is called with (true, the
// next stage's code or NoStage, the attempt) on the way up and with (false,
// NoStage, 0) on the way down, to undo its work. A table ends with a row
// whose stage is NoStage; its codes start above 0 and rise strictly.
struct AppInitStage {
    init_stage_code stage;
    void (*function)(bool up, init_stage_code next, ord attempt);
};

namespace Gut {

enum RunState : std::uint32_t {
    Offline = 0,
    Initializing = 1,
    Resetting = 2,
    ShowLoad = 3,
    Idle = 4,
    Running = 5,
    Archiving = 6,
};

// A 32-bit big-endian word.
qor::ostream& operator<<(qor::ostream& stream, RunState state);
qor::istream& operator>>(qor::istream& stream, RunState& state);

} // namespace Gut

// The process-wide application object, from which every program of the suite
// derives its own: name, system object id and node guid, directories, the
// command line, the start-up stage machine, the run loop's frame, the routing
// of local messages and the thread of the Qt core event loop. The concrete
// application supplies the loop, the queue and the timers.
//
// Stage functions, message handlers and timers run on the thread inside Run,
// one at a time; stage functions run with the recursive stage lock held.
class GutApplication : public Os::PseudoBlockEvent::Handler, public Gut::MessageHandler {
public:
    // The exit code held while the program runs; any other value means quitting.
    static constexpr int32_t running = 1;
    static constexpr init_stage_code NoStage = 0xFFFFFFFF;
    static constexpr software_id SoftwareVersion = gut_software_version;

    // Retries of a stage beyond this many attempts wait first, the wait
    // doubling from the first to the longest, so that a stage that keeps
    // failing cannot keep a core busy.
    static constexpr ord ImmediateAttempts = 5;
    static constexpr unsigned int FirstRetryDelayMs = 10;
    static constexpr unsigned int LongestRetryDelayMs = 250;
    // The wait before the given attempt (0 for one made at once).
    static unsigned int RetryDelay(ord attempt);

    ~GutApplication() override;
    GutApplication(GutApplication const&) = delete;
    GutApplication& operator=(GutApplication const&) = delete;

    static bool Is() { return M_pGutApplication.load(std::memory_order_acquire) != nullptr; }
    static GutApplication* Get() { return M_pGutApplication.load(std::memory_order_acquire); }
    // Shuts the process-wide application down and deletes it.
    static void Destroy();

    // Identity
    qor::string<wchar_t> const& GetName() const { return m_name; }
    SystemObjectID GetId() const { return static_cast<SystemObjectID>(CurrentGuid().GetNodeType()); }
    unsigned int GetNodeIndex() const { return CurrentGuid().GetNodeIndex(); }
    void SetNodeIndex(unsigned int index);
    // Takes a device id first if the guid has none yet. From any thread; the
    // guid referred to never changes, a change of the guid is a new one.
    Gut::Guid const& GetGuid();
    // The device id of the first Ethernet or wireless adapter, or the fixed
    // 12:70:00:00:00:01 when loopback is the machine's only adapter. False,
    // with an Error line, when no valid id was found.
    bool SetDeviceId();
    software_id GetSoftwareVersion() const { return SoftwareVersion; }

    // Command line
    // "-name" or "/name" gives "", "-name=value" the value with any following
    // words that start with neither "-" nor "/"; null when absent.
    char const* FindArgument(char const* name) const;
    // Wide arguments are not kept: always null.
    wchar_t const* FindArgument(wchar_t const* name) const;
    // False, after printing the usage text, when the program was asked for it
    // with -?; the program then skips its loop.
    virtual bool CheckArguments();
    virtual qor::string<wchar_t> GetUseageHelp() const;
    // Every argument followed by one blank.
    qor::string<wchar_t> GetApplicationCommandLine() const;

    // Directories. Setters log their new value (but the thumbnail library)
    // and create nothing.
    qor::string<wchar_t> const& GetApplicationDirectory() const { return m_directories[ApplicationDirectory]; }
    void SetApplicationDirectory(qor::string<wchar_t> const& path) { SetDirectory(ApplicationDirectory, path); }
    qor::string<wchar_t> const& GetCdDirectory() const { return m_directories[CdDirectory]; }
    void SetCdDirectory(qor::string<wchar_t> const& path) { SetDirectory(CdDirectory, path); }
    // An object-file name whose "%" the object files replace by their extension.
    qor::string<wchar_t> const& GetSettingsFilename() const { return m_directories[SettingsFilename]; }
    void SetSettingsFilename(qor::string<wchar_t> const& name) { SetDirectory(SettingsFilename, name); }
    qor::string<wchar_t> const& GetPersistentDirectory() const { return m_directories[PersistentDirectory]; }
    void SetPersistentDirectory(qor::string<wchar_t> const& path) { SetDirectory(PersistentDirectory, path); }
    qor::string<wchar_t> const& GetShowDirectory() const { return m_directories[ShowDirectory]; }
    void SetShowDirectory(qor::string<wchar_t> const& path) { SetDirectory(ShowDirectory, path); }
    qor::string<wchar_t> const& GetReportsDirectory() const { return m_directories[ReportsDirectory]; }
    void SetReportsDirectory(qor::string<wchar_t> const& path) { SetDirectory(ReportsDirectory, path); }
    qor::string<wchar_t> const& GetLibraryDirectory() const { return m_directories[LibraryDirectory]; }
    void SetLibraryDirectory(qor::string<wchar_t> const& path) { SetDirectory(LibraryDirectory, path); }
    qor::string<wchar_t> const& GetPreferencesDirectory() const { return m_directories[PreferencesDirectory]; }
    void SetPreferencesDirectory(qor::string<wchar_t> const& path) { SetDirectory(PreferencesDirectory, path); }
    qor::string<wchar_t> const& GetHelpDirectory() const { return m_directories[HelpDirectory]; }
    void SetHelpDirectory(qor::string<wchar_t> const& path) { SetDirectory(HelpDirectory, path); }
    qor::string<wchar_t> const& GetTempDirectory() const { return m_directories[TempDirectory]; }
    void SetTempDirectory(qor::string<wchar_t> const& path) { SetDirectory(TempDirectory, path); }
    qor::string<wchar_t> const& GetLogDirectory() const { return m_directories[LogDirectory]; }
    void SetLogDirectory(qor::string<wchar_t> const& path) { SetDirectory(LogDirectory, path); }
    qor::string<wchar_t> const& GetImageDirectory() const { return m_directories[ImageDirectory]; }
    void SetImageDirectory(qor::string<wchar_t> const& path) { SetDirectory(ImageDirectory, path); }
    qor::string<wchar_t> const& GetResourceDirectory() const { return m_directories[ResourceDirectory]; }
    void SetResourceDirectory(qor::string<wchar_t> const& path) { SetDirectory(ResourceDirectory, path); }
    qor::string<wchar_t> const& GetThumbnailLibraryDirectory() const
    {
        return m_directories[ThumbnailLibraryDirectory];
    }
    void SetThumbnailLibraryDirectory(qor::string<wchar_t> const& path)
    {
        SetDirectory(ThumbnailLibraryDirectory, path);
    }
    qor::string<wchar_t> const& GetThumbnailDirectory() const { return m_directories[ThumbnailDirectory]; }
    void SetThumbnailDirectory(qor::string<wchar_t> const& path) { SetDirectory(ThumbnailDirectory, path); }
    qor::string<wchar_t> const& GetZubRemoteDirectory() const { return m_directories[ZubRemoteDirectory]; }
    void SetZubRemoteDirectory(qor::string<wchar_t> const& path) { SetDirectory(ZubRemoteDirectory, path); }
    qor::string<wchar_t> const& GetExportDirectory() const { return m_directories[ExportDirectory]; }
    void SetExportDirectory(qor::string<wchar_t> const& path) { SetDirectory(ExportDirectory, path); }

    // Stage machine. Every change travels as a MID_CHANGE_STATE message to
    // the program itself, so stage functions run on the loop thread.
    // Installs a table (the rows are copied) and asks for its first stage.
    void Initialise(AppInitStage const* table);
    // Asks to move to the stage: straight up to it, or down through every
    // stage to it and then up into it again.
    void ChangeState(init_stage_code target);
    // Asks to call the current stage again.
    void RetryState();
    // Calls the stage functions down to the target at once, on the calling
    // thread; with restart the target is then called on the way up again.
    void Rewind(init_stage_code target, bool restart);
    // Carries out a posted request; the loop's handling of MID_CHANGE_STATE.
    void DoChangeState(init_stage_code from, init_stage_code to);
    init_stage_code CurrentInitStage() const;
    // With no current stage, the first code of the table.
    init_stage_code NextInitStage() const;
    // Runs every stage's function on the way down.
    void Shutdown();

    // Loop frame
    // Runs the concrete loop; answers the exit code, -1 when an exception
    // ended the loop.
    int Run();
    // Stores the exit code and wakes the loop; from any thread. Quit(1)
    // leaves the program running.
    void Quit(int code);
    bool IsQuitting() const { return m_exitCode.load(std::memory_order_acquire) != running; }
    int GetExitCode() const { return m_exitCode.load(std::memory_order_acquire); }
    bool IsRunning() const { return m_runThread.load(std::memory_order_acquire) != 0; }
    bool IsRunThread() const;

    Gut::RunState GetRunState() const { return m_runState.load(std::memory_order_acquire); }
    // Posts MID_RUNSTATE_CHANGED; receivers read the state from here.
    void SetRunState(Gut::RunState state);

    // The thread "qtMessagePump" that runs the process's Qt core event loop.
    void startQtCore();
    void stopQtCore();
    static unsigned int pumpLoop(void* argument);

    // The application's own handling: quit requests, stage changes, wake-ups.
    bool HandleMessage(Gut::Message const& message) override;

    // Routing
    // Routes one message towards the handler, catching what the handling
    // throws but std exceptions, which end the loop. Most messages are held
    // back while a pseudo-blocking wait is in progress.
    virtual bool RouteMessage(Gut::Message const& message, Gut::MessageHandler& handler);
    // Delivers a MID_TARGET_EVENT to the handler it names.
    virtual bool DespatchTargetted(Gut::Message const& message);
    // Posts the held-back messages again, in their order.
    void PseudoBlockExit() override;
    // Reports an exception through Os::DetailedError on a thread of its own.
    void PrintRoutingException(qor::exception const& exception) const;

    // Supplied by the concrete application.
    virtual bool IsPresent(SystemObjectID id) const = 0;
    virtual qor::string<wchar_t> GetName(SystemObjectID id) const = 0;
    virtual unsigned int GetGroups(SystemObjectID id) const = 0;
    virtual bool Post(Gut::Message const& message, SystemObjectID target) = 0;
    // The messages to one target in their order; true when all went. By
    // default one post each; a queue may send them together.
    virtual bool PostMessages(std::span<Gut::Message const> messages, SystemObjectID target);
    // To every program whose groups share a bit with the mask.
    virtual bool Post(Gut::Message const& message, unsigned int groups) = 0;
    virtual void ClearQueue(SystemObjectID id) = 0;
    // Periodic timers delivering MID_TIMER_EVENT with the timer id in data 1.
    virtual unsigned int StartTimer(unsigned int interval) = 0;
    virtual unsigned int StartTimer(unsigned int interval, Gut::MessageHandler& handler) = 0;
    virtual void KillTimer(unsigned int id) = 0;

protected:
    // Directories, identity and arguments; see the directory table. The
    // argument vector is kept, not copied.
    GutApplication(wchar_t const* name, int argc, char const* const* argv, SystemObjectID id);

    // Wakes the loop so that it sees the quit.
    virtual void DoQuit() = 0;
    // The message loop; returns once IsQuitting().
    virtual void DoRun() = 0;
    // Routing before the handler; takes nothing here.
    virtual bool DoRouteMessage(Gut::Message const& message);

private:
    enum Directory : unsigned int {
        ApplicationDirectory,
        CdDirectory,
        SettingsFilename,
        PersistentDirectory,
        ShowDirectory,
        ReportsDirectory,
        LibraryDirectory,
        PreferencesDirectory,
        HelpDirectory,
        TempDirectory,
        LogDirectory,
        ImageDirectory,
        ResourceDirectory,
        ThumbnailLibraryDirectory,
        ThumbnailDirectory,
        ZubRemoteDirectory,
        ExportDirectory,
        DirectoryCount,
    };

    using StageFunction = void (*)(bool, init_stage_code, ord);
    using StageMap = std::map<init_stage_code, StageFunction>;

    // Receives the timer of a retry that waits.
    class RetryTimer : public Gut::MessageHandler {
    public:
        explicit RetryTimer(GutApplication& application) : m_application(application) {}
        bool HandleMessage(Gut::Message const& message) override;

    private:
        GutApplication& m_application;
    };

    void SetDirectory(Directory which, qor::string<wchar_t> const& value);
    void SetDefaultDirectories();
    // The Error line of an exception that ended the loop or the wake-up.
    void LogCaught(std::exception const& e);
    void LogCaught(qor::exception const& e);
    // Stage lock held.
    init_stage_code CurrentCode() const;
    void CancelRetry();
    void RetryDue(unsigned int timer);

    static std::atomic<GutApplication*> M_pGutApplication;

    std::atomic<Os::ThreadId> m_runThread{0};
    std::atomic<int32_t> m_exitCode{running};
    Os::CriticalSection m_stageLock;
    // A leaf.
    qor::checked_mutex m_deferredLock;
    std::deque<Gut::Message> m_deferred GUT_GUARDED_BY(m_deferredLock);
    StageMap m_stages;
    // end() while no stage is current.
    StageMap::const_iterator m_currentStage = m_stages.end();
    ord m_attempt = 1;
    // The timer of a retry's wait; a retry waiting for it; one whose wait is over.
    std::optional<unsigned int> m_retryTimerId;
    bool m_retryWaiting = false;
    bool m_retryDue = false;
    RetryTimer m_retryTimer{*this};
    qor::string<wchar_t> m_name;
    int m_argc;
    char const* const* m_argv;
    std::atomic<Gut::RunState> m_runState{Gut::Offline};
    std::array<qor::string<wchar_t>, DirectoryCount> m_directories;
    // The guid is published whole: a change stores the new guid beside the
    // earlier ones and swaps the pointer, so that the LAN threads, which copy
    // it into every message, never read one half-changed. Every guid once
    // published is kept, since a caller may still hold its reference; one
    // published again is reused, which bounds the list by the distinct guids.
    Gut::Guid const& CurrentGuid() const { return *m_guid.load(std::memory_order_acquire); }
    // The caller holds m_guidLock, which orders the changes; a leaf.
    void PublishGuid(Gut::Guid const& guid) GUT_REQUIRES(m_guidLock);
    qor::checked_mutex m_guidLock;
    std::forward_list<Gut::Guid> m_guids GUT_GUARDED_BY(m_guidLock) = {Gut::Guid()};
    std::atomic<Gut::Guid const*> m_guid{&m_guids.front()};
    std::unique_ptr<Os::Thread> m_pQtPump;
};

// "GutApplication": every severity but Debug.
Os::Log::Context const& GutApplicationLogContext();

// Keeps the registering unit of the run state linked.
void messaging_linkcontrol();

namespace Os {

// Each answers false, posting nothing, while no application exists.
bool Post(Gut::Message const& message, SystemObjectID target);
bool Post(unsigned int id, unsigned int data1, unsigned int data2, SystemObjectID target);
bool Post(std::span<Gut::Message const> messages, SystemObjectID target);
bool Post(Gut::Message const& message, unsigned int groups);

// The stage machine of the process's application, which must exist.
void ChangeState(unsigned int target);
void RetryState();
void Rewind(unsigned int target, bool restart);

// Nothing asks for reinitialisation at this level.
void CheckReinit();

} // namespace Os

XTTI_DECLARE(Gut::RunState);
