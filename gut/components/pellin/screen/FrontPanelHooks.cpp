/*
 * Gives C callers the LCD's contrast and backlight by looking up the current screen at each call,
 * while the remaining hooks return fixed answers.
 */
#include "pellin/screen/FrontPanelHooks.h"

#include "pellin/screen/PegLCDMultiScreen.h"

namespace {

// Null when there is no screen or it is of another class.
PegLCDMultiScreen* LcdScreen()
{
    return dynamic_cast<PegLCDMultiScreen*>(PegThing::mpScreen);
}

} // namespace

extern "C" {

int os_init_frontpanel()
{
    return 0;
}

int os_get_backlight_state()
{
    return 1;
}

int os_update_lcd()
{
    return 0;
}

int os_change_lcd_contrast(int up)
{
    if (PegLCDMultiScreen* screen = LcdScreen())
        screen->ChangeContrast(static_cast<unsigned char>(up) != 0);
    return 1;
}

int os_set_backlight(int on)
{
    PegLCDMultiScreen* screen = LcdScreen();
    if (!screen)
        return 0;
    screen->SetBacklight(static_cast<unsigned char>(on) != 0);
    return 1;
}
}

int os_monitor_fpanel(bool)
{
    return 0;
}
