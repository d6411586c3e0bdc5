// Power-loss trials of a backup on the test LAN: an active server, a backup
// whose file operations are recorded, and a client making a seeded stream of
// commits through the active one. Once the backup mirrors the stream it
// closes, and at chosen points of its log the images that a power loss of
// its disk could have left (testsupport/comm/PowerLossTrial.h) are opened by
// a backup beside the active server again: each must hold what the active
// server holds once its open is done, whether it trusted what it found or
// copied the arrays again; a backup that calls itself in sync while it
// misses a commit fails. GUT_TRIAL_SCALE=<n> runs n times the runs, for the
// figures of a longer run.

#include "testsupport/comm/CrashTrial.h"
#include "testsupport/comm/PowerLossTrial.h"
#include "testsupport/comm/StoreInspection.h"
#include "testsupport/comm/TrialSandbox.h"
#include "testsupport/comm/TrialServer.h"
#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/NodeDrivers.h"
#include "testsupport/system/FileOpRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport::trials::backup {
namespace {

using namespace std::chrono_literals;

constexpr unsigned int active_node = 0;
constexpr unsigned int backup_node = 1;
constexpr unsigned int client_node = 2;
constexpr char port[] = "6691";
constexpr char local_id[] = "7";
constexpr std::uint64_t seed = 31;
constexpr unsigned commits_per_run = 24;
constexpr unsigned pace_ms = 2;
// Each image starts a backup on the LAN: a few a run.
constexpr unsigned prefix_images = 3;
constexpr unsigned fault_images = 3;
// Only catches a backup that never catches up: it mirrors a run in well
// under a second.
constexpr auto mirror_limit = 60s;

struct BackupFigures : ViolationTally {
    unsigned runs = 0;
    std::size_t operations = 0;
    std::size_t fileSystemSyncs = 0;
    NamedCounts images;
    unsigned repeats = 0;

    std::string Text() const
    {
        return std::to_string(runs) + " runs, " + std::to_string(operations) + " operations of the backup with " +
               std::to_string(fileSystemSyncs) + " file-system syncs, " + std::to_string(Total(images)) +
               " images opened (" + Listed(images) + "), " + std::to_string(repeats) + " repeats, " +
               std::to_string(Failures()) + " broken invariants" + Counts() + FailureLines();
    }
};

// What the backup holds against the active server's arrays: each array's
// objects, and its version where both keep one.
std::vector<Violation> CompareWithActive(StoreImage const& active, StoreImage const& backup)
{
    std::vector<Violation> found;
    for (auto const& [id, array] : active.arrays) {
        auto const held = backup.arrays.find(id);
        ArrayImage const none;
        ArrayImage const& mine = held == backup.arrays.end() ? none : held->second;
        std::string const name = "array " + std::to_string(id);
        for (std::string const& problem : mine.problems)
            found.push_back({"torn object", name + ": " + problem});
        if (mine.objects == array.objects)
            continue;
        bool const sameVersion = mine.version && mine.version == array.version;
        found.push_back({sameVersion ? "in sync while missing a commit" : "backup out of step",
                         name + " holds " + std::to_string(mine.objects.size()) + " objects, the active server " +
                             std::to_string(array.objects.size()) + ", at version " +
                             std::to_string(mine.version.value_or(0)) + " of " +
                             std::to_string(array.version.value_or(0))});
    }
    return found;
}

bool Mirrors(StoreImage const& active, StoreImage const& backup)
{
    return CompareWithActive(active, backup).empty() && backup.leftovers.empty();
}

class BackupPowerLossTrialTest : public ::testing::Test {
protected:
    TrialSandbox m_sandbox{L"backup-power-loss-trial"};
};

TEST_F(BackupPowerLossTrialTest, ABackupOpenedOnWhatAPowerLossOfItsDiskLeftHoldsWhatTheActiveServerHolds)
{
    LanTopology topology(3);
    if (!topology.Error().empty())
        GTEST_SKIP() << topology.Error();
    NodeDrivers drivers(topology, GUT_NODE_DRIVER);
    std::string const activeRoot = topology.Root() + "/active";
    std::string const backupRoot = topology.Root() + "/backup";
    std::string const imageRoot = topology.Root() + "/image";
    std::string const log = topology.Root() + "/backup-operations.log";
    std::filesystem::create_directories(activeRoot);
    std::filesystem::create_directories(backupRoot);
    ASSERT_EQ(StartNode(drivers, active_node, port), "");
    DriverLine const served = drivers.Ask(active_node, std::string("trialserve ") + local_id + " " + activeRoot);
    ASSERT_TRUE(served.Ok()) << served.text;

    TrialRandom random(seed);
    BackupFigures figures;
    unsigned const runs = TrialScale();
    auto const activeImage = [&] { return InspectStore(ServerPath(activeRoot), seed); };
    // A backup on the directory beside the active server, its open done.
    auto const openBackup = [&](std::string const& root, NodeDrivers::Options const& options) {
        if (std::string const error = StartNode(drivers, backup_node, port, options); !error.empty())
            return error;
        DriverLine const opened = drivers.Ask(backup_node, std::string("trialbackup ") + local_id + " " + root);
        return opened.Ok() ? std::string() : opened.text;
    };
    auto const closeBackup = [&] {
        drivers.Ask(backup_node, "quit");
        return drivers.AwaitExit(backup_node, std::chrono::duration_cast<std::chrono::milliseconds>(mirror_limit));
    };
    // One run of the stream through the active server, from a client.
    auto const write = [&](std::uint32_t stream) {
        if (std::string const error = StartNode(drivers, client_node, port); !error.empty())
            return error;
        DriverLine const wrote = drivers.Ask(client_node,
                                             std::string("trialclient ") + local_id + " " + std::to_string(seed) + " " +
                                                 std::to_string(stream) + " " + std::to_string(commits_per_run) + " " +
                                                 std::to_string(pace_ms),
                                             WriterLimit);
        drivers.Ask(client_node, "quit");
        drivers.AwaitExit(client_node, 10s);
        return wrote.Ok() ? std::string() : wrote.text;
    };
    for (std::uint32_t run = 1; run <= runs; ++run) {
        std::string const where = "run " + std::to_string(run);
        // Commits the backup misses, which it copies at its open; then
        // commits it takes as updates.
        ASSERT_EQ(write(2 * run - 1), "") << where;
        FileTree const start = FileTree::Read(backupRoot);
        NodeDrivers::Options recorded;
        recorded.environment = FileOpRecordingEnvironment(backupRoot, log, ChildBuild::AsThisProgram);
        ASSERT_EQ(openBackup(backupRoot, recorded), "") << where;
        ASSERT_EQ(write(2 * run), "") << where;
        // The active server writes its object files after it answered a
        // commit: its files count once its pass journal is gone.
        StoreImage active = activeImage();
        auto const until = std::chrono::steady_clock::now() + mirror_limit;
        while ((!active.leftovers.empty() || !Mirrors(active, InspectStore(ServerPath(backupRoot), seed))) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            active = activeImage();
        }
        ASSERT_EQ(active.leftovers, std::vector<std::string>{}) << where;
        ASSERT_EQ(Text(CompareWithActive(active, InspectStore(ServerPath(backupRoot), seed))), "") << where;
        ASSERT_EQ(closeBackup(), 0) << where;

        std::vector<FileOp> ops;
        std::string error;
        ASSERT_TRUE(ReadFileOpLog(log, ops, error)) << where << ": " << error;
        figures.operations += ops.size();
        figures.fileSystemSyncs += static_cast<std::size_t>(
            std::count_if(ops.begin(), ops.end(), [](FileOp const& op) { return op.kind == FileOp::SyncFileSystem; }));
        std::size_t worst = 0;
        std::vector<PowerLossCut> const cuts =
            ChoosePowerLossCuts(start, ops, prefix_images, fault_images, random, worst, error);
        ASSERT_EQ(error, "") << where;
        std::set<std::uint64_t> checked;
        std::size_t next = 0;
        bool const replayed = ReplayFileOps(
            start, ops,
            [&](std::size_t at, CrashReplay const& replay, std::uint32_t) {
                for (; next < cuts.size() && cuts[next].at == at; ++next) {
                    PowerLossCut const& cut = cuts[next];
                    FileTree const image = PowerLossImage(replay, cut);
                    if (!checked.insert(image.Digest()).second) {
                        ++figures.repeats;
                        continue;
                    }
                    ++figures.images[cut.Kind()];
                    image.Write(imageRoot);
                    std::string const cutWhere = where + ", " + cut.Kind() + " image (draw " +
                                                 std::to_string(cut.draw) + ") before operation " +
                                                 std::to_string(cut.at) + " of " + std::to_string(ops.size());
                    if (std::string const failed = openBackup(imageRoot, {}); !failed.empty()) {
                        figures.Add({{"opens", failed}}, cutWhere);
                        drivers.Kill(backup_node);
                        continue;
                    }
                    if (closeBackup() != 0)
                        figures.Add({{"closes", "the backup did not close"}}, cutWhere);
                    figures.Add(CompareWithActive(active, InspectStore(ServerPath(imageRoot), seed)), cutWhere);
                }
                if (at == ops.size() && replay.Current() != FileTree::Read(backupRoot))
                    figures.Add({{"recorder", "the log ends in other files than the backup left: " +
                                                  replay.Current().Difference(FileTree::Read(backupRoot))}},
                                where);
            },
            error);
        if (!replayed)
            figures.Add({{"recorder", error}}, where);
        ++figures.runs;
    }
    std::printf("backup power-loss trial: %s\n", figures.Text().c_str());
    EXPECT_EQ(figures.Failures(), 0u) << figures.Text();
    EXPECT_EQ(figures.runs, runs);
    EXPECT_GT(Total(figures.images), 0u) << figures.Text();
}

} // namespace
} // namespace testsupport::trials::backup
