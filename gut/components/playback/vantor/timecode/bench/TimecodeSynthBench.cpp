// The synthesiser on the real clock: an input at 25 frames a second on an
// ideal 40 ms grid learned, then cut, and the dropout bridged for ever;
// each synthesised frame's period against the ideal 40 ms (median, 99th
// percentile and worst) and the drift at the end against the grid the
// first one starts, in frames; how late after the deadline the dropout was
// seen; and its CPU. The reference, an absolute-deadline clock_nanosleep
// loop at the same 40 ms, runs on a thread of its own over the same time,
// so that both see the same load, and so does the whole-millisecond pacer
// of relative sleeps that synthesis used before. Two minutes by default;
// GUT_TIMECODE_BENCH_SECONDS sets another length (600 by hand).

#include "playback/vantor/timecode/timecode_frame_sink.h"
#include "playback/vantor/timecode/timecode_synth.h"

#include "hardware/hardware/timecode/interval_calc.h"
#include "system/os/oslogmanager.h"
#include "system/os/osthread.h"
#include "testsupport/system/ScopedLogMask.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t FrameNs = 40000000;

std::int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void SleepUntil(std::int64_t ns)
{
    timespec at{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// CPU seconds of the whole process.
double ProcessCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the calling thread.
double ThreadCpu()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The times the synthesised frames reach the cuelists' place.
class Times final : public pb::Timecode::FrameSink {
public:
    explicit Times(double seconds) { m_times.reserve(static_cast<std::size_t>(seconds * 30)); }
    void HandleTimecode(pb::Timecode::Id const&, pb::Timecode::Frame const& frame) const override
    {
        if (!frame.IsSynthesized())
            return;
        std::lock_guard<std::mutex> const lock(m_mutex);
        m_times.push_back(MonotonicNs());
    }
    std::vector<std::int64_t> Get() const
    {
        std::lock_guard<std::mutex> const lock(m_mutex);
        return m_times;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> const lock(m_mutex);
        m_times.clear();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<std::int64_t> m_times;
};

// The period error (ms) of that share of the periods: 1 the worst, 0.99 the
// 99th percentile, 0.5 the median.
double PeriodError(std::vector<std::int64_t> const& times, double share)
{
    std::vector<double> errors;
    for (std::size_t i = 1; i < times.size(); ++i)
        errors.push_back(std::fabs(static_cast<double>(times[i] - times[i - 1] - FrameNs)) / 1e6);
    if (errors.empty())
        return 0;
    std::sort(errors.begin(), errors.end());
    auto const at = static_cast<std::size_t>(share * static_cast<double>(errors.size() - 1));
    return errors[at];
}

double Seconds()
{
    char const* const text = std::getenv("GUT_TIMECODE_BENCH_SECONDS");
    double const seconds = text != nullptr ? std::atof(text) : 120.0;
    return seconds > 1 ? seconds : 120.0;
}

void SynthesisAgainstTheGrid(benchmark::State& state)
{
    pb::Timecode::SynthLogContext();
    testsupport::ScopedLogMask const quiet("PB.Timecode.Synth", Os::Log::None);
    double const seconds = Seconds();
    for (auto _ : state) {
        Times times(seconds);
        std::optional<pb::Timecode::Synth> synth;
        std::int64_t last = 0;
        int attempts = 0;
        // Two seconds of input on the grid, then none. An input frame that
        // the machine's load delays out of rhythm starts a synthesis before
        // the cut, from a short average, or keeps the synthesiser learning:
        // that input is given again.
        do {
            synth.reset();
            times.Clear();
            synth.emplace(
                pb::Timecode::Id(1, VirtualDevice::Id(VirtualDevice::Timecode, 0)),
                pb::Timecode::SynthEnvironment{&Os::MonotonicClock(), &pb::Timecode::ThreadSleeper(), nullptr, &times});
            Lumadex::TimecodeOptions options;
            options.type = Hardware::TimecodeTypeLtc;
            options.format = Hardware::TimecodeFormatEbu25;
            options.regenForever = true;
            synth->Configure(options);
            synth->Start();
            std::int64_t next = MonotonicNs();
            for (int i = 0; i < 50; ++i) {
                SleepUntil(next);
                last = MonotonicNs();
                synth->Input(Os::MonotonicClock().Stamp(),
                             Hardware::Timecode::Frame(Hardware::Timecode::Index(900000 + i), 25.0));
                next += FrameNs;
            }
            ++attempts;
        } while ((!times.Get().empty() || synth->GetState() != pb::Timecode::Synth::Watch) && attempts < 5);
        if (!times.Get().empty() || synth->GetState() != pb::Timecode::Synth::Watch) {
            state.SkipWithError("every input was broken by the load");
            return;
        }
        std::int64_t const start = MonotonicNs();
        std::int64_t const end = start + static_cast<std::int64_t>(seconds * 1e9);
        double const cpuBefore = ProcessCpu();

        // The reference: the same wake-ups on absolute deadlines, meanwhile.
        std::vector<std::int64_t> woke;
        woke.reserve(static_cast<std::size_t>(seconds * 30));
        double referenceCpu = 0;
        std::thread reference([&] {
            double const before = ThreadCpu();
            std::int64_t wake = MonotonicNs();
            while (wake + FrameNs < end) {
                wake += FrameNs;
                SleepUntil(wake);
                woke.push_back(MonotonicNs());
            }
            referenceCpu = ThreadCpu() - before;
        });
        // The whole-millisecond pacer the synthesiser used before, its
        // waits relative to each wake-up, also meanwhile: what the
        // absolute deadlines mend.
        std::vector<std::int64_t> paced;
        paced.reserve(static_cast<std::size_t>(seconds * 30));
        double pacedCpu = 0;
        std::thread pacer([&] {
            double const before = ThreadCpu();
            Hardware::Timecode::IntervalCalc calc(Hardware::Timecode::Interval(40.0));
            while (MonotonicNs() + FrameNs < end) {
                std::int32_t const wait = calc.GetMillisecs();
                if (wait > 0)
                    Os::Thread::Sleep(static_cast<unsigned int>(wait));
                paced.push_back(MonotonicNs());
            }
            pacedCpu = ThreadCpu() - before;
        });
        SleepUntil(end);
        reference.join();
        pacer.join();
        double const synthCpu = ProcessCpu() - cpuBefore - referenceCpu - pacedCpu;
        synth->Stop();
        std::vector<std::int64_t> const made = times.Get();

        if (made.size() < 2 || woke.size() < 2 || paced.size() < 2) {
            state.SkipWithError("no synthesis");
            return;
        }
        double const drift =
            static_cast<double>(made.back() - made.front() - FrameNs * static_cast<std::int64_t>(made.size() - 1)) /
            static_cast<double>(FrameNs);
        // The deadline: floor(40 + 4 + 0.5) ms after the last input frame.
        double const detection = static_cast<double>(made.front() - last - 44000000) / 1e6;
        state.counters["frames"] = static_cast<double>(made.size());
        state.counters["input_attempts"] = attempts;
        state.counters["p50_period_error_ms"] = PeriodError(made, 0.5);
        state.counters["p99_period_error_ms"] = PeriodError(made, 0.99);
        state.counters["worst_period_error_ms"] = PeriodError(made, 1.0);
        state.counters["reference_p50_period_error_ms"] = PeriodError(woke, 0.5);
        state.counters["reference_p99_period_error_ms"] = PeriodError(woke, 0.99);
        state.counters["reference_worst_period_error_ms"] = PeriodError(woke, 1.0);
        state.counters["ms_pacer_p50_period_error_ms"] = PeriodError(paced, 0.5);
        state.counters["ms_pacer_p99_period_error_ms"] = PeriodError(paced, 0.99);
        state.counters["ms_pacer_worst_period_error_ms"] = PeriodError(paced, 1.0);
        state.counters["drift_frames"] = drift;
        state.counters["detection_after_deadline_ms"] = detection;
        state.counters["synth_cpu_percent"] = 100.0 * synthCpu / seconds;
        state.counters["reference_cpu_percent"] = 100.0 * referenceCpu / seconds;
        state.counters["cpu_ratio"] = referenceCpu > 0 ? synthCpu / referenceCpu : 0;
    }
}

BENCHMARK(SynthesisAgainstTheGrid)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
