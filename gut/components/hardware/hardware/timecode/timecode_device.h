#pragma once

#include "hardware/hardware/timecode/timecode.h"

#include <QObject>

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

    Device(TimecodeType type, QObject* parent);

    TimecodeType GetType() const { return m_type; }

    virtual bool Enable() = 0;
    virtual bool Disable() = 0;
    virtual bool IsEnabled() const = 0;
    virtual bool IsActive() const = 0;

    // For the source's implementation and threads.
    void emitDeviceAdded(Id const& id) { emit deviceAdded(id); }
    void emitDeviceRemoved(Id const& id) { emit deviceRemoved(id); }
    void emitFrameRead(Id const& id, Frame const& frame) { emit frameRead(id, frame); }

signals:
    void deviceAdded(Hardware::Timecode::Device::Id const& id);
    void deviceRemoved(Hardware::Timecode::Device::Id const& id);
    void frameRead(Hardware::Timecode::Device::Id const& id, Hardware::Timecode::Frame const& frame);

private:
    TimecodeType const m_type;
};

} // namespace Hardware::Timecode
