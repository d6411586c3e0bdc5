#pragma once

// Header-only: include from tests that link libsystem.

#include "system/os/osfeedback.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/FeedbackHooks.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Points Os::DetailedError at a recorder while it lives and keeps every call,
// from whichever thread makes it (error reports come from threads of their
// own). One at a time.
class DetailedErrorRecorder {
public:
    struct Call {
        std::wstring message;
        std::wstring details;
        bool captionNull;
    };

    DetailedErrorRecorder()
    {
        M_current = this;
        Os::DetailedError = &Record;
    }
    ~DetailedErrorRecorder() { M_current = nullptr; }
    DetailedErrorRecorder(DetailedErrorRecorder const&) = delete;
    DetailedErrorRecorder& operator=(DetailedErrorRecorder const&) = delete;

    // The first call, waiting at most 10 s for it.
    std::optional<Call> First()
    {
        qor::checked_lock lock(m_lock);
        if (!m_wake.wait_for(lock.native(), std::chrono::seconds(10), [&] { return !m_calls.empty(); }))
            return std::nullopt;
        return m_calls.front();
    }
    std::size_t Count()
    {
        qor::checked_lock lock(m_lock);
        return m_calls.size();
    }

private:
    static int Record(wchar_t const* message, wchar_t const* details, wchar_t const* caption)
    {
        DetailedErrorRecorder* self = M_current;
        if (!self)
            return 0;
        qor::checked_lock lock(self->m_lock);
        self->m_calls.push_back({message ? message : L"", details ? details : L"", caption == nullptr});
        self->m_wake.notify_all();
        return 0;
    }

    static inline DetailedErrorRecorder* M_current = nullptr;
    SavedFeedbackHooks m_hooks;
    qor::checked_mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Call> m_calls;
};

} // namespace testsupport
