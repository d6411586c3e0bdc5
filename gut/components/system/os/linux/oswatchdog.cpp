#include "system/os/oswatchdog.h"

#include "system/os/osrootprefix.h"
#include "system/os/ostlskey.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>

namespace Os {

std::atomic<std::uint32_t> WatchdogThreadData::M_threadMaskPool{0xFFFFFFFF};
std::map<std::uint32_t, ThreadId> WatchdogThreadData::M_threadMaskMap;
CriticalSection WatchdogThreadData::M_watchdogThreadDataLock;

namespace {

constexpr char const* device_path = "/dev/rx5wdt";
// The driver's option word sent when the device is opened.
constexpr int device_options = 0x100000;
constexpr unsigned int feed_period_ms = 1000;

std::atomic<int> s_handle{-1};
std::atomic<bool> s_enabled{false};
std::atomic<unsigned int> s_timeout{0};
std::atomic<bool> s_run{false};
std::atomic<std::uint32_t> s_checkins{0};
std::atomic<std::uint32_t> s_counter{0};
std::atomic<TlsKey*> s_key{nullptr};
// The key of a watchdog shut down, kept for the threads still registered
// then (a component ended after the watchdog): each frees its record through
// it when it unregisters. Taken up again by the next Initialize.
std::atomic<TlsKey*> s_retiredKey{nullptr};
std::unique_ptr<Thread> s_thread;

// Orders the stop's flag with the pause's wait; a leaf.
qor::checked_mutex s_pauseLock;
std::condition_variable s_pauseWake;
Watchdog::Pause s_pause;

void DefaultPause(unsigned int ms)
{
    qor::checked_lock hold(s_pauseLock);
    s_pauseWake.wait_for(hold.native(), std::chrono::milliseconds(ms), [] { return !s_run.load(); });
}

unsigned int WatchdogThreadMain(void*)
{
    Watchdog::Pause const pause = s_pause ? s_pause : Watchdog::Pause(DefaultPause);
    while (s_run.load()) {
        Watchdog::OnWatchdogUpdate();
        if (!s_run.load())
            break;
        pause(feed_period_ms);
    }
    return 0;
}

WatchdogThreadData* Record()
{
    TlsKey* key = s_key.load(std::memory_order_acquire);
    return key ? static_cast<WatchdogThreadData*>(key->GetData()) : nullptr;
}

} // namespace

WatchdogThreadData::WatchdogThreadData()
{
    Key hold(M_watchdogThreadDataLock);
    std::uint32_t const pool = M_threadMaskPool.load();
    std::uint32_t const mask = pool & (~pool + 1); // the lowest free bit
    Trap( !mask );
    m_mask = mask;
    M_threadMaskPool.fetch_and(~mask);
    M_threadMaskMap[mask] = Thread::GetId();
}

WatchdogThreadData::~WatchdogThreadData()
{
    Key hold(M_watchdogThreadDataLock);
    M_threadMaskPool.fetch_or(m_mask);
    M_threadMaskMap.erase(m_mask);
}

void Watchdog::Initialize()
{
    if (!s_key.load()) {
        TlsKey* const retired = s_retiredKey.exchange(nullptr);
        s_key.store(retired ? retired : new TlsKey, std::memory_order_release);
    }
    if (s_handle.load() >= 0)
        return;
    int const handle = open(SystemPath(device_path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // 0 is a valid descriptor when standard input was closed.
    if (handle < 0)
        return;
    s_handle.store(handle);
    int options = device_options;
    ioctl(handle, WDIOC_SETOPTIONS, &options);
    s_run.store(true);
    s_thread = std::make_unique<Thread>(WatchdogThreadMain, nullptr, "WatchdogThread");
}

void Watchdog::Shutdown()
{
    {
        qor::checked_lock const hold(s_pauseLock);
        s_run.store(false);
    }
    s_pauseWake.notify_all();
    // The thread ends before the device closes, so that no feed can follow
    // the disarming "V" or reach a reused descriptor.
    s_thread.reset();
    int const handle = s_handle.exchange(-1);
    if (handle >= 0) {
        char const magic = 'V';
        [[maybe_unused]] ssize_t const written = write(handle, &magic, 1);
        close(handle);
    }
    if (TlsKey* const key = s_key.exchange(nullptr))
        s_retiredKey.store(key, std::memory_order_release);
}

void Watchdog::Enable(unsigned int seconds)
{
    int timeout = static_cast<int>(seconds);
    int const handle = s_handle.load();
    if (handle >= 0 && ioctl(handle, WDIOC_SETTIMEOUT, &timeout) != 0)
        timeout = static_cast<int>(seconds);
    s_timeout.store(static_cast<unsigned int>(timeout));
    s_checkins.store(0);
    s_enabled.store(true);
}

void Watchdog::Disable()
{
    s_enabled.store(false);
    int const handle = s_handle.load();
    if (handle >= 0) {
        int timeout = 0;
        ioctl(handle, WDIOC_SETTIMEOUT, &timeout);
    }
}

bool Watchdog::IsEnabled()
{
    return s_enabled.load();
}

unsigned int Watchdog::GetTimeout()
{
    return s_timeout.load();
}

WatchdogThreadData* Watchdog::RegisterThread()
{
    TlsKey* key = s_key.load(std::memory_order_acquire);
    if (!key)
        return nullptr;
    if (void* existing = key->GetData())
        return static_cast<WatchdogThreadData*>(existing);
    WatchdogThreadData* data = new WatchdogThreadData;
    key->SetData(data);
    return data;
}

void Watchdog::UnregisterThread()
{
    TlsKey* key = s_key.load(std::memory_order_acquire);
    if (!key)
        key = s_retiredKey.load(std::memory_order_acquire);
    if (!key)
        return;
    WatchdogThreadData* data = static_cast<WatchdogThreadData*>(key->GetData());
    if (!data)
        return;
    key->SetData(nullptr);
    delete data;
}

void Watchdog::Update()
{
    WatchdogThreadData const* data = Record();
    if (!data)
        return;
    std::uint32_t mask = s_checkins.fetch_or(data->GetMask()) | data->GetMask();
    std::uint32_t const registered = ~WatchdogThreadData::M_threadMaskPool.load();
    // The cycle is complete; should another thread have checked in since,
    // its own Update sees the complete mask and closes the cycle instead.
    if ((mask & registered) == registered && s_checkins.compare_exchange_strong(mask, 0))
        s_counter.store(0);
}

bool Watchdog::IsInJeopardy()
{
    return s_enabled.load() && s_counter.load() >= s_timeout.load() / 2;
}

std::list<ThreadId> Watchdog::GetJeopardyList()
{
    std::list<ThreadId> ids;
    if (!IsInJeopardy())
        return ids;
    Key hold(WatchdogThreadData::M_watchdogThreadDataLock);
    std::uint32_t const missing = ~(s_checkins.load() | WatchdogThreadData::M_threadMaskPool.load());
    for (unsigned int bit = 0; bit < 32; ++bit) {
        auto const found = WatchdogThreadData::M_threadMaskMap.find(1u << bit);
        if ((missing & (1u << bit)) && found != WatchdogThreadData::M_threadMaskMap.end())
            ids.push_back(found->second);
    }
    return ids;
}

void Watchdog::OnWatchdogUpdate()
{
    if (s_enabled.load() && WatchdogThreadData::M_threadMaskPool.load() != 0xFFFFFFFF) {
        if (s_counter.fetch_add(1) + 1 >= s_timeout.load())
            return;
    }
    int const handle = s_handle.load();
    if (handle >= 0) {
        char const feed = ' ';
        [[maybe_unused]] ssize_t const written = write(handle, &feed, 1);
    }
}

void Watchdog::SetPause(Pause pause)
{
    s_pause = std::move(pause);
}

} // namespace Os
