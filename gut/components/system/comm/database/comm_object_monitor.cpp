/*
 * Moves signals from the thread that applies an array's change to the local message loop. Post
 * registers the pointer under a handle and sends a message with that handle; the receiver asks
 * IsSignalMessage first, then Take turns the handle back into the pointer. The list of handles,
 * shared under one lock, decides who still owns a signal: a listed one is freed by the destructor,
 * a taken one by the caller.
 */
#include "system/comm/database/comm_object_monitor.h"

#include "system/application/gutapplication.h"
#include "system/comm/object/comm_log.h"
#include "system/qorlib/handle_allocator.h"

#include <algorithm>

ObjectMonitorQt::ObjectMonitorQt(Comm::Array& array)
{
    // Direct connections run the slots inside the emit, on the emitting thread.
    connect(&array, &Comm::Array::txInitializeSignal, this, &ObjectMonitorQt::rxInitializeSignal, Qt::DirectConnection);
    connect(&array, &Comm::Array::txObjectChange, this, &ObjectMonitorQt::rxObjectChange, Qt::DirectConnection);
}

namespace Comm {

namespace {

// The kind of a monitor's own message.
constexpr Gut::TargettedMessageType SignalKind = 0;

} // namespace

Os::Log::Context const& ObjectMonitorLogContext()
{
    static Os::Log::Context const context("ObjectMonitor", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

bool IsSignalMessage(Gut::Message const& message)
{
    // The id is tested first, since the cast holds only for a targetted message.
    return message.GetMID() == Gut::MID_TARGET_EVENT &&
           static_cast<Gut::TargettedMessage const&>(message).GetKind() == SignalKind;
}

PostedSignals::~PostedSignals()
{
    HandleAllocator& handles = HandleAllocator::Instance();
    for (unsigned int const handle : m_handles) {
        auto* signal = static_cast<Gut::Signal*>(handles.GetPointer(handle));
        handles.FreeHandle(handle, signal);
        delete signal;
    }
}

void PostedSignals::Post(Gut::MessageHandler const& handler, Gut::Signal* signal)
{
    HandleAllocator& handles = HandleAllocator::Instance();
    qor::checked_lock const guard(m_lock);
    unsigned int const handle = handles.GetNewHandle(signal);
    // Recorded first: the loop may take the message before Post returns.
    m_handles.push_back(handle);
    if (Os::Post(Gut::TargettedMessage(handler, SignalKind, handle), Self))
        return;
    // The lock has been held since the push_back, so the last entry is still this handle.
    m_handles.pop_back();
    handles.FreeHandle(handle, signal);
    delete signal;
}

Gut::Signal* PostedSignals::Take(Gut::Message const& message)
{
    unsigned int const handle = message.GetData2();
    qor::checked_lock const guard(m_lock);
    auto const posted = std::find(m_handles.begin(), m_handles.end(), handle);
    // A handle not listed is never looked up, so taking the same message twice gives null the
    // second time.
    if (posted == m_handles.end())
        return nullptr;
    m_handles.erase(posted);
    HandleAllocator& handles = HandleAllocator::Instance();
    auto* signal = static_cast<Gut::Signal*>(handles.GetPointer(handle));
    handles.FreeHandle(handle, signal);
    return signal;
}

std::size_t PostedSignals::Count() const
{
    qor::checked_lock const guard(m_lock);
    return m_handles.size();
}

} // namespace Comm
