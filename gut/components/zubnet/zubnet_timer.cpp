#include "zubnet/zubnet_timer.h"

#include "system/os/osclock.h"
#include "system/os/osevent.h"
#include "system/os/oslog.h"
#include "system/os/osthread.h"
#include "system/os/oswatchdog.h"
#include "system/qorlib/exception.h"
#include "zubnet/zubnet_log.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace ZubNet {

namespace {

Os::Log::Context const& TimerLogContext()
{
    static Os::Log::Context context("Timer", ZubNetLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ThreadLogContext()
{
    static Os::Log::Context context("Thread", TimerLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ExpiryLogContext()
{
    static Os::Log::Context context("Expiry", TimerLogContext(), Os::Log::AllButDebug);
    return context;
}

constexpr unsigned int default_bound_ms = 1000;
// Left of the watchdog's time-out for the pass that follows the sleep.
constexpr unsigned int watchdog_margin_ms = 750;
constexpr unsigned int thread_stack = 8192;

// The dynamic type's name as the run-time type information gives it; taken
// as the raw name first, so that a timer that goes during its own Expiry is
// never touched to name it.
qor::string<char> ClassName(char const* mangled)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return qor::string<char>(status == 0 && demangled ? demangled.get() : mangled);
}

qor::string<char> ClassName(Timer const& timer)
{
    return ClassName(typeid(timer).name());
}

class SystemClock : public TimerManager::Clock {
public:
    SystemClock() { m_wake.Create(false, nullptr, true); }
    Os::MillisecondSource const& Monotonic() const override { return Os::MonotonicClock(); }
    Os::MillisecondSource const& Wall() const override { return Os::WallClock(); }
    void Sleep(unsigned int ms) override { m_wake.Wait(ms); }
    void Wake() override { m_wake.Set(); }

private:
    // Automatic reset: a wake ends one sleep, the one under way or the next.
    Os::Event m_wake;
};

} // namespace

// One life of the timer thread. Its flag is its own, so that a thread told to
// end never runs on because a successor was started meanwhile.
struct TimerManager::Run {
    TimerManager* manager = nullptr;
    std::atomic<bool> running{true};
    Os::ThreadId threadId = 0; // under the thread lock
    // Last, so that the thread is joined before the rest of the record goes.
    std::unique_ptr<Os::Thread> thread;
};

Timer::Timer() : Timer(TimerManager::Get()) {}

Timer::Timer(TimerManager& manager) : m_manager(manager) {}

Timer::~Timer()
{
    Stop();
}

void Timer::Start(unsigned int period)
{
    if (period == 0) {
        OS_LOG(TimerLogContext(), Os::Log::Error,
               "Refusing timer " << ClassName(*this).c_str() << " with a period of 0 ms");
        return;
    }
    {
        Os::Key hold(m_manager.m_listLock);
        if (m_running.load())
            return;
        std::uint64_t const expiry = m_manager.Now() + period;
        m_period.store(period);
        m_expiry.store(expiry);
        m_running.store(true);
        OS_LOG(TimerLogContext(), Os::Log::Debug,
               "Starting timer " << ClassName(*this).c_str() << " at a " << period << "ms interval "
                                 << "with expiry of " << static_cast<unsigned long>(expiry));
    }
    m_manager.AddTimer(*this);
}

void Timer::Stop()
{
    {
        Os::Key hold(m_manager.m_listLock);
        if (!m_running.load())
            return;
        m_running.store(false);
        OS_LOG(TimerLogContext(), Os::Log::Debug, "Stopping timer " << ClassName(*this).c_str());
    }
    m_manager.RemoveTimer(*this);
}

TimerManager& TimerManager::Get()
{
    static TimerManager manager;
    return manager;
}

TimerManager::TimerManager(Clock* clock) : m_clock(clock)
{
    // Made before the manager and so before any timer, the log contexts
    // outlast both at exit, when the last timers stop.
    TimerLogContext();
    ThreadLogContext();
    ExpiryLogContext();
    if (!m_clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
}

TimerManager::~TimerManager()
{
    std::unique_ptr<Run> ended;
    {
        Os::Key hold(m_threadLock);
        m_ending.store(true);
        ended = std::move(m_run);
        if (ended)
            ended->running.store(false);
    }
    m_clock->Wake();
    // A process that ends from inside an Expiry cannot wait for the thread
    // it runs on: the record is left to the exit.
    if (ended && ended->threadId == Os::Thread::GetId())
        static_cast<void>(ended.release());
    ended.reset();
    Os::Key hold(m_listLock);
    for (Timer*& timer : m_slots) {
        if (!timer)
            continue;
        OS_LOG(TimerLogContext(), Os::Log::Debug, "Stopping timer " << ClassName(*timer).c_str());
        timer->m_running.store(false);
        timer = nullptr;
    }
}

void TimerManager::AddTimer(Timer& timer)
{
    {
        Os::Key hold(m_listLock);
        // A Stop that came between Start and here has the last word.
        if (!timer.m_running.load())
            return;
        if (std::find(m_slots.begin(), m_slots.end(), &timer) == m_slots.end()) {
            auto const empty = std::find(m_slots.begin(), m_slots.end(), nullptr);
            if (empty != m_slots.end())
                *empty = &timer;
            else
                m_slots.push_back(&timer);
        }
    }
    UpdateThread();
}

void TimerManager::RemoveTimer(Timer& timer)
{
    {
        Os::Key hold(m_listLock);
        // Started again since its Stop: it stays.
        if (timer.m_running.load())
            return;
        std::replace(m_slots.begin(), m_slots.end(), &timer, static_cast<Timer*>(nullptr));
    }
    UpdateThread();
    AwaitExpiry(timer);
}

std::vector<Timer const*> TimerManager::GetSlots() const
{
    Os::Key hold(m_listLock);
    return std::vector<Timer const*>(m_slots.begin(), m_slots.end());
}

bool TimerManager::HasThread() const
{
    Os::Key hold(m_threadLock);
    return m_run && m_run->running.load();
}

bool TimerManager::HasTimers() const
{
    Os::Key hold(m_listLock);
    return std::any_of(m_slots.begin(), m_slots.end(), [](Timer const* timer) { return timer != nullptr; });
}

std::uint64_t TimerManager::Now() const
{
    return m_clock->Monotonic().Now();
}

void TimerManager::UpdateThread()
{
    std::unique_ptr<Run> ended;
    {
        Os::Key hold(m_threadLock);
        if (m_ending.load())
            return;
        Os::ThreadId const self = Os::Thread::GetId();
        if (HasTimers()) {
            if (m_run && m_run->running.load())
                return;
            // The last timer was stopped and a new one started from inside an
            // Expiry: the thread that is to end goes on instead.
            if (m_run && m_run->threadId == self) {
                m_run->running.store(true);
                return;
            }
            ended = std::move(m_run);
            auto run = std::make_unique<Run>();
            run->manager = this;
            try {
                run->thread =
                    std::make_unique<Os::Thread>(TimerMain, run.get(), "ZubNetTimer", Os::Thread::PriorityDefault,
                                                 Os::Thread::DefaultSlice, thread_stack);
                run->threadId = run->thread->GetThreadId();
                m_run = std::move(run);
            } catch (qor::exception const& e) {
                // The next Start or Stop tries again.
                OS_LOG(ThreadLogContext(), Os::Log::Error, "Cannot start the timer thread: " << e.gwhat().c_str());
            }
        } else if (m_run && m_run->running.load()) {
            m_run->running.store(false);
            m_clock->Wake();
            // Stopped from inside an Expiry, the thread cannot wait for
            // itself: it ends after its pass, and is collected by the next
            // start of a thread or by the manager's end.
            if (m_run->threadId != self)
                ended = std::move(m_run);
        }
    }
    ended.reset();
}

void TimerManager::AwaitExpiry(Timer const& timer)
{
    std::uint64_t const self = Os::Thread::GetId();
    qor::checked_lock hold(m_callLock);
    while (std::any_of(m_calls.begin(), m_calls.end(),
                       [&](auto const& call) { return call.first == &timer && call.second != self; }))
        m_callEnded.wait(hold.native());
}

unsigned int TimerManager::TimerMain(void* argument)
{
    Run& run = *static_cast<Run*>(argument);
    OS_LOG(ThreadLogContext(), Os::Log::Debug, "ZubNet timer thread starting");
    Os::Watchdog::RegisterThread();
    while (run.running.load()) {
        Os::Watchdog::Update();
        run.manager->Pass(run);
    }
    OS_LOG(ThreadLogContext(), Os::Log::Debug, "ZubNet timer thread terminating");
    Os::Watchdog::UnregisterThread();
    return 0;
}

void TimerManager::Pass(Run& run)
{
    std::uint64_t bound = default_bound_ms;
    if (Os::Watchdog::IsEnabled()) {
        std::uint64_t const timeout = std::uint64_t{Os::Watchdog::GetTimeout()} * 1000;
        if (timeout > watchdog_margin_ms)
            bound = timeout - watchdog_margin_ms;
    }
    std::uint64_t const now = m_clock->Monotonic().Now();
    Os::TimeMs const stamp = m_clock->Wall().Stamp();
    Os::ThreadId const self = Os::Thread::GetId();

    m_listLock.Lock();
    // The slot count is read again at each step: an Expiry may add timers.
    for (std::size_t i = 0; i < m_slots.size() && run.running.load(); ++i) {
        Timer* const timer = m_slots[i];
        if (!timer)
            continue;
        std::uint64_t const expiry = timer->m_expiry.load();
        if (now < expiry) {
            bound = std::min(bound, expiry - now);
            continue;
        }
        char const* const mangled = typeid(*timer).name();
        OS_LOG(ExpiryLogContext(), Os::Log::Debug, "Timer " << ClassName(mangled).c_str() << " expired");
        {
            qor::checked_lock const hold(m_callLock);
            m_calls.emplace_back(timer, self);
        }
        auto const endCall = [&] {
            {
                qor::checked_lock const hold(m_callLock);
                auto const call = std::make_pair(static_cast<Timer const*>(timer), self);
                m_calls.erase(std::find(m_calls.begin(), m_calls.end(), call));
            }
            m_callEnded.notify_all();
        };
        m_listLock.Unlock();
        unsigned int result = 0;
        // Whatever an Expiry throws ends neither the thread nor the timer.
        try {
            result = timer->Expiry(stamp);
        } catch (abi::__forced_unwind const&) {
            // A cancelled thread must unwind, with the list lock released.
            endCall();
            throw;
        } catch (qor::exception const& e) {
            Os::Log::Context const& log = ExpiryLogContext();
            if (log.IsEnabled(Os::Log::Error)) {
                qor::text_base<char> text(Os::Log::TextCapacity, 0);
                text << "Timer " << ClassName(mangled).c_str() << " expiry error: " << e.gwhat().c_str();
                // The stack where the exception was made tells more than this one.
                log.Log(Os::Log::Error, __FILE__, __PRETTY_FUNCTION__, __LINE__, e.frames(), e.frame_count(),
                        text.c_str(), static_cast<unsigned int>(text.length()));
            }
        } catch (std::exception const& e) {
            OS_LOG(ExpiryLogContext(), Os::Log::Error,
                   "Timer " << ClassName(mangled).c_str() << " expiry error: " << e.what());
        } catch (...) {
            OS_LOG(ExpiryLogContext(), Os::Log::Error,
                   "Timer " << ClassName(mangled).c_str() << " expiry error: unknown exception");
        }
        m_listLock.Lock();
        endCall();
        if (m_slots[i] == timer) {
            if (result != 0)
                timer->m_period.store(result);
            std::uint32_t const period = timer->m_period.load();
            timer->m_expiry.store(now + period);
            bound = std::min<std::uint64_t>(bound, period);
        }
    }
    m_listLock.Unlock();

    std::uint64_t const elapsed = m_clock->Monotonic().Now() - now;
    if (elapsed < bound && run.running.load()) {
        unsigned int const ms = static_cast<unsigned int>(bound - elapsed);
        OS_LOG(ThreadLogContext(), Os::Log::Debug, "Sleeping for " << ms << " ms");
        m_clock->Sleep(ms);
        OS_LOG(ThreadLogContext(), Os::Log::Debug, "Awake");
    }
}

} // namespace ZubNet
