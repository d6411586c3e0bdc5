#pragma once

// A power-loss trial: runs of the writer with its file operations recorded
// (testsupport/system/FileOpRecording.h), each on what the run before left,
// and on each run's log the images that a power loss at chosen points could
// have left on the device (testsupport/system/CrashReplay.h). The trial
// server opens again on each image, which must keep every invariant that a
// crash trial checks after a kill, where a commit counts as persisted once
// its notice stands in the log: after the operations that made it durable.

#include "testsupport/comm/CrashTrial.h"
#include "testsupport/comm/TrialChecker.h"
#include "testsupport/system/CrashReplay.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport::trials {

struct PowerLossOptions {
    // The node driver program.
    std::string driver;
    std::uint64_t seed = 1;
    unsigned runs = 1;
    // Each run's commits, this far apart.
    unsigned commits = 30;
    unsigned paceMs = 0;
    // Images checked of each run's log, at most.
    unsigned images = 100;
    // Further images of each run's log beyond the prefix of its writes: one
    // write of each file torn at its sectors, zeroed or dropped while later
    // ones stand, in turn.
    unsigned faultImages = 0;
};

struct PowerLossFigures : ViolationTally {
    unsigned runs = 0;
    std::size_t operations = 0;
    std::size_t syncs = 0;
    // The distinct images that losing everything not synced leaves at the
    // logs' syncs and notices.
    std::size_t worstImages = 0;
    // The images checked, by how they were cut: "worst" (everything not
    // synced lost, at a sync or a notice), "random" (any first changes
    // kept, at any point), and "torn", "zeros" and "dropped" (as random,
    // before a sync, with each file's next write so harmed).
    NamedCounts images;
    // Cuts whose image was one checked already.
    unsigned repeats = 0;
    // The violations per invariant, as in a crash trial, with "writer" for
    // a run that failed and "recorder" for a log that the replay cannot
    // follow or that does not end in what the writer left on the disk.
    std::chrono::milliseconds elapsed{0};

    unsigned Images() const;
    std::string Text() const;
};

// A point of a log at which a power loss is tried, and how its image is cut.
struct PowerLossCut {
    // Before the operation of that index.
    std::size_t at = 0;
    // Any first changes kept, drawn from `draw`; else none.
    bool random = false;
    std::uint64_t draw = 0;
    // What became of each file's first write not kept.
    CrashReplay::Fate fate = CrashReplay::Fate::Lost;

    // How the figures count its image: "worst", "random", "torn", "zeros",
    // "dropped".
    std::string Kind() const;
};

// Called before each operation of a log and once after the last, with the
// replay of the operations before and the highest step that their notices
// told persisted.
using PowerLossVisit = std::function<void(std::size_t at, CrashReplay const& replay, std::uint32_t persisted)>;
// Replays the log on the files it began on; false with the reason at an
// operation the replay cannot follow.
bool ReplayFileOps(FileTree const& start, std::vector<FileOp> const& ops, PowerLossVisit const& visit,
                   std::string& error);

// The cuts of a log, in its order: `images` of the prefix model (two thirds
// the worst images, after notices first, the rest at random) and
// `faultImages` with harmed writes; `worstImages` takes the number of
// distinct worst images. `error` tells of a log the replay cannot follow.
std::vector<PowerLossCut> ChoosePowerLossCuts(FileTree const& start, std::vector<FileOp> const& ops, unsigned images,
                                              unsigned faultImages, TrialRandom& random, std::size_t& worstImages,
                                              std::string& error);
// What a power loss at the cut leaves, from the replay up to it.
FileTree PowerLossImage(CrashReplay const& replay, PowerLossCut const& cut);

// Runs the trial in `directory`, which it owns: the writer's store and its
// log, its temporary files and standard error, and the images.
PowerLossFigures RunPowerLossTrial(std::string const& directory, PowerLossOptions const& options);

} // namespace testsupport::trials
