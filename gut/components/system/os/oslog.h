#pragma once

#include "system/os/osthread.h"
#include "system/qorlib/string.h"
#include "system/qorlib/text.h"

#include <atomic>
#include <vector>

namespace Os::Log {

// One severity, or a set of them used as a mask.
using Severity = unsigned short;

inline constexpr Severity None = 0;
inline constexpr Severity Debug = 1;
inline constexpr Severity Information = 2;
inline constexpr Severity Warning = 4;
inline constexpr Severity Error = 8;
inline constexpr Severity Critical = 16;
inline constexpr Severity All = 31;
// The mask the libraries give their contexts: everything but Debug.
inline constexpr Severity AllButDebug = 30;

// Room reserved for the text of one log line.
inline constexpr unsigned int TextCapacity = 1500;

// "None", "All", or the names of the set bits joined by ",".
qor::string<char> toString(Severity mask);
// The bits whose names occur in the text; "None" and "All" as whole texts.
Severity fromString(qor::string<char> const& text);

// A named node in the tree of log contexts. A line is written only when its
// severity shares a bit with the mask of the context and of every ancestor,
// so clearing a bit at one node silences its whole subtree. Contexts are
// static objects that live for the process; a child must not outlive its
// parent. Masks change only through the manager's context tree.
class Context {
public:
    Context(qor::string<char> const& name, Context const& parent, Severity const& mask);
    Context(qor::string<char> const& name, Context const& parent, bool all);
    Context(qor::string<char> const& name, Severity const& mask);
    Context(qor::string<char> const& name, bool all);
    virtual ~Context();
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    // Lock-free: one relaxed load per level, so a disabled call costs only this walk.
    bool IsEnabled(Severity const& severity) const
    {
        for (Context const* level = this; level; level = level->m_parent)
            if (!(level->m_mask.load(std::memory_order_relaxed) & severity))
                return false;
        return true;
    }

    // Hands one line to the manager; the caller has tested the mask. False
    // when no writer wrote it, and always once the manager is gone.
    bool Log(Severity const& severity, char const* file, char const* function, unsigned int line,
             void* const (&frames)[Thread::MaxFrames], unsigned int frameCount, char const* text,
             unsigned int length) const;
    // As Log, for a line that Admit let through from the same file and line.
    bool LogAdmitted(Severity const& severity, char const* file, char const* function, unsigned int line,
                     void* const (&frames)[Thread::MaxFrames], unsigned int frameCount, char const* text,
                     unsigned int length) const;

    qor::string<char> const& GetName() const { return m_name; }
    Context const* GetParent() const { return m_parent; }
    Severity GetMask() const { return m_mask.load(std::memory_order_relaxed); }
    bool IsRegistered() const { return m_registered.load(std::memory_order_acquire); }

    // The names from the root down, joined by ".".
    qor::string<char> GetFullName() const;
    // The names from the root down to this context.
    std::vector<qor::string<char>> GetLineage() const;
    // A full name cut at every "."; empty components are kept.
    static std::vector<qor::string<char>> GetLineage(qor::string<char> const& fullName);

private:
    friend class Manager;

    void Register();

    qor::string<char> m_name;
    Context const* m_parent;
    // Written by the manager while any thread may be reading; mutable so that
    // contexts can be handed out as const references.
    mutable std::atomic<Severity> m_mask;
    mutable std::atomic<bool> m_registered{false};
};

// Flood control for a line from a source file and line, asked before the
// line's text and call stack are made, so that a line it drops costs
// neither. False when the line is dropped, and always once the manager is gone.
bool Admit(char const* file, unsigned int line);

} // namespace Os::Log

namespace Os {

// The layer's root context "Os", all severities on.
Log::Context const& OsLogContext();
// "Os.Log", all severities on.
Log::Context const& LogLogContext();

} // namespace Os

// Writes a text that Admit let through, with the calling function's stack.
#define OS_LOG_ADMITTED_(context, severity, text)                                                                      \
    do {                                                                                                               \
        void* os_log_frames_[::Os::Thread::MaxFrames];                                                                 \
        unsigned int const os_log_count_ = ::Os::Thread::GetCallStack(os_log_frames_);                                 \
        (context).LogAdmitted((severity), __FILE__, __PRETTY_FUNCTION__, __LINE__, os_log_frames_, os_log_count_,      \
                              (text).c_str(), static_cast<unsigned int>((text).length()));                             \
    } while (0)

// Logs a ready text in a context, with the calling function's stack. The
// caller has tested IsEnabled.
#define OS_LOG_TEXT(context, severity, text)                                                                           \
    do {                                                                                                               \
        if (::Os::Log::Admit(__FILE__, __LINE__))                                                                      \
            OS_LOG_ADMITTED_(context, severity, text);                                                                 \
    } while (0)

// Logs `message` (anything a narrow text takes with <<) when the context lets
// the severity through and flood control keeps the line; otherwise the
// message is never built.
#define OS_LOG(context, severity, message)                                                                             \
    do {                                                                                                               \
        ::Os::Log::Context const& os_log_context_ = (context);                                                         \
        ::Os::Log::Severity const os_log_severity_ = (severity);                                                       \
        if (os_log_context_.IsEnabled(os_log_severity_) && ::Os::Log::Admit(__FILE__, __LINE__)) {                     \
            ::qor::text_base<char> os_log_text_(::Os::Log::TextCapacity, 0);                                           \
            os_log_text_ << message;                                                                                   \
            OS_LOG_ADMITTED_(os_log_context_, os_log_severity_, os_log_text_);                                         \
        }                                                                                                              \
    } while (0)
