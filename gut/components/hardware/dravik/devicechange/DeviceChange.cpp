/*
 * Keeps the table of functions to call on a device change and ties it to the start and stop of the
 * watch. Registering or removing first makes sure the watch runs, then edits the table under its
 * write lock. A round of calls copies the table under the read lock and calls from the copy, each
 * call passing its registration's gate. Removal closes that gate after the entry has left the
 * table.
 */
#include "hardware/dravik/devicechange/DeviceChange.h"

#include "hardware/dravik/device/CallbackGate.h"
#include "hardware/dravik/device/DravikLog.h"
#include "system/os/osrwlock.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace Hardware {

namespace {

struct Registration {
    explicit Registration(DeviceChangeFunction f) : function(f) {}
    DeviceChangeFunction const function;
    CallbackGate gate;
};

using Registrations = std::map<void*, std::shared_ptr<Registration>>;

Registrations s_deviceMap;
Os::RwLock s_deviceMapLock(10);
std::atomic<bool> s_deviceChangeInit{false};
// Keeps two threads from starting or stopping the watch at once; taken
// before the registrations' lock and the watch's descriptor lock.
qor::checked_mutex s_startLock;

void* Address(DeviceChangeFunction function)
{
    return reinterpret_cast<void*>(function);
}

} // namespace

Os::Log::Context const& DeviceChangeLogContext()
{
    static Os::Log::Context context("DeviceChange", DravikLogContext(), Os::Log::Debug);
    return context;
}

void DeviceChangeInit()
{
    if (s_deviceChangeInit.load())
        return;
    qor::checked_lock const hold(s_startLock);
    // Tested again under the lock, since another thread may have started the watch in between. A
    // failed start stores false, so the next call tries again.
    if (!s_deviceChangeInit.load())
        s_deviceChangeInit.store(RegisterChangeNotifications());
}

void DeviceChangeCleanup()
{
    qor::checked_lock const hold(s_startLock);
    if (!s_deviceChangeInit.load())
        return;
    // Stopped before the table is emptied, so the last round still finds its functions.
    UnregisterChangeNotifications();
    Registrations forgotten;
    {
        Os::WriteKey key(s_deviceMapLock);
        forgotten.swap(s_deviceMap);
    }
    for (auto& entry : forgotten)
        entry.second->gate.Close();
    // Cleared last: a function that registers or removes during the last round still reads true
    // and doesn't wait for s_startLock, held here.
    s_deviceChangeInit.store(false);
}

void RegisterDeviceChange(DeviceChangeFunction function)
{
    DeviceChangeInit();
    if (!function)
        return;
    Os::WriteKey key(s_deviceMapLock);
    // emplace leaves an existing entry alone, so registering twice still gives one call per round.
    s_deviceMap.emplace(Address(function), std::make_shared<Registration>(function));
}

void RemoveDeviceChange(DeviceChangeFunction function)
{
    DeviceChangeInit();
    std::shared_ptr<Registration> removed;
    {
        Os::WriteKey key(s_deviceMapLock);
        auto const found = s_deviceMap.find(Address(function));
        if (found == s_deviceMap.end())
            return;
        removed = std::move(found->second);
        s_deviceMap.erase(found);
    }
    // Closed with the map lock released, because the call it waits for may itself need that lock.
    removed->gate.Close();
}

void OnDeviceChange()
{
    OS_LOG(DeviceChangeLogContext(), Os::Log::Debug, "OnDeviceChange( )");
    // Shared ownership keeps a registration alive if it is removed during the round; its closed
    // gate then skips the call.
    std::vector<std::shared_ptr<Registration>> calls;
    {
        Os::ReadKey key(s_deviceMapLock);
        calls.reserve(s_deviceMap.size());
        for (auto const& entry : s_deviceMap)
            calls.push_back(entry.second);
    }
    for (auto const& registration : calls)
        if (GatePass pass{registration->gate})
            registration->function();
}

} // namespace Hardware
