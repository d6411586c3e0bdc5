// Power-loss trials of the server: the writer, a node driver, makes a seeded
// stream of commits with its file operations recorded; at chosen points of
// each run's log, the images that a power loss there could have left
// (everything not synced lost, any first changes kept, or beyond them a
// write torn at its sectors, zeroed or dropped) are opened by the
// server in this process, and each must keep every invariant of the store
// (testsupport/comm/TrialChecker.h), a commit counting as persisted once
// the log holds its notice. GUT_TRIAL_SCALE=<n> runs n times the runs, for
// the figures of a longer run.

#include "testsupport/comm/PowerLossTrial.h"
#include "testsupport/comm/CrashTrial.h"
#include "testsupport/comm/TrialSandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace testsupport::trials {
namespace {

struct PowerLossCase {
    char const* name;
    unsigned runs;
    unsigned commits;
    unsigned paceMs;
    unsigned images;
    unsigned faultImages;
    std::uint64_t seed;
};

void PrintTo(PowerLossCase const& trial, std::ostream* out)
{
    *out << trial.name;
}

class PowerLossTrialTest : public ::testing::TestWithParam<PowerLossCase> {
protected:
    TrialSandbox m_sandbox{L"power-loss-trial"};
};

TEST_P(PowerLossTrialTest, EveryImageAPowerLossCouldLeaveKeepsTheInvariants)
{
    PowerLossCase const& trial = GetParam();
    PowerLossOptions options;
    options.driver = GUT_NODE_DRIVER;
    options.seed = trial.seed;
    options.runs = trial.runs * TrialScale();
    options.commits = trial.commits;
    options.paceMs = trial.paceMs;
    options.images = trial.images;
    options.faultImages = trial.faultImages;
    PowerLossFigures const figures = RunPowerLossTrial(m_sandbox.Directory(), options);
    std::printf("power-loss trial %s: %s\n", trial.name, figures.Text().c_str());
    EXPECT_EQ(figures.Failures(), 0u) << figures.Text();
    EXPECT_EQ(figures.runs, options.runs);
    // The log shows the writer's files reaching the device at all.
    EXPECT_GT(figures.syncs, 0u);
    EXPECT_GT(figures.worstImages, options.runs) << figures.Text();
}

// The first run starts on an empty store, the next ones on what it left.
// Each found the arrays lost with the server's directory before its mend,
// and is kept.
INSTANTIATE_TEST_SUITE_P(Runs, PowerLossTrialTest,
                         ::testing::Values(PowerLossCase{"CommitsApart", 2, 16, 4, 75, 15, 21},
                                           PowerLossCase{"CommitsAsFastAsTheyCome", 2, 40, 0, 75, 15, 22}),
                         [](::testing::TestParamInfo<PowerLossCase> const& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace testsupport::trials
