// The main of every benchmark program. Benchmarks come in pairs whose names
// differ only in one component, "gut" for the project's code and "reference"
// for what it is measured against (raw system calls, a library, hand-written
// code), both timed in the same run. After the usual table it prints, for
// every pair, the ratio reference time / our time: above 1 means faster than
// the reference. A third name, "paired", times both alternately in one run
// (PairedTiming.h); its ratio of totals is listed for every repetition.

#include "testsupport/system/OwnTemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char const* ours = "gut";
constexpr char const* reference = "reference";
constexpr char const* paired = "paired";

double Seconds(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return 1e-9;
    case benchmark::kMicrosecond:
        return 1e-6;
    case benchmark::kMillisecond:
        return 1e-3;
    case benchmark::kSecond:
        return 1.0;
    }
    return 1.0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t const n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& run : runs) {
            if (run.error_occurred)
                continue;
            // With --benchmark_report_aggregates_only only the aggregates arrive.
            bool const median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            std::string key;
            std::string role;
            Split(median ? run.run_name.str() : run.benchmark_name(), key, role);
            if (role.empty())
                continue;
            if (role == paired) {
                auto const ratio = run.counters.find("ratio");
                if (!median && ratio != run.counters.end())
                    m_paired[key].push_back(ratio->second.value);
                continue;
            }
            bool const real = !run.run_name.time_type.empty();
            double const t = (real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) * Seconds(run.time_unit);
            Pair& pair = m_pairs[key];
            (role == ours ? (median ? pair.oursMedian : pair.ours) : (median ? pair.referenceMedian : pair.reference))
                .push_back(t);
            if (std::find(m_order.begin(), m_order.end(), key) == m_order.end())
                m_order.push_back(key);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool header = false;
        for (std::string const& key : m_order) {
            Pair const& pair = m_pairs[key];
            std::vector<double> const& o = pair.ours.empty() ? pair.oursMedian : pair.ours;
            std::vector<double> const& r = pair.reference.empty() ? pair.referenceMedian : pair.reference;
            if (o.empty() || r.empty())
                continue;
            if (!header) {
                std::printf("\nratio = reference time / our time (median of repetitions)\n");
                header = true;
            }
            double const ourTime = Median(o);
            double const referenceTime = Median(r);
            std::printf("%-60s %10.3g s %10.3g s  ratio %.3g\n", key.c_str(), ourTime, referenceTime,
                        referenceTime / ourTime);
        }
        if (!m_paired.empty())
            std::printf("\npaired ratio = reference total / our total, alternated in one run, each repetition\n");
        for (auto const& [key, ratios] : m_paired) {
            std::printf("%-60s", key.c_str());
            for (double const ratio : ratios)
                std::printf(" %.3g", ratio);
            std::printf("  lowest %.3g\n", *std::min_element(ratios.begin(), ratios.end()));
        }
        std::fflush(stdout);
    }

private:
    struct Pair {
        std::vector<double> ours;
        std::vector<double> reference;
        std::vector<double> oursMedian;
        std::vector<double> referenceMedian;
    };

    // Takes the role component out of a name such as "Udp/gut/512/real_time".
    static void Split(std::string const& name, std::string& key, std::string& role)
    {
        std::size_t start = 0;
        while (start <= name.size()) {
            std::size_t end = name.find('/', start);
            if (end == std::string::npos)
                end = name.size();
            std::string const part = name.substr(start, end - start);
            if (role.empty() && (part == ours || part == reference || part == paired))
                role = part;
            else
                key += (key.empty() ? "" : "/") + part;
            start = end + 1;
        }
    }

    std::map<std::string, Pair> m_pairs;
    std::map<std::string, std::vector<double>> m_paired;
    std::vector<std::string> m_order;
};

} // namespace

int main(int argc, char** argv)
{
    // Rigs kept to the exit keep their temporary folders too: these lie in
    // the process's own, which goes at the exit.
    char const* const temporary = std::getenv("TMPDIR");
    testsupport::UseOwnTemporaryFolder(temporary && *temporary ? temporary : "/tmp", "gut_bench");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
