#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/osnetworkadapter.h"
#include "system/os/osthread.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <vector>

namespace Os {

// Watches network adapters by name and tells registered callbacks when an
// adapter's settings, its usability for binding sockets or its link state
// changed. One thread, "AdapterMonitor", reads every watched adapter once a
// second while any is watched, and delivers a change only after a pass in
// which nothing further changed, so that a burst reaches the callbacks once.
//
// A callback never runs after its Unregister returned: Unregister waits for a
// delivery to it in progress on the monitor thread, so it must not be called
// while holding a lock that Changed takes. Callbacks may register and
// unregister from inside Changed; the last registration removed there lets
// the thread end after its pass, and the next registration collects it.
class NetworkAdapterMonitor {
public:
    enum Changes : int {
        SettingsChanged = 1,
        BindableChanged = 2,
        StateChanged = 4
    };

    class Callback {
    public:
        Callback() = default;
        // A copy is registered nowhere.
        Callback(Callback const&) {}
        Callback& operator=(Callback const&) { return *this; }
        // Removes every registration; a derived class whose Changed must not
        // run half destroyed unregisters in its own destructor.
        virtual ~Callback();

        virtual void Changed(NetworkAdapter const& adapter, NetworkAdapter::State const& state, int changes) = 0;

    private:
        friend class NetworkAdapterMonitor;
        std::atomic<NetworkAdapterMonitor*> m_monitor{nullptr};
    };

    // How a pass reads one adapter; tests give a fake.
    class Reader {
    public:
        virtual ~Reader() = default;
        virtual bool ReadSettings(qor::string<wchar_t> const& name, NetworkAdapter& adapter) = 0;
        virtual bool IsBindable(NetworkAdapter const& adapter) = 0;
        virtual NetworkAdapter::State GetState(NetworkAdapter const& adapter) = 0;
    };

    // The system's adapters. The binding test opens a UDP socket and binds it
    // to the adapter's address with any port; an adapter not read fails it.
    class SystemReader : public Reader {
    public:
        bool ReadSettings(qor::string<wchar_t> const& name, NetworkAdapter& adapter) override;
        bool IsBindable(NetworkAdapter const& adapter) override;
        NetworkAdapter::State GetState(NetworkAdapter const& adapter) override;
    };

    // The pause between two passes; tests step it by hand.
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual void Sleep(unsigned int ms) = 0;
        // Ends the pause in progress, or the next one, at once.
        virtual void Wake() = 0;
    };

    // The record of one watched adapter.
    struct Adapter {
        NetworkAdapter adapter; // the last successful reading
        bool enabled = false;
        bool bindable = false;
        int pendingChanges = 0; // seen and not yet delivered
        NetworkAdapter::State state = NetworkAdapter::State::Unknown;
        std::map<Callback*, int> callbacks; // the change bits each asked for
    };

    // The process-wide monitor over the system's adapters.
    static NetworkAdapterMonitor* Get();

    // A monitor of its own; null parts stand for the system's reader and a
    // real clock. The monitor does not own them.
    explicit NetworkAdapterMonitor(Reader* reader = nullptr, Clock* clock = nullptr);
    NetworkAdapterMonitor(NetworkAdapterMonitor const&) = delete;
    NetworkAdapterMonitor& operator=(NetworkAdapterMonitor const&) = delete;
    virtual ~NetworkAdapterMonitor();

    // False only for a null callback.
    bool Register(qor::string<wchar_t> const& name, int changes, Callback* callback);
    // Removes every registration of the callback; always true.
    bool Unregister(Callback* callback);
    // Removes some change bits of one registration; always true.
    bool Unregister(qor::string<wchar_t> const& name, int changes, Callback* callback);

    // Pause and resume the watching of one adapter; a paused adapter is
    // neither read nor reported, and its pending changes wait.
    void Enable(qor::string<wchar_t> const& name);
    void Disable(qor::string<wchar_t> const& name);

    // The body of the monitor thread; the argument is the monitor.
    static unsigned int MonitorMain(void* monitor);

private:
    enum class ThreadState {
        Stopped,
        Running,
        Ending
    };

    struct Notification {
        qor::string<wchar_t> name;
        NetworkAdapter adapter;
        NetworkAdapter::State state;
        std::vector<std::pair<Callback*, int>> callbacks;
    };

    void Pass(std::vector<Notification>& notifications);
    void Deliver(std::vector<Notification> const& notifications);
    bool IsMonitorThread() const;
    // After a callback left every record: a delivery to it in progress on
    // another thread ends before this returns.
    void AwaitDelivery(Callback* callback);
    // After the last record went: the thread ends and is collected, unless
    // the caller is the thread itself or a registration came meanwhile.
    void AwaitThreadEnd();
    // Under the registration lock, for a thread that has left its loop.
    void JoinThread();
    bool IsRegisteredAnywhere(Callback* callback) const GUT_REQUIRES(m_mapLock);

    // Taken before the map lock.
    CriticalSection m_registrationLock GUT_ACQUIRED_BEFORE(m_mapLock);
    CriticalSection m_mapLock GUT_ACQUIRED_BEFORE(m_signalLock);
    std::map<qor::string<wchar_t>, Adapter> m_adapters GUT_GUARDED_BY(m_mapLock);
    std::unique_ptr<Thread> m_thread;

    Reader* m_reader;
    Clock* m_clock;
    std::unique_ptr<Reader> m_ownReader;
    std::unique_ptr<Clock> m_ownClock;

    // Taken inside the map lock, never around it: the thread's state, the
    // callback being delivered to, and the waits on both.
    mutable qor::checked_mutex m_signalLock;
    std::condition_variable m_signal;
    ThreadState m_threadState GUT_GUARDED_BY(m_signalLock) = ThreadState::Stopped;
    ThreadId m_threadId GUT_GUARDED_BY(m_signalLock) = 0;
    Callback* m_delivering GUT_GUARDED_BY(m_signalLock) = nullptr;
    std::atomic<std::size_t> m_recordCount{0};
};

// "NetworkAdapterMonitor" under the layer's context.
Log::Context const& NetworkAdapterMonitorLogContext();

} // namespace Os
