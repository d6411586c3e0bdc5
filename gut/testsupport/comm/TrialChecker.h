#pragma once

// The invariants of a crash trial, checked on what a killed writer left and
// on what the restarted server made of it.

#include "testsupport/comm/StoreInspection.h"
#include "testsupport/comm/TrialStream.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport::trials {

// One run of the writer as the test saw it.
struct RunRecord {
    std::uint32_t run = 0;
    // The state its server opened on.
    TrialState start;
    // The commits it was asked for; it made some of them.
    std::vector<TrialCommit> commits;
    // The last step it reported persisted.
    std::uint32_t persisted = 0;
};

struct Violation {
    // A name per invariant, for the figures: "torn object", "not a prefix",
    // "persisted commit lost", "commit across arrays torn", "leftover file",
    // "version went back", "black box".
    std::string invariant;
    std::string detail;
};

class TrialChecker {
public:
    // The image the store began on: no later one may hold a lower version.
    void StartFrom(StoreImage const& image);
    // The images to check may hold writes that a disk tore, zeroed or
    // dropped, which a kill never leaves: bytes that frame no black-box
    // record may lie anywhere in what the crash left, and the restart may
    // add records of the store files it found damaged.
    void TakeHarmedWrites() { m_harmed = true; }
    // `killed` was read right after the kill, `restarted` once the server
    // opened on it again.
    std::vector<Violation> Check(RunRecord const& run, StoreImage const& killed, StoreImage const& restarted);
    // The state the next run starts on: the objects of the restarted image.
    static TrialState StateOf(StoreImage const& image);

private:
    void CheckArrays(RunRecord const& run, StoreImage const& restarted, std::vector<Violation>& found) const;
    void CheckVersions(StoreImage const& image, char const* when, std::vector<Violation>& found);
    void CheckBlackBox(StoreImage const& killed, StoreImage const& restarted, std::vector<Violation>& found) const;

    // The highest version each directory datastore has shown.
    std::map<std::uint32_t, std::uint32_t> m_versions;
    bool m_harmed = false;
};

std::string Text(std::vector<Violation> const& violations);

// Counts by name, as the figures of a trial keep them.
using NamedCounts = std::map<std::string, unsigned>;
unsigned Total(NamedCounts const& counts);
// "<name> <count>" for each, joined by ", ".
std::string Listed(NamedCounts const& counts);

// The invariants that a trial's cycles broke, each counted once a cycle,
// and the first few violations.
struct ViolationTally {
    NamedCounts violations;
    std::vector<std::string> failures;

    // Counts what one cycle found; `where` names the cycle in the failures.
    void Add(std::vector<Violation> const& found, std::string const& where);
    unsigned Failures() const;
    // ", <invariant> <count>" for each.
    std::string Counts() const;
    // A line for each failure kept.
    std::string FailureLines() const;
};

} // namespace testsupport::trials
