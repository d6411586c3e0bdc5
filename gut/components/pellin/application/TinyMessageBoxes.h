#pragma once

#include "system/os/osfeedback.h"

// The feedback hooks of a program with a front panel: questions become
// panel dialogs, errors go to the log and the debug output.

// On the run thread a TinyDialog: with a first button label it runs
// modally and answers the button chosen from 0; without, it stays open
// with "OK" and the default button is answered at once. Elsewhere the
// default dialogue.
int Tiny_Dialogue(wchar_t const* message, wchar_t const* caption, Os::Icon icon, int defaultButton, int escapeButton,
                  wchar_t const* button0, wchar_t const* button1, wchar_t const* button2, wchar_t const* button3,
                  bool askAgain, bool* answer, void* context);
void Tiny_Info(wchar_t const* text, unsigned int* result);
// An Error line "Error (<caption>): <message>" and the message to the debug
// output; never a dialog.
int Tiny_Error(wchar_t const* message, wchar_t const* caption);
int Tiny_DetailedError(wchar_t const* message, wchar_t const* details, wchar_t const* caption);
