#pragma once

// The front panel's LCD for code that does not know the screen class. On a
// screen that drives the panel itself, initialisation, refresh and
// monitoring have nothing to do.
extern "C" {
int os_init_frontpanel();
// Always on.
int os_get_backlight_state();
int os_update_lcd();
// Only the low byte of `up` counts; always 1.
int os_change_lcd_contrast(int up);
// Only the low byte of `on` counts; 0 when the screen is no LCD screen.
int os_set_backlight(int on);
}
int os_monitor_fpanel(bool on);
