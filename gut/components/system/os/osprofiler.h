#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <map>

namespace Os::Profiler {

// One named figure, folded together period by period.
struct ProfilerResult {
    double period = 0;
    double current = 0;
    double high = 0;
    double average = 0;
    double total = 0;
    std::uint32_t count = 0;
    // Null for the "Performance" context.
    Log::Context const* context = nullptr;
    qor::string<char> name;
};

// "ProfilerSystem" under "Os", all severities.
Log::Context const& ProfilerSystemLogContext();
// "Performance" under "ProfilerSystem", all severities.
Log::Context const& PerformanceLogContext();

// A process-wide store of named performance figures.
class ProfilerManager {
public:
    static ProfilerManager& Instance();

    ProfilerManager() = default;
    ProfilerManager(ProfilerManager const&) = delete;
    ProfilerManager& operator=(ProfilerManager const&) = delete;
    virtual ~ProfilerManager();

    // Adds a measurement to the period in progress of the named figure,
    // creating the figure on first use, and counts it.
    void Add(qor::string<char> const& name, double value, Log::Context const* context = nullptr);
    // Closes the period in progress of every figure.
    void Update();
    // Zeroes every figure; averages then cover only the periods after this.
    void Reset();
    // One Debug line per figure, in name order.
    void Render();
    // A copy of the named figure; false when there is none.
    bool GetResult(qor::string<char> const& name, ProfilerResult& result) const;

    // Logs one figure without storing it.
    static void Simple(qor::string<char> const& name, double value, Log::Context const* context);

private:
    std::map<qor::string<char>, ProfilerResult*> m_results;
    std::uint32_t m_periods = 0;
    // Periods counted when Reset last ran.
    std::uint32_t m_periodsAtReset = 0;
    CriticalSection m_lock;
};

} // namespace Os::Profiler
