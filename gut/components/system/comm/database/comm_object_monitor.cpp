#include "system/comm/database/comm_object_monitor.h"

#include "system/application/gutapplication.h"
#include "system/comm/object/comm_log.h"
#include "system/qorlib/handle_allocator.h"

ObjectMonitorQt::ObjectMonitorQt(Comm::Array& array)
{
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

void PostSignal(Gut::MessageHandler const& handler, Gut::Signal* signal)
{
    // A pointer does not fit the message's 32-bit word: a handle stands for it.
    HandleAllocator& handles = HandleAllocator::Instance();
    unsigned int const handle = handles.GetNewHandle(signal);
    if (Os::Post(Gut::TargettedMessage(handler, SignalKind, handle), Self))
        return;
    handles.FreeHandle(handle, signal);
    delete signal;
}

bool IsSignalMessage(Gut::Message const& message)
{
    return message.GetMID() == Gut::MID_TARGET_EVENT &&
           static_cast<Gut::TargettedMessage const&>(message).GetKind() == SignalKind;
}

Gut::Signal* TakeSignal(Gut::Message const& message)
{
    HandleAllocator& handles = HandleAllocator::Instance();
    auto* signal = static_cast<Gut::Signal*>(handles.GetPointer(message.GetData2()));
    if (signal)
        handles.FreeHandle(message.GetData2(), signal);
    return signal;
}

} // namespace Comm
