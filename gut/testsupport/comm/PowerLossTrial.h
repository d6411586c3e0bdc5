#pragma once

// A power-loss trial: runs of the writer with its file operations recorded
// (testsupport/system/FileOpRecording.h), each on what the run before left,
// and on each run's log the images that a power loss at chosen points could
// have left on the device (testsupport/system/CrashReplay.h). The trial
// server opens again on each image, which must keep every invariant that a
// crash trial checks after a kill, where a commit counts as persisted once
// its notice stands in the log: after the operations that made it durable.

#include "testsupport/comm/TrialChecker.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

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

// Runs the trial in `directory`, which it owns: the writer's store and its
// log, its temporary files and standard error, and the images.
PowerLossFigures RunPowerLossTrial(std::string const& directory, PowerLossOptions const& options);

} // namespace testsupport::trials
