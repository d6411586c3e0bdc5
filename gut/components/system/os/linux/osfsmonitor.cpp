#include "system/os/osfsmonitor.h"

#include "system/os/osfilesystem.h"
#include "system/os/oslog.h"
#include "system/os/osthread.h"
#include "system/qorlib/globals.h"

#include <string>

namespace osfsmonitor {

namespace {

Os::Log::Context const& MonitorLogContext()
{
    static Os::Log::Context context("Monitor", Os::FileSystemLogContext(), Os::Log::AllButDebug);
    return context;
}

std::string Narrow(qor::string<wchar_t> const& wide)
{
    return qor::string<char>(wide.c_str());
}

constexpr unsigned int CycleMs = 1000;

} // namespace

unsigned int Monitor::count = 0;

Monitor::Monitor()
{
    m_stop.Create(false, nullptr, false);
}

Monitor::~Monitor()
{
    Stop();
}

void Monitor::connectNotify(QMetaMethod const&)
{
    OS_LOG(Os::FileSystemLogContext(), Os::Log::Debug, "Adding transponder to filesystem monitor");
    Os::Key key(m_lock);
    if (count == 0)
        Start();
    ++count;
    OS_LOG(Os::FileSystemLogContext(), Os::Log::Debug, "Adding transponder to filesystem monitor...now " << count);
}

void Monitor::disconnectNotify(QMetaMethod const&)
{
    Os::Key key(m_lock);
    // Qt also reports the disconnection of connections it never reported
    // made (one of a receiver already gone): the count never wraps.
    if (count > 0)
        --count;
    OS_LOG(Os::FileSystemLogContext(), Os::Log::Debug, "Removing transponder from filesystem monitor...now " << count);
    if (count == 0)
        Stop();
}

void Monitor::Start()
{
    Os::Key key(m_lock);
    if (m_thread)
        return;
    m_stop.Reset();
    m_thread = std::make_unique<Os::Thread>(&MonitorMain, this, "FileSystemMonitor", Os::Thread::PriorityLowest,
                                            Os::Thread::DefaultSlice, 16384);
}

void Monitor::Stop()
{
    Os::Key key(m_lock);
    if (!m_thread)
        return;
    m_stop.Set();
    m_thread.reset();
}

unsigned int Monitor::MonitorMain(void* monitor)
{
    void* args = monitor;
    Trap(!args);
    auto* self = static_cast<Monitor*>(monitor);
    OS_LOG(MonitorLogContext(), Os::Log::Debug, "Starting filesystem monitor thread");
    Os::FileSystem::FsMap previous;
    Os::FileSystem::GetMounts(previous);
    while (!self->m_stop.Wait(CycleMs)) {
        Os::FileSystem::FsMap current;
        Os::FileSystem::GetMounts(current);
        if (MonitorLogContext().IsEnabled(Os::Log::Debug)) {
            std::string text;
            for (auto const& [mountPoint, info] : current)
                text += (text.empty() ? "" : ", ") + Narrow(mountPoint) + ":" + Narrow(info.device) + ":" +
                        Narrow(info.type) + ":" + (info.active ? "mounted" : "unmounted");
            OS_LOG(MonitorLogContext(), Os::Log::Debug, "Current filesystems: " << text.c_str());
        }
        for (auto const& [mountPoint, info] : previous) {
            auto const now = current.find(mountPoint);
            if (now == current.end() || (info.active && !now->second.active)) {
                OS_LOG(MonitorLogContext(), Os::Log::Debug,
                       "Emitting Disconnected signal for " << Narrow(mountPoint).c_str());
                emit self->txFileSystemDisconnected(mountPoint);
            }
        }
        for (auto const& [mountPoint, info] : current) {
            auto const before = previous.find(mountPoint);
            if (before == previous.end() || (info.active && !before->second.active)) {
                OS_LOG(MonitorLogContext(), Os::Log::Debug,
                       "Emitting Connected signal for " << Narrow(mountPoint).c_str());
                emit self->txFileSystemConnected(mountPoint);
            }
        }
        previous.swap(current);
    }
    OS_LOG(MonitorLogContext(), Os::Log::Debug, "Terminating filesystem monitor thread");
    return 0;
}

} // namespace osfsmonitor
