#pragma once

#include "hardware/hardware/timecode/timecode_device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Hardware::Timecode {

class _SimInstance;

// Any number of free-running simulated clocks, each numbered by its caller
// and running on its own "Timecode Simulator" thread once started. A new
// instance is enabled, stopped, at rate 0 and format "Invalid". The map of
// instances is not locked: create, destroy and drive them from one thread;
// only the instance's own thread runs beside it.
class DeviceSim : public Device {
    Q_OBJECT

public:
    explicit DeviceSim(QObject* parent = nullptr);
    // Disables every instance, then stops and destroys them all.
    ~DeviceSim() override;

    // Enabled and disabled together; true.
    bool Enable() override;
    bool Disable() override;
    // Any instance enabled, any started.
    bool IsEnabled() const override;
    bool IsActive() const override;

    // Adds an instance and emits deviceAdded; nothing when it exists.
    void Create(std::uint32_t n);
    // Removes an instance, stopping its thread, and emits deviceRemoved (also
    // for an unknown number).
    void Destroy(std::uint32_t n);

    // The rest answer false (or "Invalid", 0) for an unknown number.
    bool Start(std::uint32_t n);
    // Waits for the thread to end: never from a slot on that thread.
    bool Stop(std::uint32_t n);
    bool Enable(std::uint32_t n);
    bool Disable(std::uint32_t n);
    bool IsStarted(std::uint32_t n) const;
    bool IsEnabled(std::uint32_t n) const;
    // Keeps the timecode shown: the position is carried over to the new rate.
    bool SetFormat(std::uint32_t n, TimecodeFormat format);
    bool SetRate(std::uint32_t n, double rate);
    bool Jump(std::uint32_t n, Frame const& frame);
    TimecodeFormat GetFormat(std::uint32_t n) const;
    double GetRate(std::uint32_t n) const;

    // Instance numbers, ascending.
    std::vector<std::uint32_t> GetInstances() const;

private:
    _SimInstance* Find(std::uint32_t n) const;

    std::map<std::uint32_t, std::unique_ptr<_SimInstance>> m_instances;
};

} // namespace Hardware::Timecode
