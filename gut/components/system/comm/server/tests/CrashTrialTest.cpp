// Crash trials of the server: the writer, a node driver, makes a seeded
// stream of commits and is killed with SIGKILL at a crash point or at a
// random time;
// after every kill the server opens again on the same directory in this
// process, and what the kill left must keep every invariant of the store
// (testsupport/comm/TrialChecker.h). GUT_TRIAL_SCALE=<n> runs n times the
// cycles, for the figures of a longer run.

#include "testsupport/comm/CrashTrial.h"
#include "system/comm/object/comm_crash_point.h"
#include "testsupport/comm/TrialSandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace testsupport::trials {
namespace {

struct TrialCase {
    char const* name;
    // Empty for kills at random times.
    char const* point;
    unsigned cycles;
    // Arrivals drawn from 1 to this; kill times from 0 to this many ms.
    unsigned spread;
    // Each was a failing trial's before its mend, and is kept.
    std::uint64_t seed;
    // What some kill at the point must leave for the restart to clear.
    bool leavesFiles;
    bool tearsRecord;
};

void PrintTo(TrialCase const& trial, std::ostream* out)
{
    *out << trial.name;
}

class CrashTrialTest : public ::testing::TestWithParam<TrialCase> {
protected:
    TrialSandbox m_sandbox{L"crash-trial"};
};

TEST_P(CrashTrialTest, EveryKillLeavesAStoreThatKeepsItsInvariants)
{
    TrialCase const& trial = GetParam();
    if (trial.point[0] && !Comm::CrashPointsBuilt())
        GTEST_SKIP() << "this build has no crash points (GUT_CRASH_POINTS)";
    CrashTrialOptions options;
    options.driver = GUT_NODE_DRIVER;
    options.seed = trial.seed;
    options.cycles = trial.cycles * TrialScale();
    options.plan = [&trial](unsigned, std::uint64_t draw) {
        KillPlan plan;
        plan.point = trial.point;
        if (plan.point.empty())
            plan.after = std::chrono::milliseconds(draw % trial.spread);
        else
            plan.arrival = 1 + draw % trial.spread;
        // A third as fast as the writer can, the rest a few milliseconds apart.
        draw /= trial.spread;
        plan.paceMs = draw % 3 == 0 ? 0 : 1 + draw / 3 % 8;
        return plan;
    };
    TrialFigures const figures = RunCrashTrial(m_sandbox.Directory(), options);
    std::printf("crash trial %s: %s\n", trial.name, figures.Text().c_str());
    EXPECT_EQ(figures.Failures(), 0u) << figures.Text();
    EXPECT_EQ(figures.cycles, options.cycles);
    // Most cycles end in their kill: a run that outlasts it checks little.
    EXPECT_GE(figures.Kills() * 2, options.cycles) << figures.Text();
    if (trial.leavesFiles) {
        EXPECT_GT(figures.leftFiles, 0u) << figures.Text();
    }
    if (trial.tearsRecord) {
        EXPECT_GT(figures.tornRecords, 0u) << figures.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Points, CrashTrialTest,
                         ::testing::Values(TrialCase{"TemporaryWritten", "temporary-written", 40, 70, 11, true, false},
                                           TrialCase{"BeforeVersion", "before-version", 40, 8, 12, true, false},
                                           TrialCase{"BeforeUpdate", "before-update", 40, 14, 13, false, false},
                                           TrialCase{"InsideRecord", "inside-record", 40, 40, 14, false, true},
                                           TrialCase{"BeforeAnswer", "before-answer", 40, 40, 16, true, false},
                                           TrialCase{"RandomTimes", "", 70, 250, 15, false, false}),
                         [](::testing::TestParamInfo<TrialCase> const& info) { return std::string(info.param.name); });

} // namespace
} // namespace testsupport::trials
