#pragma once

#include <QString>

#include <string>

namespace Task {

// What a long operation reports as it goes: a total, a position, messages, a
// final result; and what it asks back: whether to stop. Reporters are handed
// around by reference and never deleted through this interface.
class Progress {
public:
    // Stored and passed on, never interpreted here.
    enum Severity : int {
        Information = 0,
        Error = 2,
    };
    enum Result : int {
        None = 0,
        Success = 1,
        Failure = 2,
        Cancelled = 3,
    };

    virtual void AddString(std::wstring const& text, Severity severity) = 0;
    virtual void SetTotal(long long total) = 0;
    virtual void SetCurrent(long long current) = 0;
    virtual void MoveCurrent(long long steps) = 0;
    virtual bool IsCancelled() = 0;
    virtual void Finished(Result) {}

    void AddString(QString const& text, Severity severity) { AddString(text.toStdWString(), severity); }

protected:
    Progress() = default;
    Progress(Progress const&) = default;
    Progress& operator=(Progress const&) = default;
    ~Progress() = default;
};

} // namespace Task
