/*
 * Keeps a map of watched adapters and polls it from one thread, started by the first registration
 * and left to end when the map is found empty. A pass compares fresh readings with the previous
 * ones under the map lock and collects notifications; delivery then runs the callbacks with no
 * lock held, so they may register and unregister. Removing a callback clears its records first and
 * then waits for a delivery to it. Locks are taken in the order registration, map, signal, and a
 * condition variable announces the end of a delivery and changes of the thread's state.
 */
#include "system/os/osnetworkadaptermonitor.h"

#include "system/os/osevent.h"
#include "system/os/oswatchdog.h"
#include "system/qorlib/exception.h"

#include <exception>

namespace Os {

Log::Context const& NetworkAdapterMonitorLogContext()
{
    static Log::Context context("NetworkAdapterMonitor", OsLogContext(), Log::AllButDebug);
    return context;
}

namespace {

// A change is delivered by a later pass than the one that saw it, so without a wake it waits at
// least about this long.
constexpr unsigned int pass_period_ms = 1000;
constexpr unsigned int thread_stack = 2048;

// Sleeps on the monotonic clock; Wake cuts the sleep short.
class SystemClock : public NetworkAdapterMonitor::Clock {
public:
    SystemClock() { m_wake.Create(false, nullptr, true); }
    void Sleep(unsigned int ms) override { m_wake.Wait(ms); }
    void Wake() override { m_wake.Set(); }

private:
    // Automatic reset: a wake ends one sleep, the one under way or the next.
    Os::Event m_wake;
};

} // namespace

NetworkAdapterMonitor::Callback::~Callback()
{
    // The pointer is null for a callback that was never registered, that has left every record, or
    // whose monitor was destroyed first, so a callback may outlive its monitor.
    if (NetworkAdapterMonitor* monitor = m_monitor.load())
        monitor->Unregister(this);
}

bool NetworkAdapterMonitor::SystemReader::ReadSettings(qor::string<wchar_t> const& name, NetworkAdapter& adapter)
{
    return adapter.ReadSettings(name);
}

NetworkAdapter::State NetworkAdapterMonitor::SystemReader::GetState(NetworkAdapter const& adapter)
{
    return adapter.GetState();
}

NetworkAdapterMonitor* NetworkAdapterMonitor::Get()
{
    static NetworkAdapterMonitor monitor;
    return &monitor;
}

NetworkAdapterMonitor::NetworkAdapterMonitor(Reader* reader, Clock* clock) : m_reader(reader), m_clock(clock)
{
    // Made first, so that they outlive the process-wide monitor and its
    // thread, which logs through both: one its thread first asked for at exit
    // was destroyed before the monitor stopped the thread.
    NetworkAdapterMonitorLogContext();
    NetworkAdapterLogContext();
    // Only the parts made here are owned. A reader or clock passed in must outlive the monitor,
    // because the thread uses both until it ends and the destructor still calls Wake.
    if (!m_reader) {
        m_ownReader = std::make_unique<SystemReader>();
        m_reader = m_ownReader.get();
    }
    if (!m_clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
}

NetworkAdapterMonitor::~NetworkAdapterMonitor()
{
    {
        // Emptying the map is what stops the thread: its loop ends when it finds no records after
        // a pass.
        Key registration(m_registrationLock);
        Key map(m_mapLock);
        for (auto& [name, record] : m_adapters)
            for (auto& [callback, changes] : record.callbacks) {
                // The exchange clears the pointer only while it still names this monitor; a
                // callback since registered with another one keeps that link.
                NetworkAdapterMonitor* self = this;
                callback->m_monitor.compare_exchange_strong(self, nullptr);
            }
        m_adapters.clear();
        m_recordCount.store(0);
    }
    // Cuts short a pause of up to 1000 ms, so that the thread looks at the empty map at once.
    m_clock->Wake();
    // Joined outside the registration lock: a callback still running may
    // call Register or Unregister, which then find nothing to do.
    std::unique_ptr<Thread> thread;
    {
        Key registration(m_registrationLock);
        thread = std::move(m_thread);
    }
    thread.reset();
}

bool NetworkAdapterMonitor::Register(qor::string<wchar_t> const& name, int changes, Callback* callback)
{
    Log::Context const& log = NetworkAdapterMonitorLogContext();
    if (!callback) {
        OS_LOG(log, Log::Error, "Null callback");
        return false;
    }
    // Held to the end of the function, so that the choice to start a thread and the change of
    // m_thread are one step to other registrations and to AwaitThreadEnd.
    Key registration(m_registrationLock);
    bool start = false;
    {
        Key map(m_mapLock);
        callback->m_monitor.store(this);
        auto found = m_adapters.find(name);
        if (found == m_adapters.end()) {
            OS_LOG(log, Log::Debug, "Adding adapter " << name.c_str());
            // A record whose first reading fails is watched all the same and
            // reports the adapter once it can be read.
            Adapter record;
            record.enabled = true;
            // This reading is the baseline for the first pass. What is already true of the adapter
            // now is therefore not reported as a change.
            if (m_reader->ReadSettings(name, record.adapter)) {
                record.bindable = m_reader->IsBindable(record.adapter);
                record.state = m_reader->GetState(record.adapter);
            } else {
                OS_LOG(log, Log::Error, "Failed to read adapter " << name.c_str());
                record.adapter = NetworkAdapter();
            }
            found = m_adapters.emplace(name, std::move(record)).first;
            // A copy of the map's size that AwaitThreadEnd can read without the map lock, which it
            // may not take while holding the signal lock.
            m_recordCount.store(m_adapters.size());
        }
        // Registrations add up: asking for SettingsChanged (1) and later for StateChanged (4)
        // leaves 5 in one entry.
        found->second.callbacks[callback] |= changes;
        {
            // The state is tested while the map lock is still held. The thread sets Ending under
            // the same lock, so either it is Running and will find the new record, or it has left
            // its loop and a successor is needed.
            qor::checked_lock const signal(m_signalLock);
            if (m_threadState != ThreadState::Running) {
                m_threadState = ThreadState::Running;
                start = true;
            }
        }
        // Wakes a caller waiting in AwaitThreadEnd, which gives up now that the record count is no
        // longer zero.
        m_signal.notify_all();
    }
    if (!start)
        return true;
    // A thread found ending has left its loop: collect it before its successor starts.
    JoinThread();
    // On failure the state goes back to Stopped and waiters are woken, since no thread would ever
    // do either. The record stays in the map, and the next Register tries to start the thread
    // again.
    try {
        m_thread = std::make_unique<Thread>(&MonitorMain, this, "AdapterMonitor", Thread::PriorityDefault,
                                            Thread::DefaultSlice, thread_stack);
    } catch (qor::exception const& e) {
        {
            qor::checked_lock const signal(m_signalLock);
            m_threadState = ThreadState::Stopped;
        }
        m_signal.notify_all();
        OS_LOG(log, Log::Error, "Cannot start the monitor thread: " << e.gwhat().c_str());
        return false;
    }
    return true;
}

bool NetworkAdapterMonitor::Unregister(Callback* callback)
{
    if (!callback)
        return true;
    bool last = false;
    {
        Key registration(m_registrationLock);
        Key map(m_mapLock);
        NetworkAdapterMonitor* self = this;
        callback->m_monitor.compare_exchange_strong(self, nullptr);
        for (auto record = m_adapters.begin(); record != m_adapters.end();) {
            OS_LOG(NetworkAdapterMonitorLogContext(), Log::Debug,
                   "Unregistering callback from adapter " << record->first.c_str());
            record->second.callbacks.erase(callback);
            // A record lives only as long as it has a callback. Erasing returns the next position,
            // so the loop does not touch the erased one.
            record = record->second.callbacks.empty() ? m_adapters.erase(record) : std::next(record);
        }
        m_recordCount.store(m_adapters.size());
        last = m_adapters.empty();
    }
    // Both locks are released by now. The callback being waited for may itself call Register or
    // Unregister, and would block for good if they were still held here.
    AwaitDelivery(callback);
    if (last)
        AwaitThreadEnd();
    return true;
}

bool NetworkAdapterMonitor::Unregister(qor::string<wchar_t> const& name, int changes, Callback* callback)
{
    if (!callback)
        return true;
    bool last = false;
    {
        Key registration(m_registrationLock);
        Key map(m_mapLock);
        auto record = m_adapters.find(name);
        if (record != m_adapters.end()) {
            OS_LOG(NetworkAdapterMonitorLogContext(), Log::Debug,
                   "Unregistering callback from adapter " << name.c_str());
            auto& callbacks = record->second.callbacks;
            auto entry = callbacks.find(callback);
            if (entry != callbacks.end()) {
                // With 5 registered, removing 1 leaves 4 and the entry stays; removing 4 as well
                // leaves 0 and the entry goes, then the record if it was the last entry.
                entry->second &= ~changes;
                if (entry->second == 0)
                    callbacks.erase(entry);
            }
            if (callbacks.empty())
                m_adapters.erase(record);
        }
        // The link is kept while another adapter's record holds the callback, because the
        // callback's destructor needs it to remove those registrations.
        if (!IsRegisteredAnywhere(callback)) {
            NetworkAdapterMonitor* self = this;
            callback->m_monitor.compare_exchange_strong(self, nullptr);
        }
        m_recordCount.store(m_adapters.size());
        last = m_adapters.empty();
    }
    // A delivery in progress may carry the bits just removed.
    AwaitDelivery(callback);
    if (last)
        AwaitThreadEnd();
    return true;
}

void NetworkAdapterMonitor::Enable(qor::string<wchar_t> const& name)
{
    OS_LOG(NetworkAdapterMonitorLogContext(), Log::Debug, "Enabling adapter " << name.c_str());
    Key map(m_mapLock);
    // Acts only on an existing record. Register creates records enabled, so a Disable before the
    // first registration has no effect, and a pause is forgotten when the record goes.
    auto record = m_adapters.find(name);
    if (record != m_adapters.end())
        record->second.enabled = true;
}

void NetworkAdapterMonitor::Disable(qor::string<wchar_t> const& name)
{
    OS_LOG(NetworkAdapterMonitorLogContext(), Log::Debug, "Disabling adapter " << name.c_str());
    Key map(m_mapLock);
    auto record = m_adapters.find(name);
    if (record != m_adapters.end())
        record->second.enabled = false;
}

unsigned int NetworkAdapterMonitor::MonitorMain(void* argument)
{
    auto* monitor = static_cast<NetworkAdapterMonitor*>(argument);
    {
        // Stored by the thread itself before its first pass, so IsMonitorThread recognises calls
        // made from inside Changed.
        qor::checked_lock const signal(monitor->m_signalLock);
        monitor->m_threadId = Thread::GetId();
    }
    Watchdog::RegisterThread();
    for (;;) {
        Watchdog::Update();
        std::vector<Notification> notifications;
        // Pass holds the map lock throughout and only collects; Deliver calls out after the lock
        // is released.
        monitor->Pass(notifications);
        monitor->Deliver(notifications);
        {
            // The empty check and the step to Ending are made under one hold of the map lock, so
            // no registration can slip between them and be left without a thread. After this the
            // thread takes none of the monitor's locks, which lets JoinThread wait for it under
            // the registration lock.
            Key map(monitor->m_mapLock);
            if (monitor->m_adapters.empty()) {
                {
                    qor::checked_lock const signal(monitor->m_signalLock);
                    monitor->m_threadState = ThreadState::Ending;
                    monitor->m_threadId = 0;
                }
                monitor->m_signal.notify_all();
                break;
            }
        }
        monitor->m_clock->Sleep(pass_period_ms);
    }
    Watchdog::UnregisterThread();
    return 0;
}

void NetworkAdapterMonitor::Pass(std::vector<Notification>& notifications)
{
    Log::Context const& log = NetworkAdapterMonitorLogContext();
    Key map(m_mapLock);
    for (auto& [name, record] : m_adapters) {
        if (!record.enabled) {
            OS_LOG(log, Log::Debug, "Adapter " << name.c_str() << " is disabled");
            continue;
        }
        NetworkAdapter fresh;
        // A failed reading leaves the record and its pending bits as they were; the next
        // successful one is compared with the last that succeeded.
        if (!m_reader->ReadSettings(name, fresh)) {
            OS_LOG(log, Log::Debug, "Failed to read adapter " << name.c_str());
            continue;
        }
        bool const bindable = m_reader->IsBindable(fresh);
        NetworkAdapter::State const state = m_reader->GetState(fresh);
        int changes = 0;
        if (!(fresh.GetConfig() == record.adapter.GetConfig()))
            changes |= SettingsChanged;
        if (bindable != record.bindable)
            changes |= BindableChanged;
        if (state != record.state)
            changes |= StateChanged;
        // Bits gather until a pass sees no difference. Settings changing in one pass (1) and the
        // state in the next (4) make 5, delivered by the third pass if it is quiet; a callback
        // that asked for 4 is told 4.
        if (changes != 0) {
            record.pendingChanges |= changes;
        } else if (record.pendingChanges != 0) {
            // Settled for a whole pass since the last change.
            Notification notification{name, fresh, state, {}};
            for (auto const& [callback, wanted] : record.callbacks)
                if ((wanted & record.pendingChanges) != 0)
                    notification.callbacks.emplace_back(callback, wanted & record.pendingChanges);
            if (log.IsEnabled(Log::Debug)) {
                qor::text_base<char> text(64, 0);
                text << "Adapter " << name.c_str() << ", changed: ";
                text.add_hex(static_cast<unsigned int>(record.pendingChanges));
                OS_LOG_TEXT(log, Log::Debug, text);
            }
            // Cleared even if no callback asked for these bits; otherwise they would go to one
            // that registers later.
            record.pendingChanges = 0;
            if (!notification.callbacks.empty())
                notifications.push_back(std::move(notification));
        }
        // The baseline moves with every successful reading, so a pass compares with the reading
        // before it and not with the last one reported.
        record.adapter = fresh;
        record.bindable = bindable;
        record.state = state;
    }
}

void NetworkAdapterMonitor::Deliver(std::vector<Notification> const& notifications)
{
    for (Notification const& notification : notifications) {
        // The pair is a copy, so narrowing the bits below leaves the notification as it was.
        for (auto [callback, changes] : notification.callbacks) {
            {
                // Only to a callback still registered for these bits: the
                // check and the mark are made together, so an Unregister
                // either comes first or waits for this delivery.
                Key map(m_mapLock);
                int current = 0;
                auto record = m_adapters.find(notification.name);
                if (record != m_adapters.end()) {
                    auto entry = record->second.callbacks.find(callback);
                    if (entry != record->second.callbacks.end())
                        current = entry->second;
                }
                // Bits collected as 5 become 1 if an earlier callback in this round had 4
                // unregistered.
                changes &= current;
                if (changes == 0)
                    continue;
                qor::checked_lock const signal(m_signalLock);
                m_delivering = callback;
            }
            // Exceptions of these two kinds are dropped, so that the thread goes on and
            // m_delivering is cleared. Left set, it would keep AwaitDelivery waiting.
            try {
                callback->Changed(notification.adapter, notification.state, changes);
            } catch (qor::exception const&) {
            } catch (std::exception const&) {
            }
            {
                qor::checked_lock const signal(m_signalLock);
                m_delivering = nullptr;
            }
            m_signal.notify_all();
            Watchdog::Update();
        }
    }
}

bool NetworkAdapterMonitor::IsMonitorThread() const
{
    qor::checked_lock const signal(m_signalLock);
    // The thread clears its id when it ends, and the state is tested too, so the id of an ended
    // thread does not match a later caller.
    return m_threadState == ThreadState::Running && m_threadId == Thread::GetId();
}

void NetworkAdapterMonitor::AwaitDelivery(Callback* callback)
{
    // Inside Changed the delivery in progress is the caller's own, and waiting for it would never
    // end.
    if (IsMonitorThread())
        return;
    qor::checked_lock signal(m_signalLock);
    while (m_delivering == callback)
        m_signal.wait(signal.native());
}

void NetworkAdapterMonitor::AwaitThreadEnd()
{
    // The thread itself ends after this pass; the next registration collects it.
    if (IsMonitorThread())
        return;
    m_clock->Wake();
    {
        qor::checked_lock signal(m_signalLock);
        // Wakes come for deliveries too, so both conditions are tested again. A registration made
        // meanwhile ends the wait, as the thread then has work and goes on.
        while (m_threadState == ThreadState::Running && m_recordCount.load() == 0)
            m_signal.wait(signal.native());
    }
    Key registration(m_registrationLock);
    bool ended = false;
    {
        qor::checked_lock const signal(m_signalLock);
        // Read again under the registration lock: another caller may have collected the thread
        // already, or a Register replaced it. Whoever turns Ending into Stopped does the join.
        ended = m_threadState == ThreadState::Ending;
        if (ended)
            m_threadState = ThreadState::Stopped;
    }
    if (ended)
        JoinThread();
}

void NetworkAdapterMonitor::JoinThread()
{
    // Null before the first start and after a thread has been collected, when there is nothing to
    // join.
    if (m_thread) {
        m_thread->Join();
        m_thread.reset();
    }
}

bool NetworkAdapterMonitor::IsRegisteredAnywhere(Callback* callback) const
{
    for (auto const& [name, record] : m_adapters)
        if (record.callbacks.count(callback) != 0)
            return true;
    return false;
}

} // namespace Os
