#pragma once

// The status LEDs of the node's DMX interfaces of product ids 26 and 29,
// refreshed once a second: the run state, whether the network outputs have
// a live adapter, and whether the show uses the node's USB DMX ports.

#include "hardware/dravik/device/WidgetMapData.h"
#include "system/messaging/message_handler.h"

#include <set>

class Rx5kLed : public Gut::MessageHandler {
public:
    static constexpr unsigned int RefreshMs = 1000;

    // LED states, by LED: 0 run state, 1 network outputs, 2 USB outputs;
    // LED 3 stays off.
    struct States {
        int run = 0;
        int network = 0;
        int usb = 0;

        bool operator==(States const&) const = default;
    };

    // Every LED off and the timer started; nothing on a machine without
    // status LEDs.
    void Start();
    // Every LED off and the timer stopped.
    void Stop();
    // The states worked out and written to every interface that carries LEDs.
    void Refresh();
    // The states for the DMX interfaces present, as Refresh writes them.
    static States Compute(std::set<Hardware::WidgetMapData> const& interfaces);

    bool HandleMessage(Gut::Message const& message) override;

    unsigned int m_timerId = 0;
};
