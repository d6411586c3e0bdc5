#include "system/os/osprofiler.h"

#include "system/os/oslock.h"
#include "system/os/osthread.h"
#include "system/qorlib/text.h"

#include <cstdio>

namespace Os::Profiler {

namespace {

// "%f" of a double, cut at 63 characters.
void AppendFigure(qor::text_base<char>& text, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    text << buffer;
}

// The figures' lines come from two fixed lines each, one for a figure's own
// context and one for "Performance", so that writers and flood control tell
// the two apart and the lines stay put whatever this file's layout.
void LogFigure(Log::Context const& context, unsigned line, char const* function, qor::text_base<char> const& text)
{
    void* frames[Thread::MaxFrames];
    unsigned const count = Thread::GetCallStack(frames);
    context.Log(Log::Debug, __FILE__, function, line, frames, count, text.c_str(),
                static_cast<unsigned>(text.length()));
}

} // namespace

Log::Context const& ProfilerSystemLogContext()
{
    static Log::Context context("ProfilerSystem", OsLogContext(), Log::All);
    return context;
}

Log::Context const& PerformanceLogContext()
{
    static Log::Context context("Performance", ProfilerSystemLogContext(), Log::All);
    return context;
}

ProfilerManager& ProfilerManager::Instance()
{
    static ProfilerManager manager;
    return manager;
}

ProfilerManager::~ProfilerManager()
{
    for (auto& entry : m_results)
        delete entry.second;
}

void ProfilerManager::Add(qor::string<char> const& name, double value, Log::Context const* context)
{
    Key key(m_lock);
    auto it = m_results.find(name);
    if (it == m_results.end()) {
        auto* result = new ProfilerResult;
        result->name = name;
        result->context = context;
        it = m_results.emplace(name, result).first;
    }
    it->second->period += value;
    ++it->second->count;
}

void ProfilerManager::Update()
{
    Key key(m_lock);
    ++m_periods;
    std::uint32_t const periods = m_periods - m_periodsAtReset;
    for (auto& entry : m_results) {
        ProfilerResult& r = *entry.second;
        r.current = r.period;
        r.period = 0;
        r.total += r.current;
        if (r.current >= r.high)
            r.high = r.current;
        r.average = r.total / periods;
    }
}

void ProfilerManager::Reset()
{
    Key key(m_lock);
    m_periodsAtReset = m_periods;
    for (auto& entry : m_results) {
        ProfilerResult& r = *entry.second;
        r.period = r.current = r.high = r.average = r.total = 0;
        r.count = 0;
    }
}

void ProfilerManager::Render()
{
    Key key(m_lock);
    for (auto const& entry : m_results) {
        ProfilerResult const& r = *entry.second;
        Log::Context const& context = r.context ? *r.context : PerformanceLogContext();
        if (!context.IsEnabled(Log::Debug))
            continue;
        qor::text_base<char> text(Log::TextCapacity, 0);
        text << r.name.c_str() << " @ Current: ";
        AppendFigure(text, r.current);
        text << ", Average: ";
        AppendFigure(text, r.average);
        text << ", High: ";
        AppendFigure(text, r.high);
        text << ", Total: ";
        AppendFigure(text, r.total);
        text << ", Count: " << static_cast<unsigned int>(r.count);
        LogFigure(context, r.context ? 87 : 91, __PRETTY_FUNCTION__, text);
    }
}

bool ProfilerManager::GetResult(qor::string<char> const& name, ProfilerResult& result) const
{
    Key key(m_lock);
    auto it = m_results.find(name);
    if (it == m_results.end())
        return false;
    result = *it->second;
    return true;
}

void ProfilerManager::Simple(qor::string<char> const& name, double value, Log::Context const* context)
{
    Log::Context const& target = context ? *context : PerformanceLogContext();
    if (!target.IsEnabled(Log::Debug))
        return;
    qor::text_base<char> text(Log::TextCapacity, 0);
    text << name.c_str() << " @ Current: ";
    AppendFigure(text, value);
    LogFigure(target, context ? 43 : 47, __PRETTY_FUNCTION__, text);
}

} // namespace Os::Profiler
