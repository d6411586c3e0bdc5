/*
 * Translates front-panel buttons into queued key messages and runs the backlight from a single
 * queue timer. Process remembers whether up and select are held, because the meaning of a press
 * depends on them, and an accepted press also wakes the backlight handler if there is one. The
 * timer has two uses, told apart by flashRate: at zero its message means the time-out has passed,
 * otherwise a flash step is due. Each handler is a single instance, made by Create and freed by
 * Destroy.
 */
#include "pellin/widgets/TinyHandlers.h"

#include "pellin/peg/PegMessageQueue.h"
#include "pellin/screen/FrontPanelHooks.h"
#include "pellin/widgets/PanelLogContext.h"
#include "pellin/widgets/TinyKeys.h"
#include "system/os/oslog.h"

TinyPanelHooks tinyPanelHooks{&os_set_backlight, &os_get_backlight_state, &os_change_lcd_contrast};

TinyButtonHandler* TinyButtonHandler::M_pTinyButtonHandler = nullptr;
TinyBacklightHandler* TinyBacklightHandler::M_pTinyBacklightHandler = nullptr;

void TinyButtonHandler::Create()
{
    delete M_pTinyButtonHandler;
    M_pTinyButtonHandler = new TinyButtonHandler;
}

void TinyButtonHandler::Destroy()
{
    delete M_pTinyButtonHandler;
    M_pTinyButtonHandler = nullptr;
}

void TinyButtonHandler::PostKey(std::uint16_t type, std::int16_t key, std::int32_t flags)
{
    // Without a queue the key is dropped.
    if (!PegThing::mpMessageQueue)
        return;
    PegMessage msg;
    msg.wType = type;
    msg.iData = key;
    msg.lData = flags;
    PegThing::mpMessageQueue->Push(msg);
}

void TinyButtonHandler::Process(unsigned long button, int pressed)
{
    if (button != PANEL_BUTTON_SELECT && button != PANEL_BUTTON_UP && button != PANEL_BUTTON_DOWN)
        return;
    std::int32_t const held = selectHeld ? TINY_KEYFLAG_SELECT_HELD : 0;
    if (pressed) {
        // Waking the light does not use up the press, which still has its usual effect below.
        if (TinyBacklightHandler* backlight = TinyBacklightHandler::Get())
            backlight->ButtonPressed();
        switch (button) {
        case PANEL_BUTTON_UP:
            upHeld = true;
            // For select down, up down, up released, select released, this makes the last message
            // carry TINY_KEYFLAG_CHORD, so that it does not count as a click.
            selectChorded = selectChorded || selectHeld;
            PostKey(PegMessageType::KeyDown, TINY_KEY_UP, held);
            break;
        case PANEL_BUTTON_DOWN:
            // With up held the press steps the contrast and posts no key. The press of up itself
            // has already gone out as a key by then.
            if (upHeld) {
                tinyPanelHooks.changeContrast(true);
                break;
            }
            selectChorded = selectChorded || selectHeld;
            PostKey(PegMessageType::KeyDown, TINY_KEY_DOWN, held);
            break;
        default:
            if (upHeld) {
                tinyPanelHooks.changeContrast(false);
                break;
            }
            selectHeld = true;
            // Each press of select starts with no chord on record, or one from an earlier press
            // would spoil this click.
            selectChorded = false;
            PostKey(PegMessageType::KeyDown, TINY_KEY_SELECT, 0);
            break;
        }
        return;
    }
    switch (button) {
    case PANEL_BUTTON_UP:
        upHeld = false;
        PostKey(PegMessageType::KeyUp, TINY_KEY_UP, held);
        break;
    case PANEL_BUTTON_DOWN:
        if (!upHeld)
            PostKey(PegMessageType::KeyUp, TINY_KEY_DOWN, held);
        break;
    default:
        if (upHeld)
            break;
        selectHeld = false;
        PostKey(PegMessageType::KeyUp, TINY_KEY_SELECT, selectChorded ? TINY_KEYFLAG_CHORD : 0);
        break;
    }
}

TinyBacklightHandler::TinyBacklightHandler() : PegThing(PegRect(), 0, 1) {}

TinyBacklightHandler::~TinyBacklightHandler()
{
    // The timer and any queued messages refer to this object, so both must be gone before its
    // memory is.
    if (mpMessageQueue) {
        mpMessageQueue->CancelTimer(this, TimerId);
        mpMessageQueue->RemoveMessagesFor(this);
    }
}

void TinyBacklightHandler::Create()
{
    Destroy();
    auto* handler = new TinyBacklightHandler;
    tinyPanelHooks.setBacklight(true);
    handler->ResetTimeout();
    M_pTinyBacklightHandler = handler;
}

void TinyBacklightHandler::Destroy()
{
    delete M_pTinyBacklightHandler;
    M_pTinyBacklightHandler = nullptr;
}

void TinyBacklightHandler::Arm(long ticks)
{
    if (mpMessageQueue)
        mpMessageQueue->ArmTimer(this, TimerId, ticks, ticks);
}

void TinyBacklightHandler::ResetTimeout()
{
    // Zero ticks stands for a light that stays on, so there is nothing to arm.
    if (timeoutTicks != 0)
        Arm(static_cast<long>(timeoutTicks));
}

void TinyBacklightHandler::ButtonPressed()
{
    tinyPanelHooks.setBacklight(true);
    ResetTimeout();
}

void TinyBacklightHandler::SetTimeout(unsigned long seconds)
{
    if (seconds == 0) {
        tinyPanelHooks.setBacklight(true);
        timeoutTicks = 0;
        if (mpMessageQueue)
            mpMessageQueue->CancelTimer(this, TimerId);
        return;
    }
    // At 20 ticks a second, 1 second is raised to 40 ticks and 300 seconds give 6000.
    timeoutTicks = seconds < 2 ? 2 * TicksPerSecond : static_cast<std::uint32_t>(seconds * TicksPerSecond);
    ResetTimeout();
}

void TinyBacklightHandler::Flash(long rate, long count)
{
    // The half period 20 / (2 x rate) has no value for these.
    if (rate <= 0)
        return;
    flashRate = static_cast<std::int32_t>(rate);
    // Each inversion takes two toggles, one to invert and one to go back. Rate 2 and count 3 give
    // 6 toggles, 20 / (2 x 2) = 5 ticks apart.
    flashTogglesLeft = static_cast<std::int32_t>(2 * count);
    savedBacklight = tinyPanelHooks.getBacklightState() != 0;
    Arm(HalfPeriod());
}

void TinyBacklightHandler::FlashStep()
{
    // Starting from 6, the step that finds 6 inverts the light (5 is odd), the one that finds 5
    // puts the saved state back, and so on. The step that finds 0 ends the flash.
    std::int32_t const left = flashTogglesLeft--;
    if (left >= 1) {
        bool const inverted = (left - 1) % 2 != 0;
        tinyPanelHooks.setBacklight(inverted ? !savedBacklight : savedBacklight);
        Arm(HalfPeriod());
        return;
    }
    tinyPanelHooks.setBacklight(savedBacklight);
    // Marks the next timer message as a time-out again. HalfPeriod divides by this value, so it
    // must not be called from here on.
    flashRate = 0;
    // The flash took over the timer, so the time-out starts afresh at its full length. With no
    // time-out set the light ends up on, whatever state was saved.
    if (timeoutTicks == 0) {
        tinyPanelHooks.setBacklight(true);
        if (mpMessageQueue)
            mpMessageQueue->CancelTimer(this, TimerId);
    } else {
        Arm(static_cast<long>(timeoutTicks));
    }
}

SIGNED TinyBacklightHandler::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Timer:
        if (flashRate != 0)
            FlashStep();
        else
            tinyPanelHooks.setBacklight(false);
        return 0;
    case PegMessageType::KeyDown:
        ButtonPressed();
        return 0;
    default:
        // Only its own timer and keys are meant for it; anything else is
        // passed over rather than ending the program.
        OS_LOG(GutPegApplicationLogContext(), Os::Log::Debug,
               "Backlight handler passes over message type " << msg.wType);
        return 0;
    }
}
