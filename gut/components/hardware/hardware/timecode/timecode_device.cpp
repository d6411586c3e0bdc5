/*
 * Keeps track of who wants the frames of a device: a count of the slots connected to frameRead,
 * and a fixed table of listeners. Changes to the table are made under m_listenersLock, while its
 * entries are atomics.
 */
#include "hardware/hardware/timecode/timecode_device.h"

#include <QMetaMethod>

#include <thread>

namespace Hardware::Timecode {

Device::Device(TimecodeType type, QObject* parent) : QObject(parent), m_type(type) {}

namespace {

QMetaMethod const& FrameReadSignal()
{
    static QMetaMethod const signal = QMetaMethod::fromSignal(&Device::frameRead);
    return signal;
}

} // namespace

void Device::connectNotify(QMetaMethod const& signal)
{
    QObject::connectNotify(signal);
    if (signal == FrameReadSignal())
        m_frameSlots.fetch_add(1);
}

void Device::disconnectNotify(QMetaMethod const& signal)
{
    QObject::disconnectNotify(signal);
    // Qt passes an invalid signal when all signals were disconnected at once; how many slots that
    // removed is not known here, so the count is flagged instead of lowered.
    if (signal == FrameReadSignal())
        m_frameSlots.fetch_sub(1);
    else if (!signal.isValid())
        m_frameSlots.fetch_or(FrameSlotsUnknown);
}

bool Device::AddFrameListener(FrameListener& listener)
{
    qor::checked_lock const hold(m_listenersLock);
    // The whole table is searched before a free entry is taken, since a gap may come before the
    // listener's existing entry.
    for (std::atomic<FrameListener*> const& slot : m_listeners)
        if (slot.load() == &listener)
            return false;
    for (std::atomic<FrameListener*>& slot : m_listeners)
        if (!slot.load()) {
            slot.store(&listener);
            return true;
        }
    return false;
}

void Device::RemoveFrameListener(FrameListener& listener)
{
    qor::checked_lock const hold(m_listenersLock);
    bool removed = false;
    for (std::atomic<FrameListener*>& slot : m_listeners)
        if (slot.load() == &listener) {
            slot.store(nullptr);
            removed = true;
        }
    if (!removed)
        return;
    // A frame counted in the new phase reads the cleared slot; one of the
    // old phase may still be telling the listener, and each such call ends.
    unsigned int const old = m_phase.load();
    // The lock is still held, so no other removal can flip the phase back during the wait.
    m_phase.store(old ^ 1);
    while (m_telling[old].load() != 0)
        std::this_thread::yield();
}

} // namespace Hardware::Timecode
