/*
 * Implements the feedback hooks that the panel application installs in place of the defaults. A
 * question becomes a panel dialog when it is asked on the run thread with a presentation manager
 * present, and is passed to the default dialogue otherwise. Errors are written to the
 * application's log context and their message then goes on to the information hook, so they do not
 * wait for an answer.
 */
#include "pellin/application/TinyMessageBoxes.h"

#include "pellin/peg/PegPresentationManager.h"
#include "pellin/widgets/PanelLogContext.h"
#include "pellin/widgets/TinyDialog.h"
#include "system/application/gutapplication.h"
#include "system/os/oslog.h"
#include "system/os/osplatform.h"
#include "system/qorlib/text.h"

#include <string>

namespace {

constexpr unsigned int ErrorTextCapacity = 1500;

std::wstring CaptionOrProduct(wchar_t const* caption)
{
    return caption ? std::wstring(caption) : Os::Platform().GetProductName();
}

wchar_t const* IconPrefix(Os::Icon icon)
{
    switch (static_cast<int>(icon)) {
    case 1:
        return L"Note: ";
    case 2:
        return L"Error: ";
    case 3:
        return L"Halt Error: ";
    case 4:
        return L"Maximum: ";
    default:
        return L"";
    }
}

void LogError(std::wstring const& caption, wchar_t const* message, wchar_t const* details)
{
    Os::Log::Context const& context = GutPegApplicationLogContext();
    // Leaves before any text is formatted when the Error level is switched off.
    if (!context.IsEnabled(Os::Log::Error))
        return;
    qor::text_base<char> text(ErrorTextCapacity, 0);
    text << "Error (" << caption.c_str() << "): ";
    if (message)
        text << message;
    if (details)
        text << ", details: " << details;
    OS_LOG_TEXT(context, Os::Log::Error, text);
}

} // namespace

int Tiny_Dialogue(wchar_t const* message, wchar_t const* caption, Os::Icon icon, int defaultButton, int escapeButton,
                  wchar_t const* button0, wchar_t const* button1, wchar_t const* button2, wchar_t const* button3,
                  bool askAgain, bool* answer, void* context)
{
    std::wstring const title = CaptionOrProduct(caption);
    GutApplication* application = GutApplication::Get();
    // Only the run thread may touch the panel's windows.
    if (!application || !application->IsRunThread() || !PegThing::mpPresentation)
        return Default_Dialogue(message, title.c_str(), icon, defaultButton, escapeButton, button0, button1, button2,
                                button3, askAgain, answer, context);
    qor::text_base<wchar_t> text(127, 0);
    text << IconPrefix(icon);
    if (message)
        text << message;
    // The panel dialog takes three buttons at most; the fourth label, the ask-again values and the
    // escape button count just for the default dialogue above.
    auto* dialog = new TinyDialog(text.c_str(), title.c_str(), button0 ? button0 : L"OK", button1, button2);
    PegThing::mpPresentation->Show(dialog);
    // Without a first label the caller wants no choice, so the dialog is left showing and the call
    // does not block.
    if (!button0)
        return defaultButton;
    SIGNED const chosen = dialog->Execute();
    PegThing::Destroy(dialog);
    // The dialog numbers its buttons from 1 and callers count from 0, so the first button's 1 is
    // returned as 0.
    return chosen - 1;
}

void Tiny_Info(wchar_t const* text, unsigned int* result)
{
    Default_Info(text, result);
}

int Tiny_Error(wchar_t const* message, wchar_t const* caption)
{
    LogError(CaptionOrProduct(caption), message, nullptr);
    Tiny_Info(message, nullptr);
    return 0;
}

int Tiny_DetailedError(wchar_t const* message, wchar_t const* details, wchar_t const* caption)
{
    LogError(CaptionOrProduct(caption), message, details);
    // The details go to the log alone; the debug output gets the plain message.
    Tiny_Info(message, nullptr);
    return 0;
}
