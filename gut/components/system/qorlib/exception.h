#pragma once

#include <cstdint>
#include <string>

// How an accessor reacts to a failure: throw, report through the error hook
// and return, or return quietly. Compare with the three constants only; any
// other value behaves like throw_off.
class exception_action {
public:
    explicit constexpr exception_action(int code) : m_code(code) {}
    constexpr bool operator==(exception_action const&) const = default;

private:
    int m_code;
};

extern exception_action const throw_on;
extern exception_action const throw_off;
extern exception_action const throw_off_report;

// throw_on: throws qor::runtime with the message; throw_off_report: calls the
// error hook (qor::hooks::error) with message and caption and returns;
// otherwise returns.
void report_error(exception_action action, wchar_t const* message, wchar_t const* caption);

namespace qor {

// Root of the system's exceptions; deliberately not a std::exception, so
// top-level handlers tell the two families apart.
class exception {
public:
    static constexpr unsigned max_frames = 32;

    exception();
    explicit exception(wchar_t const* message);
    explicit exception(std::wstring const& message) : exception(message.c_str()) {}
    virtual ~exception();

    // The message, or the class name when the message is empty.
    virtual std::wstring gwhat() const;
    // Demangled dynamic type name, such as "qor::runtime".
    std::wstring name() const;
    // The captured stack from the frame after the capture routine; limit 0 means all.
    std::wstring gcallstack(unsigned limit) const;

    std::wstring const& message() const { return m_message; }
    uint32_t frame_count() const { return m_frame_count; }
    void* const (&frames() const)[max_frames] { return m_frames; }

protected:
    // For kinds: a null or empty message takes the kind's default text.
    exception(wchar_t const* message, wchar_t const* fallback);

private:
    void capture();

    std::wstring m_message;
    uint32_t m_frame_count = 0;
    void* m_frames[max_frames];
};

class runtime : public exception {
public:
    explicit runtime(wchar_t const* message = nullptr) : exception(message, L"runtime exception") {}
    explicit runtime(std::wstring const& message) : runtime(message.c_str()) {}

protected:
    runtime(wchar_t const* message, wchar_t const* fallback) : exception(message, fallback) {}
};

class invalid : public exception {
public:
    explicit invalid(wchar_t const* message = nullptr) : exception(message, L"invalid exception") {}
    explicit invalid(std::wstring const& message) : invalid(message.c_str()) {}
};

class boundary : public exception {
public:
    explicit boundary(wchar_t const* message = nullptr) : exception(message, L"boundary exception") {}
    explicit boundary(std::wstring const& message) : boundary(message.c_str()) {}
};

class quit_now : public exception {
public:
    explicit quit_now(wchar_t const* message = nullptr) : exception(message) {}
};

class reinit_now : public runtime {
public:
    explicit reinit_now(wchar_t const* message = nullptr) : runtime(message) {}
};

// Base of every stream error kind.
class stream_failure : public runtime {
public:
    explicit stream_failure(wchar_t const* message = nullptr) : runtime(message) {}
    explicit stream_failure(std::wstring const& message) : runtime(message.c_str()) {}
};

// A text element stream met a type or data code other than the expected one.
class tag_mismatch : public stream_failure {
public:
    explicit tag_mismatch(uint32_t depth = 0, wchar_t const* message = nullptr)
        : stream_failure(message), m_depth(depth)
    {}

    uint32_t m_depth; // element depth of the reader when the mismatch was found
};

// Failure of a file stream, naming the file and, while reading, the line.
class archive_failure : public stream_failure {
public:
    archive_failure() : stream_failure(L"File error") {}
    // "Error file '%1': %2"
    archive_failure(wchar_t const* file, wchar_t const* message);
    // "Error file '%1', line %2: %3"
    archive_failure(wchar_t const* file, wchar_t const* message, unsigned line);
};

} // namespace qor
