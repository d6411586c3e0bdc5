// Fills the foundation's hooks with this layer's services. It runs before the
// library's other initialisers, so that even a fatal error raised by one of
// them has its call stack and its report.

#include "system/qorlib/hooks.h"

#include "system/os/osfeedback.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospseudoblock.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"

#include <memory>

namespace {

static_assert(qor::hooks::max_frames == Os::Thread::MaxFrames);

// The feedback hooks are read at each call, so that a program's own hooks,
// set at any time, get the foundation's reports too.
int Error(wchar_t const* message, wchar_t const* caption)
{
    return Os::Error(message, caption);
}

void Alert(wchar_t const* message, wchar_t const* caption)
{
    Os::Alert(message, caption, nullptr);
}

void FatalError(wchar_t const* message, wchar_t const* caption)
{
    // Kept until the process ends: from here on the message routing holds its
    // messages back.
    new Os::PseudoBlockWait;
    Os::Error(message, caption);
}

int AskAssertion(wchar_t const* message)
{
    // The wait holds back the application's messages while the user decides.
    // Without a pump handler there are none to hold back.
    std::unique_ptr<Os::PseudoBlockWait> wait;
    if (Os::PseudoBlockEvent::GetHandler())
        wait = std::make_unique<Os::PseudoBlockWait>();
    return Os::Dialogue(message, L"Assert Failed", Os::IconError, 0, 0, L"Abort?", L"Retry?", L"Ignore?", nullptr,
                        false, nullptr, nullptr);
}

qor::string<wchar_t> ThreadName()
{
    return Os::Thread::GetName(Os::Thread::GetId());
}

std::uint32_t MillisecondClock()
{
    return Os::GetMillisecs();
}

__attribute__((constructor(101))) void FillFoundationHooks()
{
    namespace hooks = qor::hooks;
    // The capture routine itself, not a forwarder, so that frame 0 stays the
    // capture routine and frame 1 its caller.
    hooks::call_stack = static_cast<unsigned int (*)(void*(&)[Os::Thread::MaxFrames])>(&Os::Thread::GetCallStack);
    hooks::call_stack_text = &Os::Thread::GetCallStackText;
    hooks::thread_name = &ThreadName;
    hooks::millisecond_clock = &MillisecondClock;

    hooks::error = &Error;
    hooks::alert = &Alert;
    hooks::fatal_error = &FatalError;
    hooks::ask_assertion = &AskAssertion;

    hooks::file_open = static_cast<Os::file_handle (*)(wchar_t const*, unsigned int)>(&Os::file_open);
    hooks::file_close = &Os::file_close;
    hooks::file_read = &Os::file_read;
    hooks::file_write = &Os::file_write;
    hooks::file_seek = &Os::file_seek;
    hooks::file_size = &Os::file_size;
    hooks::file_flush = &Os::file_flush;
    hooks::file_write_behind = &Os::file_write_behind;
}

} // namespace
