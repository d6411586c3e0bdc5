#pragma once

#include "system/os/oslog.h"
#include "system/os/ostlskey.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

#include <atomic>

namespace Os::Log {

// A named, reference-counted sink of log lines. The manager calls WriteLog
// for every line that passes the masks and flood control, from whatever
// thread logs, several threads at a time.
class Writer : public qor::counter {
public:
    explicit Writer(qor::string<char> const& name);
    ~Writer() override;
    Writer(Writer const&) = delete;
    Writer& operator=(Writer const&) = delete;

    qor::string<char> const& GetName() const { return m_name; }

    // The switch is per thread: these concern the calling thread only.
    void Enable();
    void Disable();
    bool IsEnabled() const;

    // The text is also zero-terminated. True when the line was written.
    virtual bool WriteLog(unsigned int sequence, Context const& context, Severity const& severity,
                          unsigned int processId, char const* processName, ThreadId threadId, char const* threadName,
                          char const* file, char const* function, unsigned int line, char const* text,
                          unsigned int length) = 0;

    // One call of WriteLog by the manager, counted from the moment the
    // manager takes the writer under its registry lock (AddCall) to the end
    // of the call, which runs without that lock: an unregistration waits for
    // the calls under way with WaitForCalls instead of a lock held across
    // every writer's work.
    void AddCall() const { m_calls.fetch_add(1, std::memory_order_relaxed); }
    class Call {
    public:
        // For a call counted by AddCall.
        explicit Call(Writer const& writer);
        ~Call();
        Call(Call const&) = delete;
        Call& operator=(Call const&) = delete;

    private:
        Writer const& m_writer;
    };
    // Until every counted call has ended, but for those the calling thread is inside.
    void WaitForCalls() const;

    // Keeps a writer quiet on the calling thread for a scope, so that what
    // the thread logs meanwhile does not come back to that writer.
    class Guard {
    public:
        explicit Guard(qor::counted_ref<Writer> const& writer);
        // The writer registered under the name, if any.
        explicit Guard(qor::string<char> const& name);
        // Switches the writer back on for the thread, whatever it was before.
        virtual ~Guard();
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;

    private:
        qor::counted_ref<Writer> m_writer;
    };

private:
    qor::string<char> const m_name;
    mutable std::atomic<int> m_calls{0};
    // Null for a thread while the writer is on for it.
    TlsKey m_switch;
};

} // namespace Os::Log
