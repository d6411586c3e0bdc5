/*
 * Keeps one front panel bound and turns its button events into messages for the application.
 * Initialize binds a panel if one is present and registers for device changes; after that
 * PanelChanged binds and unbinds as panels come and go, and Stop ends by taking the same removal
 * path. The binding, the reader context and the initialised flag share panelLock, while the button
 * reader works without it.
 */
#include "programs/rx5k/frontpanel/Rx5FrontPanel.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/frontpanel/Rx5Widget.h"
#include "pellin/application/GutPegApplication.h"
#include "pellin/peg/PegMessageQueue.h"
#include "pellin/widgets/TinyKeys.h"
#include "programs/rx5k/Syslogger.h"
#include "system/os/osplatform.h"
#include "system/qorlib/thread_safety.h"

namespace {

// The widget is bound on the main thread and on the device-watch thread.
// Taken before the widget manager's locks; never held across the class
// callback's removal, which waits for a callback under way that takes it.
qor::checked_mutex panelLock;
Hardware::Rx5Widget panelWidget GUT_GUARDED_BY(panelLock);
// Filled before the reader starts, which reads it alone.
Hardware::ReaderContext readerContext GUT_GUARDED_BY(panelLock);
bool initialised GUT_GUARDED_BY(panelLock) = false;

void const* PanelClass()
{
    return &Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD;
}

// The widget must be bound first, since its map data and callback function are what gets
// registered. PanelChanged passes the same values and context to take the reader off again.
void StartReading() GUT_REQUIRES(panelLock)
{
    readerContext.m_readback = Rx5ButtonReader;
    Hardware::WidgetManager::RegisterReaderCallback(panelWidget.GetMapData(), panelWidget.GetCallbackFunc(),
                                                    &readerContext);
}

// The panel plugged in or removed, as the device callback and the stop see it.
void PanelChanged(Hardware::WidgetMapData const& device, Hardware::WidgetEvent what) GUT_REQUIRES(panelLock)
{
    if (what == Hardware::WidgetRemoved) {
        OS_LOG(Rx5kLogContext(), Os::Log::Warning, "RX5k front panel has been removed");
        // Removal of a panel other than the bound one is logged and changes nothing else.
        if (panelWidget.IsMapDataEqual(device)) {
            Hardware::WidgetManager::RemoveReaderCallback(panelWidget.GetMapData(), panelWidget.GetCallbackFunc(),
                                                          &readerContext);
            // Unbound only after the reader is removed, because the removal needs the old map
            // data.
            panelWidget.BindMapData(Hardware::WidgetMapData());
        }
    } else if (what == Hardware::WidgetAdded) {
        OS_LOG(Rx5kLogContext(), Os::Log::Warning, "RX5k front panel has been inserted");
        // While the bound panel is open, a second one is logged but not taken.
        if (!Hardware::WidgetManager::IsOpen(panelWidget.GetMapData())) {
            panelWidget.BindMapData(device);
            StartReading();
        }
    }
}

} // namespace

Os::Log::Context const& Rx5kLogContext()
{
    static Os::Log::Context const context("RX5K", Os::Log::AllButDebug);
    return context;
}

void Rx5FrontPanelInitialize()
{
    OS_LOG(Rx5kLogContext(), Os::Log::Information, "Looking for rx5k front panel");
    {
        // Held over the search and the registration, so a device callback that arrives meanwhile
        // waits until the widget is settled.
        qor::checked_lock const hold(panelLock);
        std::set<Hardware::WidgetMapData> const devices = Hardware::WidgetManager::GetClassMapData(PanelClass());
        if (devices.empty()) {
            OS_LOG(Rx5kLogContext(), Os::Log::Warning, "Unable to find rx5 front panel");
        } else {
            panelWidget = Hardware::Rx5Widget(*devices.begin());
            StartReading();
        }
        // Registered even when no panel was found, so one plugged in later is still picked up.
        Hardware::WidgetManager::RegisterClassCallback(PanelClass(), Rx5DeviceCallback, nullptr);
        initialised = true;
    }
    Syslogger::Begin();
}

void Rx5ButtonReader(Hardware::WidgetMapData const&, void*, Hardware::Dravik::Event* event)
{
    // The cast gives null for a null event or one of another kind, and both are ignored.
    auto const* button = dynamic_cast<Hardware::Rx5Widget::ButtonEvent const*>(event);
    if (!button)
        return;
    static constexpr std::uint16_t Types[] = {PANEL_BUTTON_UP, PANEL_BUTTON_SELECT, PANEL_BUTTON_DOWN};
    // The number indexes Types, so it is checked first. Releasing button 1 gives
    // PANEL_BUTTON_SELECT with iData 0; pressing it gives iData 1.
    if (button->m_button < 0 || button->m_button > 2) {
        OS_LOG(Rx5kLogContext(), Os::Log::Warning, "Unexpected button event from rx5 front panel");
        return;
    }
    // Without an application or a queue to receive it, the button event is dropped.
    GutPegApplication* const application = GutPegApplication::Get();
    if (!application || !PegThing::mpMessageQueue)
        return;
    PegMessage msg;
    msg.wType = Types[button->m_button];
    msg.iData = button->m_pressed ? 1 : 0;
    msg.pTarget = application;
    PegThing::mpMessageQueue->Push(msg);
}

void Rx5DeviceCallback(Hardware::WidgetMapData const& device, Hardware::WidgetEvent what, void*)
{
    qor::checked_lock const hold(panelLock);
    PanelChanged(device, what);
}

void Rx5FrontPanelStop()
{
    if (Os::Platform().GetQorProductType() != Os::ProductRx5200)
        return;
    {
        qor::checked_lock const hold(panelLock);
        if (!initialised)
            return;
        OS_LOG(Rx5kLogContext(), Os::Log::Information, "Stopping front panel reader");
    }
    // First, and outside the lock: the removal waits for a class callback
    // under way, which takes the lock.
    Hardware::WidgetManager::RemoveClassCallback(PanelClass(), Rx5DeviceCallback, nullptr);
    qor::checked_lock const hold(panelLock);
    // Passing the widget's own map data makes the comparison in PanelChanged match, so the reader
    // is removed and the widget unbound as if the panel had been unplugged, including the Warning
    // in the log.
    Hardware::WidgetMapData const device = panelWidget.GetMapData();
    PanelChanged(device, Hardware::WidgetRemoved);
    // A second stop then returns early at the check above.
    initialised = false;
}
