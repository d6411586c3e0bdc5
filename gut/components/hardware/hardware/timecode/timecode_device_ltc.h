#pragma once

#include "hardware/dravik/device/WidgetMapData.h"
#include "hardware/dravik/signaller/WidgetSignaller.h"
#include "hardware/hardware/timecode/timecode_device.h"

namespace Hardware::Timecode {

// Linear timecode read by the USB LTC interfaces: each interface present is
// a sub-device, numbered by its position among the interfaces present, and
// each of its timecode reports becomes one frame, emitted on the
// interface's reader thread. Frames come only as the interfaces report
// them; nothing repeats or flags the last one.
class DeviceLtc : public Device {
    Q_OBJECT

public:
    explicit DeviceLtc(QObject* parent = nullptr);
    // Disables the source first.
    ~DeviceLtc() override;

    // Watches the LTC interfaces and reads them; those present now are
    // announced at once through deviceAdded. True at once when enabled.
    bool Enable() override;
    // Stops reading the interfaces, which stay open, and stops the watch.
    // Waits for a delivery under way on a reader thread: never from a slot
    // on that thread.
    bool Disable() override;
    bool IsEnabled() const override { return m_enabled; }
    // At least one interface is present while enabled.
    bool IsActive() const override;

    // The interface of a sub-device; a default map data for an index not present.
    WidgetMapData GetWidget(unsigned int index) const;

public slots:
    void processAdd(Hardware::WidgetMapData const& node);
    void processRemove(Hardware::WidgetMapData const& node);
    void processTimecode(Hardware::WidgetSignaller::Event const& event);

private:
    WidgetSignaller* m_signaller; // a Qt child of the source
    bool m_enabled = false;
};

} // namespace Hardware::Timecode
