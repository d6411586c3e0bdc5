#pragma once

#include "hardware/hardware/timecode/timecode_device.h"

#include <memory>

namespace Hardware {
class CdDrive;
}

namespace Hardware::Timecode {

class _DeviceCdImpl;

// The play position of an audio CD as timecode at 25 frames per second,
// polled every 40 ms on the "CD Timecode Input" thread while the drive is
// open. Its one sub-device has index 0.
class DeviceCd : public Device {
    Q_OBJECT

public:
    explicit DeviceCd(QObject* parent = nullptr);
    // The drive's requests go to `drive` (a simulated drive in tests).
    DeviceCd(QObject* parent, CdDrive& drive);
    // Disables the source first.
    ~DeviceCd() override;

    // Opens the drive, emits deviceAdded and starts polling; false when the
    // drive cannot be opened. True at once when it is open.
    bool Enable() override;
    // Ends the thread, then closes the drive and emits deviceRemoved. Waits
    // for the thread: never from a slot on that thread.
    bool Disable() override;
    // The drive is open.
    bool IsEnabled() const override;
    // The last position request was answered.
    bool IsActive() const override;

private:
    std::unique_ptr<_DeviceCdImpl> m_pImpl;
};

} // namespace Hardware::Timecode
