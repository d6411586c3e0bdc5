#pragma once

// The reader of the rack node's front-panel buttons: it finds the panel's
// USB device, turns its button reports into the panel's button messages and
// follows the device being unplugged and plugged in again.

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/os/oslog.h"

// At stage 10 on the rack node's product, once.
void Rx5FrontPanelInitialize();
// On the device's reader thread: pushes the button's message onto the
// panel's queue.
void Rx5ButtonReader(Hardware::WidgetMapData const& device, void* userWord, Hardware::Dravik::Event* event);
// On the widget manager's device-watch thread: the panel's class gained or
// lost a device.
void Rx5DeviceCallback(Hardware::WidgetMapData const& device, Hardware::WidgetEvent what, void* user);
// At the application's end.
void Rx5FrontPanelStop();

// "RX5K": every severity but Debug.
Os::Log::Context const& Rx5kLogContext();
