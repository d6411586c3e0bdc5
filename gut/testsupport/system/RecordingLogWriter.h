/*
 * Captures log lines in memory for tests to inspect. ScopedLogRecorder registers a
 * RecordingLogWriter with the log manager, WriteLog appends a LogRecord for each call, and the
 * test reads them back through the recorder's operators. ScopedNoFloodControl can be held
 * alongside, so that repeated lines are not held back.
 */
#pragma once

#include "system/os/oslogmanager.h"
#include "system/os/oslogwriter.h"
#include "system/qorlib/thread_safety.h"

#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// One line as a log writer received it.
struct LogRecord {
    unsigned int sequence = 0;
    std::string context; // full name
    Os::Log::Severity severity = 0;
    unsigned int processId = 0;
    std::string processName;
    Os::ThreadId threadId = 0;
    std::string threadName;
    std::string file;
    std::string function;
    unsigned int line = 0;
    std::string text;
    // Kept as passed in; text is copied up to its terminator, without regard to this value.
    unsigned int length = 0;
};

// A log writer that keeps every line it is given, from any thread.
class RecordingLogWriter : public Os::Log::Writer {
public:
    explicit RecordingLogWriter(qor::string<char> const& name) : Os::Log::Writer(name) {}

    bool WriteLog(unsigned int sequence, Os::Log::Context const& context, Os::Log::Severity const& severity,
                  unsigned int processId, char const* processName, Os::ThreadId threadId, char const* threadName,
                  char const* file, char const* function, unsigned int line, char const* text,
                  unsigned int length) override
    {
        // Copies the names and text into strings of its own, so the record does not depend on the
        // caller's buffers. This happens before locking, which keeps the time under the mutex
        // short.
        LogRecord record{sequence,    context.GetFullName(),
                         severity,    processId,
                         processName, threadId,
                         threadName,  file,
                         function,    line,
                         text,        length};
        qor::checked_lock lock(m_mutex);
        m_records.push_back(std::move(record));
        return true;
    }

    // Returns a copy taken under the lock, so a test can walk it while other threads go on
    // logging.
    std::vector<LogRecord> Records() const
    {
        qor::checked_lock lock(m_mutex);
        return m_records;
    }

    std::vector<std::string> Texts() const
    {
        qor::checked_lock lock(m_mutex);
        std::vector<std::string> texts;
        for (LogRecord const& r : m_records)
            texts.push_back(r.text);
        return texts;
    }

    // The lines of that severity and text.
    std::size_t Count(Os::Log::Severity severity, std::string const& text) const
    {
        qor::checked_lock lock(m_mutex);
        std::size_t n = 0;
        // The comparison adds 1 or 0; both severity and the whole text must match.
        for (LogRecord const& r : m_records)
            n += r.severity == severity && r.text == text;
        return n;
    }

    void Clear()
    {
        qor::checked_lock lock(m_mutex);
        m_records.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable qor::checked_mutex m_mutex;
    std::vector<LogRecord> m_records GUT_GUARDED_BY(m_mutex);
};

// Lifts the log manager's flood control for a scope, so that a test that
// counts lines sees every one, however many came from one source before.
class ScopedNoFloodControl {
public:
    // Saves the old limit before the body raises it. Nested scopes must end in reverse order, or
    // an inner one puts back the raised limit last.
    ScopedNoFloodControl() : m_count(Os::Log::Manager::Get()->GetMaxFloodCount())
    {
        Os::Log::Manager::Get()->SetMaxFloodCount(std::numeric_limits<unsigned int>::max());
    }
    ~ScopedNoFloodControl() { Os::Log::Manager::Get()->SetMaxFloodCount(m_count); }
    ScopedNoFloodControl(ScopedNoFloodControl const&) = delete;
    ScopedNoFloodControl& operator=(ScopedNoFloodControl const&) = delete;

private:
    unsigned int m_count;
};

// Registers a recording writer with the log manager for a scope.
class ScopedLogRecorder {
public:
    explicit ScopedLogRecorder(qor::string<char> const& name = "Recorder")
        : m_writer(new RecordingLogWriter(name)), m_name(name)
    {
        m_registered = Os::Log::Manager::Get()->RegisterWriter(m_writer);
    }
    ~ScopedLogRecorder()
    {
        // Unregistering goes by name, so it is done only if this recorder's own registration
        // succeeded.
        if (m_registered)
            Os::Log::Manager::Get()->UnregisterWriter(m_name);
    }
    ScopedLogRecorder(ScopedLogRecorder const&) = delete;
    ScopedLogRecorder& operator=(ScopedLogRecorder const&) = delete;

    bool IsRegistered() const { return m_registered; }
    // The cast holds because the constructor stores a RecordingLogWriter and nothing here replaces
    // it.
    RecordingLogWriter& operator*() const { return static_cast<RecordingLogWriter&>(*m_writer); }
    RecordingLogWriter* operator->() const { return static_cast<RecordingLogWriter*>(m_writer.get()); }

private:
    // This reference keeps the writer and its records alive for the recorder's life, whether or
    // not registration succeeded.
    qor::counted_ref<Os::Log::Writer> m_writer;
    qor::string<char> m_name;
    bool m_registered = false;
};

} // namespace testsupport
