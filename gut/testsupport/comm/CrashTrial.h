#pragma once

// A crash trial: cycles of the writer, a run of the node driver's "trial"
// command each, killed with SIGKILL at a crash point or at a random time,
// each followed by a restart of the server in this process on the same
// directory and the checks of what the kill left and what the restart made
// of it.

#include "testsupport/comm/TrialChecker.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport::trials {

// How one cycle's writer ends: at the given arrival at the named crash
// point, or, without a point, killed that long after it opened.
struct KillPlan {
    std::string point;
    unsigned long arrival = 0;
    std::chrono::milliseconds after{0};
    // Between the writer's commits: 0 makes them as fast as it can, so
    // that passes of the commit thread take several.
    unsigned paceMs = 0;

    std::string Text() const;
};

struct CrashTrialOptions {
    // The node driver program.
    std::string driver;
    std::uint64_t seed = 1;
    unsigned cycles = 1;
    // Asked of each run; a run not killed by then ends on its own.
    unsigned commits = 40;
    // The plan of each cycle, from the cycle's number and a draw of the trial's seed.
    std::function<KillPlan(unsigned cycle, std::uint64_t draw)> plan;
};

struct TrialFigures {
    unsigned cycles = 0;
    // Writers that died of their kill, by point ("random" for a kill in time).
    std::map<std::string, unsigned> kills;
    // Writers that made every commit before their kill came.
    unsigned cleanEnds = 0;
    // Kills that left temporaries or a journal, and a torn black-box record,
    // for the restart to clear.
    unsigned leftFiles = 0;
    unsigned tornRecords = 0;
    // Per invariant, the cycles that broke it; "opens" and "validates" for
    // the restart, "writer" for a writer that failed on its own.
    std::map<std::string, unsigned> violations;
    // The first few, with their cycle and plan.
    std::vector<std::string> failures;
    std::chrono::milliseconds elapsed{0};

    unsigned Kills() const;
    unsigned Failures() const;
    std::string Text() const;
};

// Runs the trial in `directory`, which it owns: the server's root and the
// writer's temporary files and standard error.
TrialFigures RunCrashTrial(std::string const& directory, CrashTrialOptions const& options);

// The draws of a seed, the same on every machine.
class TrialRandom {
public:
    explicit TrialRandom(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull | 1) {}
    std::uint64_t Next();

private:
    std::uint64_t m_state;
};

} // namespace testsupport::trials
