#pragma once

#include "system/os/osfeedback.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

#include <mutex>
#include <string>

namespace testsupport {

// Keeps every feedback hook and the debug output routine as they were and
// puts them back when it goes, so that a test may point any of them at its
// own recorder.
class SavedFeedbackHooks {
public:
    SavedFeedbackHooks() = default;
    ~SavedFeedbackHooks()
    {
        _dtools_out = m_out;
        Os::Info = m_info;
        Os::Alert = m_alert;
        Os::Error = m_error;
        Os::CriticalError = m_criticalError;
        Os::DetailedError = m_detailedError;
        Os::Dialogue = m_dialogue;
        Os::Progress = m_progress;
    }
    SavedFeedbackHooks(SavedFeedbackHooks const&) = delete;
    SavedFeedbackHooks& operator=(SavedFeedbackHooks const&) = delete;

private:
    bool (*const m_out)(wchar_t const*) = _dtools_out;
    Os::InfoFunction const m_info = Os::Info;
    Os::AlertFunction const m_alert = Os::Alert;
    Os::ErrorFunction const m_error = Os::Error;
    Os::ErrorFunction const m_criticalError = Os::CriticalError;
    Os::DetailedErrorFunction const m_detailedError = Os::DetailedError;
    Os::DialogueFunction const m_dialogue = Os::Dialogue;
    Os::ProgressFunction const m_progress = Os::Progress;
};

// Collects the debug output, from any thread, while it lives; the routine
// before it is put back afterwards. One at a time.
class DebugOutputCapture {
public:
    DebugOutputCapture() : m_previous(_dtools_out)
    {
        Clear();
        _dtools_out = &Append;
    }
    ~DebugOutputCapture() { _dtools_out = m_previous; }
    DebugOutputCapture(DebugOutputCapture const&) = delete;
    DebugOutputCapture& operator=(DebugOutputCapture const&) = delete;

    std::wstring Text() const
    {
        qor::checked_lock hold(Lock());
        return Buffer();
    }
    void Clear()
    {
        qor::checked_lock hold(Lock());
        Buffer().clear();
    }

private:
    static qor::checked_mutex& Lock()
    {
        static qor::checked_mutex lock;
        return lock;
    }
    static std::wstring& Buffer()
    {
        static std::wstring buffer;
        return buffer;
    }
    static bool Append(wchar_t const* text)
    {
        qor::checked_lock hold(Lock());
        Buffer() += text;
        return true;
    }

    bool (*const m_previous)(wchar_t const*);
};

} // namespace testsupport
