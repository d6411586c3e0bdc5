#include "hardware/dravik/devicechange/DeviceChange.h"

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/devicechange/linux/InotifyRecords.h"
#include "system/os/osevent.h"
#include "system/os/osthread.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace Hardware {

namespace {

// Entries created in and deleted from the directory itself.
constexpr std::uint32_t WatchMask = IN_CREATE | IN_DELETE;
static_assert(WatchMask == 0x300);
constexpr std::size_t ReadBufferSize = 1600;
// Between attempts to set up a watch that failed.
constexpr unsigned int RetryPauseMs = 500;

// The descriptors are replaced by the thread when its watch fails and taken
// by the stop, so both sides change them under this lock.
// The thread is joined outside it.
qor::checked_mutex s_descriptorLock;
int s_notifyHandle GUT_GUARDED_BY(s_descriptorLock) = -1;
int s_watchHandle GUT_GUARDED_BY(s_descriptorLock) = -1;
bool s_stopping GUT_GUARDED_BY(s_descriptorLock) = false;
std::unique_ptr<Os::Thread> s_changeThread;

// Set by the stop: ends the pause between set-up attempts.
Os::Event& StopEvent()
{
    static Os::Event event;
    static bool const created = (event.Create(false, nullptr, false), true);
    (void)created;
    return event;
}

#define WATCH_LOG(severity, message) OS_LOG(DeviceChangeLogContext(), severity, message)

// A new inotify instance watching the device directory; false (logged) when
// either step fails, with nothing left open.
bool OpenWatch(int& notify, int& watch)
{
    notify = inotify_init();
    if (notify < 0) {
        int const error = errno;
        WATCH_LOG(Os::Log::Error,
                  "Unable to register device change notifications. inotify_init fail : errno " << error);
        return false;
    }
    qor::string<char> const directory(DeviceDirectory().c_str());
    watch = inotify_add_watch(notify, directory.c_str(), WatchMask);
    if (watch < 0) {
        int const error = errno;
        WATCH_LOG(Os::Log::Error,
                  "Unable to register device change notifications. inotify_add_watch fail : errno " << error);
        ::close(notify);
        notify = -1;
        return false;
    }
    return true;
}

// Replaces a watch that failed or that the kernel ended, so that hot-plug
// goes on; the directory is scanned again since events may have been lost.
// Without success it pauses before the caller's next attempt.
void Reestablish()
{
    bool opened = false;
    {
        qor::checked_lock const hold(s_descriptorLock);
        if (s_stopping)
            return;
        if (s_notifyHandle >= 0)
            ::close(s_notifyHandle);
        s_notifyHandle = -1;
        s_watchHandle = -1;
        int notify = -1, watch = -1;
        opened = OpenWatch(notify, watch);
        if (opened) {
            s_notifyHandle = notify;
            s_watchHandle = watch;
        }
    }
    if (opened)
        OnDeviceChange();
    else
        StopEvent().Wait(RetryPauseMs);
}

unsigned int DeviceChangeCallback(void*)
{
    WATCH_LOG(Os::Log::Debug, "Starting device change thread.");
    char buffer[ReadBufferSize];
    for (;;) {
        int notify = -1, watch = -1;
        {
            qor::checked_lock const hold(s_descriptorLock);
            if (s_stopping)
                break;
            notify = s_notifyHandle;
            watch = s_watchHandle;
        }
        if (notify < 0) {
            Reestablish();
            continue;
        }
        std::memset(buffer, 0, sizeof buffer);
        ssize_t const count = ::read(notify, buffer, sizeof buffer);
        if (count > 0) {
            // One round of calls for the whole read, however many records it holds.
            InotifySummary const summary = ReadInotifyRecords(buffer, static_cast<std::size_t>(count), watch);
            if (summary.changed)
                OnDeviceChange();
            if (summary.watchLost)
                Reestablish();
            continue;
        }
        int const error = count < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        // Ending here would end hot-plug for good: start a new watch instead.
        WATCH_LOG(Os::Log::Warning, "System call error " << error);
        Reestablish();
    }
    WATCH_LOG(Os::Log::Debug, "Exitting device change thread.");
    return 0;
}

} // namespace

bool RegisterChangeNotifications()
{
    WATCH_LOG(Os::Log::Debug, "Starting change notifications.");
    {
        qor::checked_lock const hold(s_descriptorLock);
        if (s_watchHandle >= 0) {
            WATCH_LOG(Os::Log::Warning, "Unexpected descriptor state, correcting...");
            if (s_notifyHandle >= 0)
                inotify_rm_watch(s_notifyHandle, s_watchHandle);
            s_watchHandle = -1;
        }
        if (s_notifyHandle >= 0) {
            WATCH_LOG(Os::Log::Warning, "Unexpected descriptor state, correcting...");
            ::close(s_notifyHandle);
            s_notifyHandle = -1;
        }
        int notify = -1, watch = -1;
        if (!OpenWatch(notify, watch))
            return false;
        s_notifyHandle = notify;
        s_watchHandle = watch;
        s_stopping = false;
    }
    if (!s_changeThread) {
        try {
            s_changeThread =
                std::make_unique<Os::Thread>(DeviceChangeCallback, nullptr, nullptr, Os::Thread::PriorityDefault);
        } catch (qor::exception const&) {
        }
        if (!s_changeThread) {
            WATCH_LOG(Os::Log::Error, "Unable to register device change notifications. thread creation failure.");
            UnregisterChangeNotifications();
        }
    }
    return s_changeThread != nullptr;
}

void UnregisterChangeNotifications()
{
    WATCH_LOG(Os::Log::Debug, "Stopping change notifications.");
    int notify = -1, watch = -1;
    {
        // The thread's loop test fails from its next turn on.
        qor::checked_lock const hold(s_descriptorLock);
        s_stopping = true;
        notify = s_notifyHandle;
        watch = s_watchHandle;
        s_notifyHandle = -1;
        s_watchHandle = -1;
    }
    StopEvent().Set();
    if (notify >= 0) {
        // Removing the watch queues an ignored-watch record, which wakes the
        // thread's read for one last round of calls.
        if (watch < 1) {
            WATCH_LOG(Os::Log::Warning, "File descriptor not in expected state, correcting.. ");
        } else if (inotify_rm_watch(notify, watch) != 0) {
            int const error = errno;
            WATCH_LOG(Os::Log::Warning, "Removing watch returned error: " << error);
        }
    }
    s_changeThread.reset();
    // Closed only once the thread has left its read of it.
    if (notify >= 0)
        ::close(notify);
    StopEvent().Reset();
}

} // namespace Hardware
