#pragma once

#include "playback/merrow/dmx/dmx_virtual_engine.h"

#include "hardware/dravik/dmx/DmxWidget.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/os/oscriticalsection.h"
#include "system/os/ostime.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/thread_safety.h"

#include <cstdint>
#include <map>

namespace pb::Dmx {

// One universe sent to one port of a USB DMX interface. The outputs on
// ports of one device share its opened widget through a process-wide map,
// and follow the device as it is unplugged and plugged back through the
// widget manager's callbacks.
class OutputUsb : public PhysicalEngine {
public:
    // One opened interface, shared by the outputs on its ports.
    class Widget : public Hardware::DmxWidget, public qor::counter {
    public:
        explicit Widget(Hardware::WidgetMapData const& node) : Hardware::DmxWidget(node) {}

        // Held for every call on the interface: the outputs sharing it write
        // on the engine thread while another output's callback sets it up on
        // the widget manager's. A leaf.
        Os::CriticalSection& DeviceLock() const { return m_deviceLock; }

    private:
        friend class OutputUsb;
        mutable Os::CriticalSection m_deviceLock;
        // The outputs that mapped it, under M_widgetMapLock. Not the
        // reference count, which a write under way raises for a while.
        std::uint32_t m_users = 0;
    };
    using WidgetRef = qor::counted_ref<Widget>;

    // A failing write is logged at most once in this time.
    static constexpr std::uint32_t WriteErrorPeriod = 1000;

    OutputUsb(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer);
    // No callback runs once it returns.
    ~OutputUsb() override;

    void Sync() override { SetSpaceTime(); }
    void Refresh() override;
    void Transmit() override;
    void StopTransmit() override;

    bool FindWidget();
    bool CreateWidget(Hardware::WidgetMapData const& node);
    void DestroyWidget(Hardware::WidgetMapData const& node);
    void DestroyWidget();
    void SetTriggerIndex();
    void SetSpaceTime();

    static void WidgetCallback(Hardware::WidgetMapData const& node, Hardware::WidgetEvent event, void* output);
    static WidgetRef MapWidget(Hardware::WidgetMapData const& node);
    static void UnmapWidget(WidgetRef const& widget);

    bool HasWidget() const;
    WidgetRef GetWidget() const;
    static std::size_t MappedWidgetCount();

private:
    unsigned char m_data[Buffer::ChannelCount] = {};
    std::uint32_t m_length = 0;
    // Taken before M_widgetMapLock, never after it.
    mutable Os::CriticalSection m_lock GUT_ACQUIRED_BEFORE(M_widgetMapLock);
    WidgetRef m_widget GUT_GUARDED_BY(m_lock);
    // The engine thread's: when a failing write was last logged.
    Os::TimeMs m_lastWriteError;
    bool m_writeFailing = false;

    static std::map<Hardware::WidgetMapData, WidgetRef> M_widgetMap;
    // A leaf.
    static Os::CriticalSection M_widgetMapLock;
};

// "PB.Dmx.Output.Usb".
Os::Log::Context const& UsbOutputLogContext();

} // namespace pb::Dmx
