#include "system/os/osthread.h"

#include "system/os/osthreadname.h"

#include <cxxabi.h>
#include <execinfo.h>
// This process's own stacks only: the unwinder's fast, cached local form.
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#include <pthread.h>
#include <sys/select.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace Os {

ThreadId Thread::GetId()
{
    return static_cast<ThreadId>(pthread_self());
}

qor::string<wchar_t> Thread::GetName(ThreadId id)
{
    return ThreadName::Get(id);
}

void Thread::Sleep(unsigned int ms)
{
    timeval timeout{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    select(0, nullptr, nullptr, nullptr, &timeout);
}

// Kept out of line and not a tail call, so that frame 0 always lies here and
// callers can count the frames to leave out. libunwind keeps what it learnt
// of each return address's frame, so a capture after the first costs a few
// memory reads per frame; names are looked up only when a stack is shown.
namespace {

thread_local unsigned int callStackCount = 0;

} // namespace

__attribute__((noinline)) unsigned int Thread::GetCallStack(void* (&frames)[MaxFrames])
{
    ++callStackCount;
    int const count = unw_backtrace(frames, static_cast<int>(MaxFrames));
    return count > 0 ? static_cast<unsigned int>(count) : 0;
}

unsigned int Thread::GetCallStackCount()
{
    return callStackCount;
}

unsigned int Thread::GetCallStack(ThreadId, void* (&)[MaxFrames])
{
    return 0;
}

__attribute__((noinline)) qor::string<char> Thread::GetCallStack()
{
    void* frames[MaxFrames];
    unsigned int const count = GetCallStack(frames);
    return GetCallStackText(frames, count, 2, 0);
}

namespace {

// Appends one frame: "[0x<address>]  <name>[ + <offset>]\n".
void AppendFrame(qor::string<char>& text, void* address, char const* description, char*& buffer, std::size_t& size)
{
    char head[32];
    std::snprintf(head, sizeof head, "[0x%0*" PRIxPTR "]  ", static_cast<int>(2 * sizeof(void*)),
                  reinterpret_cast<std::uintptr_t>(address));
    text += head;

    char const* open = std::strchr(description, '(');
    if (!open || open[1] == '\0' || open[1] == ')') {
        text += description;
        text += '\n';
        return;
    }
    std::string_view const rest(open + 1);
    std::size_t const close = rest.rfind(')');
    std::string_view const inside = rest.substr(0, close);
    std::size_t const plus = inside.rfind('+');
    std::string const name(inside.substr(0, plus));
    std::string_view const offset = plus == std::string_view::npos ? std::string_view() : inside.substr(plus + 1);

    int status = -1;
    if (!name.empty()) {
        if (char* demangled = abi::__cxa_demangle(name.c_str(), buffer, &size, &status))
            buffer = demangled;
    }
    text += status == 0 ? buffer : name.c_str();
    if (!offset.empty()) {
        text += " + ";
        text += offset;
    }
    text += '\n';
}

} // namespace

qor::string<char> Thread::GetCallStackText(void* const (&frames)[MaxFrames], unsigned int count, unsigned int first,
                                           unsigned int limit)
{
    qor::string<char> text;
    if (count == 0)
        return text;
    count = std::min(count, MaxFrames);
    char** descriptions = backtrace_symbols(frames, static_cast<int>(count));
    std::size_t size = 256;
    char* buffer = static_cast<char*>(std::malloc(size));
    if (descriptions && buffer) {
        if (limit == 0 || limit >= count) {
            for (unsigned int i = first; i < count; ++i)
                AppendFrame(text, frames[i], descriptions[i], buffer, size);
        } else {
            // A bounded stack keeps its innermost and outermost frames.
            unsigned int const head = limit / 2;
            for (unsigned int i = first; i < head; ++i)
                AppendFrame(text, frames[i], descriptions[i], buffer, size);
            text += ".\n.\n.\n";
            for (unsigned int i = std::max({first, head, count - (limit - head)}); i < count; ++i)
                AppendFrame(text, frames[i], descriptions[i], buffer, size);
        }
    }
    std::free(buffer);
    std::free(descriptions);
    return text;
}

} // namespace Os
