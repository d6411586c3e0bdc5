#pragma once

// A crash trial: cycles of the writer, a run of the node driver's "trial"
// command each, killed with SIGKILL at a crash point or at a random time,
// each followed by a restart of the server in this process on the same
// directory and the checks of what the kill left and what the restart made
// of it.

#include "testsupport/comm/TrialChecker.h"
#include "testsupport/system/ChildProgram.h"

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

struct TrialFigures : ViolationTally {
    unsigned cycles = 0;
    // Writers that died of their kill, by point ("random" for a kill in time).
    NamedCounts kills;
    // Writers that made every commit before their kill came.
    unsigned cleanEnds = 0;
    // Kills that left temporaries or a journal, and a torn black-box record,
    // for the restart to clear.
    unsigned leftFiles = 0;
    unsigned tornRecords = 0;
    // The commits the writers were told were durable, each checked after its restart.
    unsigned long acknowledged = 0;
    // The violations per invariant, "opens" and "validates" for the
    // restart, "writer" for a writer that failed on its own; the failures
    // with their cycle and plan.
    std::chrono::milliseconds elapsed{0};

    unsigned Kills() const;
    std::string Text() const;
};

// Runs the trial in `directory`, which it owns: the server's root and the
// writer's temporary files and standard error.
TrialFigures RunCrashTrial(std::string const& directory, CrashTrialOptions const& options);

// The cycles of a trial on one store below `root`, written with `seed`:
// after each kill, what it left is read, the server opens on it again in
// this process and the checker's invariants are checked; each run starts
// on what the restart held.
class TrialCycles {
public:
    TrialCycles(std::string root, std::uint64_t seed);

    // The number of the next run, from 1, and the state it starts on.
    std::uint32_t Run() const { return m_figures.cycles + 1; }
    TrialState const& Start() const { return m_start; }
    // Checks the store once the run's writer ended, asked for `commits`
    // commits and told the last durable at step `persisted`; `found` holds
    // what the cycle broke before, `plan` says how it was killed.
    void Check(unsigned commits, std::uint32_t persisted, std::vector<Violation> found, std::string const& plan);
    // Every cycle's, its time counted from the first.
    TrialFigures& Figures();

private:
    std::string const m_root;
    std::uint64_t const m_seed;
    std::chrono::steady_clock::time_point const m_began;
    TrialChecker m_checker;
    TrialState m_start;
    TrialFigures m_figures;
};

// Only catches a hung writer: its runs take a few seconds at most.
inline constexpr std::chrono::seconds WriterLimit{120};

// The writer's process, the node driver: its fixed system paths and its
// application's sandbox lie in a temporary directory made anew in
// `directory`, its standard error goes to a file there; the trial needs no
// LAN.
ChildProgram::Options WriterOptions(std::string const& directory);
// The line that has the writer open the trial server on `root` and make the
// commits of one run of the stream.
std::string TrialCommand(std::string const& root, std::uint64_t seed, std::uint32_t run, unsigned commits,
                         unsigned paceMs);
// Whether a line of the writer is the answer to that command.
bool TrialAnswered(std::string const& line);
// The step of a writer's line "event trial <word> <step>"; 0 for another
// line.
std::uint32_t TrialStep(std::string const& line, std::string const& word);
// The step of the last such line of a writer's lines (each has its `text`).
template <typename Lines>
std::uint32_t LastStep(Lines const& lines, std::string const& word)
{
    std::uint32_t last = 0;
    for (auto const& line : lines)
        if (std::uint32_t const step = TrialStep(line.text, word))
            last = step;
    return last;
}

// Opens the trial server on what a crash left below `root` and checks the
// restart and the checker's invariants against the run: `killed` was read
// before the restart, which the result holds. What breaks is appended.
StoreImage CheckRestart(std::string const& root, std::uint64_t seed, RunRecord const& record, StoreImage const& killed,
                        TrialChecker& checker, std::vector<Violation>& found);

// GUT_TRIAL_SCALE: how many times its usual size a trial runs, 1 unless
// told, for the figures of a longer run by hand.
unsigned TrialScale();

// The draws of a seed, the same on every machine.
class TrialRandom {
public:
    explicit TrialRandom(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull | 1) {}
    std::uint64_t Next();

private:
    std::uint64_t m_state;
};

} // namespace testsupport::trials
