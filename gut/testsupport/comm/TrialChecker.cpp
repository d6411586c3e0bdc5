/*
 * Judges one kill and restart of the store and returns the broken invariants as a list of
 * violations. Check replays the run's commits from its start state to see whether the restarted
 * arrays are a possible outcome, then compares array versions and black-box records between the
 * killed and the restarted image. The highest version seen per array stays in the checker from one
 * cycle to the next, so the images have to be passed in the order they arose, with StartFrom ahead
 * of the first Check. ViolationTally adds up the results of many cycles.
 */
#include "testsupport/comm/TrialChecker.h"

#include <QString>

#include <algorithm>
#include <functional>

namespace testsupport::trials {

namespace {

// A torn record is cut from one commit event, far shorter than this.
constexpr std::int64_t largest_torn_record = 512;
constexpr std::size_t failures_kept = 10;

std::string Name(TrialArray const& array)
{
    return QString::fromWCharArray(array.name).toStdString();
}

// Gives an empty array for an id the state has no entry for, so a missing entry and an empty one
// compare equal. The empty value is static because a reference to it is returned.
ArrayState const& Of(TrialState const& state, std::uint32_t array)
{
    static ArrayState const none;
    auto const found = state.find(array);
    return found == state.end() ? none : found->second;
}

// The last commit up to `step` that changes the array; 0 for none.
std::uint32_t LastTouch(std::vector<TrialCommit> const& commits, std::uint32_t array, std::uint32_t step)
{
    // Relies on commits ascending by step, as the last hit wins. If commits 1 and 3 touch the
    // array and 2 does not, step 2 gives 1.
    std::uint32_t last = 0;
    for (TrialCommit const& commit : commits)
        if (commit.step <= step && commit.Touches(array))
            last = commit.step;
    return last;
}

} // namespace

std::vector<Violation> TrialChecker::Check(RunRecord const& run, StoreImage const& killed, StoreImage const& restarted)
{
    std::vector<Violation> found;
    CheckArrays(run, restarted, found);
    for (std::string const& leftover : restarted.leftovers)
        found.push_back({"leftover file", leftover + " after the restart"});
    // The killed image goes first: its versions raise the marks that the restarted image is then
    // held to, so a restart that lowers a version is noticed.
    CheckVersions(killed, "after the kill", found);
    CheckVersions(restarted, "after the restart", found);
    CheckBlackBox(killed, restarted, found);
    return found;
}

void TrialChecker::StartFrom(StoreImage const& image)
{
    // The list is thrown away; the call is made for the marks it leaves in m_versions.
    std::vector<Violation> none;
    CheckVersions(image, "at the start", none);
}

void TrialChecker::CheckArrays(RunRecord const& run, StoreImage const& restarted, std::vector<Violation>& found) const
{
    // Position in this list is the index into prefixes, choice and kept below, so all of them
    // follow its order.
    std::vector<TrialArray> const& arrays = TrialArrays();
    // Per array, the numbers of commits after which the array held what the disk holds.
    std::vector<std::vector<std::uint32_t>> prefixes;
    for (TrialArray const& array : arrays) {
        auto const image = restarted.arrays.find(array.id);
        ArrayImage const none;
        ArrayImage const& disk = image == restarted.arrays.end() ? none : image->second;
        for (std::string const& problem : disk.problems)
            found.push_back({"torn object", Name(array) + ": " + problem});
        // Each array gets its own replay from the start state, and after the loop `state` is the
        // end of the whole run, which the message below prints.
        TrialState state = run.start;
        std::vector<std::uint32_t>& matches = prefixes.emplace_back();
        // Step 0 stands for the start state, before any commit of the run.
        if (Of(state, array.id) == disk.objects)
            matches.push_back(0);
        for (TrialCommit const& commit : run.commits) {
            Apply(state, run.run, commit);
            // Commits that leave the array alone are skipped, so the steps are ascending and each
            // names a real change. One disk state can match twice: if the array starts empty,
            // commit 2 adds a key and commit 4 removes it, an empty disk matches 0 and 4.
            if (commit.Touches(array.id) && Of(state, array.id) == disk.objects)
                matches.push_back(commit.step);
        }
        if (matches.empty())
            found.push_back({"not a prefix", Name(array) + " holds " + Text(disk.objects) + ", run " +
                                                 std::to_string(run.run) + " began on " +
                                                 Text(Of(run.start, array.id)) + " and went to " +
                                                 Text(Of(state, array.id))});
    }
    // With no match for some array there is no combination to try, and the back() calls further
    // down need non-empty lists.
    if (std::any_of(prefixes.begin(), prefixes.end(), [](auto const& m) { return m.empty(); }))
        return;

    // A match stands for every later commit up to the next change of its array.
    auto const applied = [](std::uint32_t match, std::uint32_t step) { return step <= match; };
    // With 7 persisted and an array changed by commits 3, 6 and 9, the array needs a match of at
    // least 6: 3 fails, 6 and 9 pass.
    auto const keepsPersisted = [&](std::vector<std::uint32_t> const& choice) {
        for (std::size_t a = 0; a < arrays.size(); ++a)
            if (choice[a] < LastTouch(run.commits, arrays[a].id, run.persisted))
                return false;
        return true;
    };
    // The first commit across arrays that the choice has in some of them only.
    auto const tornCommit = [&](std::vector<std::uint32_t> const& choice) -> TrialCommit const* {
        for (TrialCommit const& commit : run.commits) {
            if (!commit.SpansArrays())
                continue;
            // Counts the touched arrays on each side of the commit. If commit 5 changes arrays 1
            // and 3, and the choice is 6 for array 1 and 4 for array 3, both counts are 1 and the
            // commit is torn.
            int in = 0;
            int out = 0;
            for (std::size_t a = 0; a < arrays.size(); ++a)
                if (commit.Touches(arrays[a].id))
                    (applied(choice[a], commit.step) ? in : out)++;
            if (in && out)
                return &commit;
        }
        return nullptr;
    };
    std::vector<std::uint32_t> choice(arrays.size());
    bool persistedKept = false;
    std::vector<std::uint32_t> kept;
    // Tries each combination of one match per array, depth first, and stops at the first that
    // keeps the persisted commits and tears none. Trying them all matters because an array with
    // several matches may look torn under one and whole under another. It is a std::function so
    // that the lambda can call itself.
    std::function<bool(std::size_t)> search = [&](std::size_t a) {
        if (a == arrays.size()) {
            if (!keepsPersisted(choice))
                return false;
            // The first combination that keeps the persisted commits is saved for the report, as
            // `choice` is overwritten while the search goes on.
            if (!persistedKept)
                kept = choice;
            persistedKept = true;
            return tornCommit(choice) == nullptr;
        }
        for (std::uint32_t const match : prefixes[a]) {
            choice[a] = match;
            if (search(a + 1))
                return true;
        }
        return false;
    };
    if (search(0))
        return;
    // The persisted rule is tested per array, so the highest match of every array would have
    // passed together if each were high enough. Hence at least one array is reported here.
    if (!persistedKept) {
        for (std::size_t a = 0; a < arrays.size(); ++a) {
            std::uint32_t const needed = LastTouch(run.commits, arrays[a].id, run.persisted);
            if (prefixes[a].back() < needed)
                found.push_back({"persisted commit lost", Name(arrays[a]) + " holds run " + std::to_string(run.run) +
                                                              " up to commit " + std::to_string(prefixes[a].back()) +
                                                              ", commit " + std::to_string(needed) +
                                                              " was reported persisted"});
        }
        return;
    }
    // Cannot be null: the search failed, so each combination that kept the persisted commits, this
    // one included, had a torn commit.
    TrialCommit const& torn = *tornCommit(kept);
    // Each touched array adds a phrase that ends in a comma, and the last comma is cut off after
    // the loop.
    std::string where;
    for (std::size_t a = 0; a < arrays.size(); ++a)
        if (torn.Touches(arrays[a].id))
            where += " " + Name(arrays[a]) + (applied(kept[a], torn.step) ? " has it," : " lacks it,");
    where.pop_back();
    found.push_back({"commit across arrays torn",
                     "commit " + std::to_string(torn.step) + " of run " + std::to_string(run.run) + ":" + where});
}

void TrialChecker::CheckVersions(StoreImage const& image, char const* when, std::vector<Violation>& found)
{
    for (TrialArray const& array : TrialArrays()) {
        auto const disk = image.arrays.find(array.id);
        // Arrays kept in a single file, and those for which the image has no version, take no part
        // and leave their marks unchanged.
        if (array.store == Store::File || disk == image.arrays.end() || !disk->second.version)
            continue;
        std::uint32_t const version = *disk->second.version;
        // emplace inserts only if the array has no mark yet, so the first version seen becomes the
        // mark and has nothing to be compared with.
        auto const [highest, first] = m_versions.emplace(array.id, version);
        if (first)
            continue;
        if (version < highest->second)
            found.push_back({"version went back", Name(array) + " at version " + std::to_string(version) + " " + when +
                                                      ", it was at " + std::to_string(highest->second)});
        // The mark never drops. After 7, a 5 is reported and the mark stays 7, so a later 6 is
        // reported as well.
        highest->second = std::max(highest->second, version);
    }
}

void TrialChecker::CheckBlackBox(StoreImage const& killed, StoreImage const& restarted,
                                 std::vector<Violation>& found) const
{
    int torn = 0;
    // With harmed writes the loop runs over an empty list, since unframed bytes may then lie
    // anywhere in the killed image.
    for (BlackBoxFile const& file : m_harmed ? std::vector<BlackBoxFile>() : killed.blackBox) {
        // The tail is part of the unframed bytes and is judged separately: 90 unframed with a tail
        // of 40 leaves 50 bytes in the middle of the file, which is a violation.
        if (file.unframed > file.tail)
            found.push_back({"black box", file.name + " has " + std::to_string(file.unframed - file.tail) +
                                              " bytes that frame no record before its last record"});
        if (file.tail == 0)
            continue;
        // A short tail is what a kill in the middle of a record leaves, so it is only counted
        // here; tails in two or more files are a violation.
        ++torn;
        // More than one record's worth after the last one read hides records.
        if (file.tail >= largest_torn_record)
            found.push_back({"black box", file.name + " has " + std::to_string(file.tail) +
                                              " bytes after its last readable record"});
    }
    if (torn > 1)
        found.push_back({"black box", std::to_string(torn) + " files end in a torn record"});
    for (BlackBoxFile const& file : restarted.blackBox)
        if (file.unframed != 0)
            found.push_back({"black box", file.name + " still holds bytes that frame no record after the restart"});
    // A restart on harmed writes tells of the files it found damaged.
    unsigned const told =
        m_harmed ? restarted.BlackBoxDamage() - std::min(restarted.BlackBoxDamage(), killed.BlackBoxDamage()) : 0;
    // The restart must keep the record count, apart from new damage records when writes were
    // harmed. With damage going from 2 to 5, told is 3, so 40 records must have become 43. The min
    // keeps told at 0 if the damage count fell.
    if (restarted.BlackBoxRecords() - told != killed.BlackBoxRecords())
        found.push_back({"black box", "the restart took the records from " + std::to_string(killed.BlackBoxRecords()) +
                                          " to " + std::to_string(restarted.BlackBoxRecords()) + ", " +
                                          std::to_string(told) + " of them of damage it found"});
}

// Takes the objects as the disk shows them, whether or not Check found fault with them.
TrialState TrialChecker::StateOf(StoreImage const& image)
{
    TrialState state;
    for (auto const& [id, array] : image.arrays)
        state[id] = array.objects;
    return state;
}

unsigned Total(NamedCounts const& counts)
{
    unsigned n = 0;
    for (auto const& [name, count] : counts)
        n += count;
    return n;
}

std::string Listed(NamedCounts const& counts)
{
    std::string text;
    for (auto const& [name, count] : counts)
        text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
    return text;
}

void ViolationTally::Add(std::vector<Violation> const& found, std::string const& where)
{
    // Lives for one call, so an invariant counts once per cycle however often it was broken. Two
    // "torn object" and one "black box" add one to each count but offer three failure lines.
    std::map<std::string, bool> named;
    for (Violation const& violation : found) {
        if (!named[violation.invariant])
            ++violations[violation.invariant];
        named[violation.invariant] = true;
        // The limit holds for the whole tally, so the earliest failures are the ones kept.
        if (failures.size() < failures_kept)
            failures.push_back(where + ": " + violation.invariant + ": " + violation.detail);
    }
}

// Sums over invariants, so a cycle that broke two of them counts as two.
unsigned ViolationTally::Failures() const
{
    return Total(violations);
}

// Starts with a comma so that it can follow other figures, and is empty when nothing was broken.
std::string ViolationTally::Counts() const
{
    return violations.empty() ? std::string() : ", " + Listed(violations);
}

std::string ViolationTally::FailureLines() const
{
    std::string text;
    for (std::string const& failure : failures)
        text += "\n  " + failure;
    return text;
}

std::string Text(std::vector<Violation> const& violations)
{
    std::string text;
    for (Violation const& violation : violations)
        text += violation.invariant + ": " + violation.detail + "\n";
    return text;
}

} // namespace testsupport::trials
