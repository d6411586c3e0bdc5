#pragma once

#include "hardware/hardware/timecode/timecode.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

#include <atomic>
#include <cstdint>

namespace Hardware::Timecode {

// A timecode source: it announces its sub-devices as they come and go and
// delivers their frames. Every signal is emitted on the thread that produced
// it (a source's own thread), so slots connected directly run there.
class Device : public QObject {
    Q_OBJECT

public:
    // One sub-device of a source.
    struct Id {
        Device* device = nullptr;
        std::uint32_t index = 0;

        bool operator==(Id const&) const = default;
    };

    // Told each frame on the thread that read it, before the frameRead
    // signal: an input that takes every frame of a source listens here and
    // spares each frame Qt's activation of a connection.
    class FrameListener {
    public:
        virtual void FrameRead(Id const& id, Frame const& frame) = 0;

    protected:
        ~FrameListener() = default;
    };
    static constexpr unsigned int MaxFrameListeners = 4;

    Device(TimecodeType type, QObject* parent);

    // False, adding nothing, when MaxFrameListeners listen already or this
    // one does.
    bool AddFrameListener(FrameListener& listener);
    // Returns once no frame is being told to the listener, so that it may
    // go; never from inside a listener's call.
    void RemoveFrameListener(FrameListener& listener);

    TimecodeType GetType() const { return m_type; }

    virtual bool Enable() = 0;
    virtual bool Disable() = 0;
    virtual bool IsEnabled() const = 0;
    virtual bool IsActive() const = 0;

    // For the source's implementation and threads.
    void emitDeviceAdded(Id const& id) { emit deviceAdded(id); }
    void emitDeviceRemoved(Id const& id) { emit deviceRemoved(id); }
    void emitFrameRead(Id const& id, Frame const& frame)
    {
        // Counted in the current phase while the listeners are read, so that
        // a removal can wait for the frames under way in the phase it ends.
        // The phase is read again after the count: one counted in a phase a
        // removal had already ended would be waited for by nobody.
        unsigned int phase = m_phase.load(std::memory_order_seq_cst);
        for (;;) {
            m_telling[phase].fetch_add(1, std::memory_order_seq_cst);
            unsigned int const now = m_phase.load(std::memory_order_seq_cst);
            if (now == phase)
                break;
            m_telling[phase].fetch_sub(1, std::memory_order_release);
            phase = now;
        }
        std::atomic<unsigned int>& telling = m_telling[phase];
        for (std::atomic<FrameListener*> const& slot : m_listeners)
            if (FrameListener* const listener = slot.load(std::memory_order_seq_cst))
                listener->FrameRead(id, frame);
        telling.fetch_sub(1, std::memory_order_release);
        if (m_frameSlots.load(std::memory_order_acquire) != 0)
            emit frameRead(id, frame);
    }

signals:
    void deviceAdded(Hardware::Timecode::Device::Id const& id);
    void deviceRemoved(Hardware::Timecode::Device::Id const& id);
    void frameRead(Hardware::Timecode::Device::Id const& id, Hardware::Timecode::Frame const& frame);

protected:
    void connectNotify(QMetaMethod const& signal) override;
    void disconnectNotify(QMetaMethod const& signal) override;

private:
    // Slots connected to frameRead, counted as Qt tells their connections
    // and disconnections, so that a frame nobody takes skips the signal's
    // call; Qt's notices are sent under its lock, where it cannot be asked.
    // A disconnection of every signal at once says not how many went: from
    // then on the signal is always called, and Qt's own check decides.
    static constexpr unsigned int FrameSlotsUnknown = 1u << 31;

    TimecodeType const m_type;
    std::atomic<unsigned int> m_frameSlots{0};
    std::atomic<FrameListener*> m_listeners[MaxFrameListeners] = {};
    // Frames being told to the listeners, by the phase they started in: a
    // removal moves the phase and waits for the old one's frames alone, so
    // that sources telling frames without a pause cannot hold it.
    std::atomic<unsigned int> m_phase{0};
    std::atomic<unsigned int> m_telling[2] = {};
    // Orders the additions and removals.
    qor::checked_mutex m_listenersLock;
};

} // namespace Hardware::Timecode
