#pragma once

#include "pellin/peg/PegThing.h"

#include <cstdint>

// What the handlers do to the LCD: the front-panel hooks unless a test
// points them elsewhere.
struct TinyPanelHooks {
    int (*setBacklight)(int on);
    int (*getBacklightState)();
    int (*changeContrast)(int up);
};
extern TinyPanelHooks tinyPanelHooks;

// Turns the front-panel buttons into key messages for the thing with the
// focus: select held while up or down is pressed is a chord, whose select
// release the widgets ignore; down or select pressed while up is held steps
// the LCD contrast up or down instead.
class TinyButtonHandler {
public:
    // Replaces the handler there is.
    static void Create();
    static void Destroy();
    static TinyButtonHandler* Get() { return M_pTinyButtonHandler; }

    // One press (pressed non-zero) or release of PANEL_BUTTON_SELECT, _UP or
    // _DOWN; any other button is ignored. A press wakes the backlight.
    void Process(unsigned long button, int pressed);

    bool selectHeld = false;
    bool selectChorded = false;
    bool upHeld = false;

    static TinyButtonHandler* M_pTinyButtonHandler;

private:
    static void PostKey(std::uint16_t type, std::int16_t key, std::int32_t flags);
};

// Switches the backlight off after a time without presses and on at the
// next one, and flashes it a number of times, on timer 1 of the queue.
class TinyBacklightHandler : public PegThing {
public:
    static constexpr std::uint16_t TimerId = 1;
    static constexpr std::uint32_t TicksPerSecond = 20;
    // Five minutes.
    static constexpr std::uint32_t StartTimeoutTicks = 6000;

    // Replaces the handler there is; the light goes on.
    static void Create();
    static void Destroy();
    static TinyBacklightHandler* Get() { return M_pTinyBacklightHandler; }

    // Stops its timer and takes its queued messages with it.
    ~TinyBacklightHandler() override;

    SIGNED Message(PegMessage const& msg) override;
    void ResetTimeout();
    void ButtonPressed();
    // 0 keeps the backlight on for good; the shortest time-out is 2 seconds.
    void SetTimeout(unsigned long seconds);
    // `count` inversions of the present state, each half a period of
    // 1 / rate seconds; a rate of 0 or below changes nothing.
    void Flash(long rate, long count);

    std::uint32_t timeoutTicks = StartTimeoutTicks;
    std::int32_t flashRate = 0;
    std::int32_t flashTogglesLeft = 0;
    bool savedBacklight = true;

    static TinyBacklightHandler* M_pTinyBacklightHandler;

private:
    TinyBacklightHandler();
    long HalfPeriod() const { return static_cast<long>(TicksPerSecond) / (2L * flashRate); }
    void Arm(long ticks);
    void FlashStep();
};
