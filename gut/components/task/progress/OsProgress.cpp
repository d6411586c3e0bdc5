/*
 * Each setter stores its value and calls Update, which sends the whole stored state to the hook
 * unless throttled. A dropped report is made up by the next one sent. IsCancelled only reads the
 * flag, so a stop is noticed only through reports.
 */
#include "task/progress/OsProgress.h"

#include <algorithm>

namespace Task {

OsProgress::OsProgress(std::wstring const& title, Os::MillisecondSource const& clock)
    : m_clock(clock), m_title(title), m_feedbackId(Os::Progress(0, Scale, nullptr, 0, m_title.c_str(), true))
{}

OsProgress::~OsProgress()
{
    // Bypasses the throttle, so the last text always goes out, and runs before the intercepts are
    // destroyed.
    Os::Progress(Scale, Scale, m_text.c_str(), m_feedbackId, m_title.c_str(), true);
    m_interceptors.clear();
}

void OsProgress::SetFeedbackIntercept(Os::ProgressFunction callback, unsigned int value)
{
    m_interceptCallback = callback;
    m_interceptValue = value;
}

void OsProgress::AddString(std::wstring const& text, Severity)
{
    m_text = text;
    Update();
}

void OsProgress::SetTotal(long long total)
{
    m_total = total;
    Update();
}

void OsProgress::SetCurrent(long long current)
{
    m_current = current;
    Update();
}

void OsProgress::MoveCurrent(long long steps)
{
    m_current += steps;
    Update();
}

bool OsProgress::IsCancelled()
{
    return m_cancelled;
}

void OsProgress::Update()
{
    if (m_interceptCallback) {
        Os::ThreadId const self = Os::Thread::GetId();
        // Done before the throttle check, so even a dropped report installs its thread's
        // intercept. A thread that has one keeps it when the callback changes later.
        if (m_interceptors.find(self) == m_interceptors.end())
            m_interceptors.emplace(self,
                                   std::make_unique<Os::InterceptFeedback>(m_interceptCallback, m_interceptValue));
    }
    Os::ClockMs const now = m_clock.Now();
    if (m_reported && now - m_lastReport < ThrottleMs)
        return;
    m_reported = true;
    m_lastReport = now;
    // Once cancelled stays cancelled: a later answer does not take the stop back.
    if (Os::Progress(Scaled(), Scale, m_text.c_str(), m_feedbackId, m_title.c_str(), true) == 0)
        m_cancelled = true;
}

unsigned int OsProgress::Scaled() const
{
    if (m_total <= 0)
        return 0;
    // 128 bits: a position of more than 2^53 would overflow the product.
    __int128 const scaled = static_cast<__int128>(m_current) * Scale / m_total;
    // 3 of 8 gives 3000 / 8 = 375; a position past the total stays at 1000.
    return static_cast<unsigned int>(std::clamp<__int128>(scaled, 0, Scale));
}

} // namespace Task
