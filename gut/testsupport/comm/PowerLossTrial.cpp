/*
 * Runs a writer process with its file operations logged, then replays the log to build and check
 * the images a power loss could have left. RunPowerLossTrial makes a PowerLossRun for each run,
 * and what passes between runs is the store on disk, the figures and one seeded random generator.
 * A run reads the starting files, lets the writer work, and replays its log twice: FindWorstCuts
 * looks for distinct images to choose from, then AtOperation builds and checks the chosen ones.
 * The cuts are sorted by position between the two, so that the second replay meets them in one
 * forward pass.
 */
#include "testsupport/comm/PowerLossTrial.h"

#include "testsupport/comm/CrashTrial.h"
#include "testsupport/comm/StoreInspection.h"
#include "testsupport/comm/TrialServer.h"
#include "testsupport/system/CrashReplay.h"
#include "testsupport/system/FileOpRecording.h"

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace testsupport::trials {

namespace {

// Lost leaves the switch for the last return, which also names a value outside the enumerators.
// PowerLossCut::Kind asks only for the other three.
char const* FateName(CrashReplay::Fate fate)
{
    switch (fate) {
    case CrashReplay::Fate::Lost:
        break;
    case CrashReplay::Fate::Torn:
        return "torn";
    case CrashReplay::Fate::Zeros:
        return "zeros";
    case CrashReplay::Fate::Dropped:
        return "dropped";
    }
    return "lost";
}

// An image as the checks see it: the same files with the same commits told
// persisted check the same.
using ImageKey = std::pair<std::uint64_t, std::uint32_t>;

// FindWorstCuts cuts right after such an operation, AddFaultCuts right before one.
bool IsSync(FileOp const& op)
{
    return op.kind == FileOp::Sync || op.kind == FileOp::SyncFileSystem;
}

// One output operation may carry several lines, so the highest step counts: notices of steps 4 and
// 5 in one write give 5. Callers read 0 as no notice.
std::uint32_t Notice(FileOp const& op)
{
    std::uint32_t step = 0;
    std::istringstream lines(op.bytes);
    for (std::string line; std::getline(lines, line);)
        step = std::max(step, TrialStep(line, "persisted"));
    return step;
}

// Where the worst images of a log differ, one cut each.
struct WorstCuts {
    // Those right after a notice first: the sharpest test of a notice is
    // everything after it lost.
    std::vector<PowerLossCut> cuts;
    // The length of the leading part of `cuts` that follows notices; ChooseCuts does not shuffle
    // that part.
    std::size_t afterNotices = 0;
    // The images, counted also where the replay stopped.
    std::size_t distinct = 0;
};

// Visits the whole log once and keeps the first cut of each distinct image. If the replay stops
// early, the cuts not at a notice are left out and `afterNotices` stays 0, but `distinct` still
// holds what was seen.
WorstCuts FindWorstCuts(FileTree const& start, std::vector<FileOp> const& ops, std::string& error)
{
    WorstCuts worst;
    std::vector<PowerLossCut> others;
    std::set<ImageKey> seen;
    bool const replayed = ReplayFileOps(
        start, ops,
        [&](std::size_t at, CrashReplay const& replay, std::uint32_t persisted) {
            // At `at`, the operations before it are applied, so the last one done is at - 1.
            bool const notice = at > 0 && ops[at - 1].kind == FileOp::Output && Notice(ops[at - 1]) > 0;
            // Goes on only after a sync, after a notice or at the end of the log. The start is
            // passed over unless the log is empty, where it is the end as well.
            if (at != ops.size() && !notice && (at == 0 || !IsSync(ops[at - 1])))
                return;
            // The step is part of the key because the same files face a stricter check once a
            // later commit was told persisted.
            if (seen.insert({replay.Image(&CrashReplay::KeepNone).Digest(), persisted}).second)
                (notice ? worst.cuts : others).push_back({at});
        },
        error);
    worst.distinct = seen.size();
    if (!replayed)
        return worst;
    // Must be taken before the others are appended, as it marks where they begin.
    worst.afterNotices = worst.cuts.size();
    worst.cuts.insert(worst.cuts.end(), others.begin(), others.end());
    return worst;
}

// A third of the images at random cuts, the rest the worst ones, those after
// notices first and a seeded draw of the others; when there are fewer worst
// ones, random cuts make up the count.
std::vector<PowerLossCut> ChooseCuts(WorstCuts worst, std::size_t operations, unsigned images, TrialRandom& random)
{
    std::vector<PowerLossCut>& cuts = worst.cuts;
    // Integer division favours the worst images: 100 images give a quota of 67 and leave 33 for
    // random cuts.
    std::size_t const quota = images - images / 3;
    if (cuts.size() > quota) {
        // A partial shuffle: each open slot swaps with a random one at or after it. With a quota
        // of 67 and 20 cuts after notices, slots 20 to 66 are drawn from the rest. With 80 after
        // notices nothing is drawn and the first 67 stay. The divisor cannot be 0, since there are
        // more cuts than the quota.
        for (std::size_t i = std::min(quota, worst.afterNotices); i < quota; ++i)
            std::swap(cuts[i], cuts[i + random.Next() % (cuts.size() - i)]);
        cuts.resize(quota);
    }
    // The + 1 lets a cut fall after the last operation too. The braces fix the order of the two
    // draws, so a seed gives the same cuts again. Equal images may arise here; AtOperation counts
    // them as repeats.
    while (cuts.size() < images)
        cuts.push_back({random.Next() % (operations + 1), true, random.Next()});
    // `cuts` is a reference, so without the move the vector would be copied.
    return std::move(cuts);
}

// Cuts whose first write not kept of each file is torn, zeroed or dropped,
// taken right before syncs, where the most writes wait, any first changes
// kept: the syncs of the whole file system first, which let a batch of files
// wait, then a draw of the others.
void AddFaultCuts(std::vector<FileOp> const& ops, unsigned count, TrialRandom& random, std::vector<PowerLossCut>& cuts)
{
    std::vector<std::size_t> syncs;
    // A subset of `syncs`, so the later draw can hit one of these again with another fate or draw.
    std::vector<std::size_t> fileSystemSyncs;
    for (std::size_t at = 0; at < ops.size(); ++at) {
        if (IsSync(ops[at]))
            syncs.push_back(at);
        if (ops[at].kind == FileOp::SyncFileSystem)
            fileSystemSyncs.push_back(at);
    }
    // Without a sync there is no place for these cuts, and the draw below would divide by zero.
    if (syncs.empty())
        return;
    constexpr CrashReplay::Fate fates[] = {CrashReplay::Fate::Torn, CrashReplay::Fate::Zeros,
                                           CrashReplay::Fate::Dropped};
    // The fates take turns by the cut's number. With two syncs of the whole file system and a
    // count of 5, cuts 0 and 1 go there as torn and zeros, and cuts 2 to 4 go to drawn syncs as
    // dropped, torn and zeros.
    for (unsigned cut = 0; cut < count; ++cut) {
        std::size_t const at =
            cut < fileSystemSyncs.size() ? fileSystemSyncs[cut] : syncs[random.Next() % syncs.size()];
        cuts.push_back({at, true, random.Next(), fates[cut % std::size(fates)]});
    }
}

std::size_t Syncs(std::vector<FileOp> const& ops)
{
    return static_cast<std::size_t>(std::count_if(ops.begin(), ops.end(), &IsSync));
}

// One run of the writer on what the runs before left, and the checks of its
// log's images.
class PowerLossRun {
public:
    PowerLossRun(std::string const& directory, PowerLossOptions const& options, std::uint32_t run,
                 PowerLossFigures& figures);

    // False when the trial cannot go on.
    bool Run(TrialRandom& random);

private:
    bool Write();
    void AtOperation(std::size_t at, CrashReplay const& replay, std::uint32_t persisted);
    void Check(FileTree const& image, PowerLossCut const& cut, std::uint32_t persisted);
    std::string Where(PowerLossCut const& cut, std::uint32_t persisted) const;

    std::string const m_root;
    std::string const m_log;
    // Written anew for each image checked, and kept apart from the root so that the writer's files
    // stay as it left them.
    std::string const m_images;
    std::string const m_directory;
    // Options and figures are held by reference and must outlive the run.
    PowerLossOptions const& m_options;
    PowerLossFigures& m_figures;
    // The store before the writer starts; each image's checker begins from it.
    StoreImage m_before;
    RunRecord m_record;
    // The last step that the writer's own lines told persisted.
    std::uint32_t m_told = 0;
    // The length of the log, by which AtOperation knows the last visit.
    std::size_t m_operations = 0;
    std::vector<PowerLossCut> m_cuts;
    // The next cut to take. It only moves forward, which is why the cuts must be sorted by
    // position.
    std::size_t m_next = 0;
    std::set<ImageKey> m_checked;
    std::vector<Violation> m_found;
};

PowerLossRun::PowerLossRun(std::string const& directory, PowerLossOptions const& options, std::uint32_t run,
                           PowerLossFigures& figures)
    : m_root(directory + "/store"), m_log(directory + "/operations.log"), m_images(directory + "/image"),
      m_directory(directory), m_options(options), m_figures(figures)
{
    m_record.run = run;
}

// A writer that fails or a log that does not read ends the run before it is counted; a replay that
// fails is counted and still ends the trial.
bool PowerLossRun::Run(TrialRandom& random)
{
    std::string const where = "run " + std::to_string(m_record.run);
    std::filesystem::create_directories(m_root);
    // Must be read before the writer starts, since the replay applies the log on top of these
    // files.
    FileTree const start = FileTree::Read(m_root);
    m_before = InspectStore(ServerPath(m_root), m_options.seed);
    m_record.start = TrialChecker::StateOf(m_before);
    // Worked out from the same seed, run number and count that Write sends to the writer.
    m_record.commits = RunCommits(m_options.seed, m_record.run, m_record.start, m_options.commits);
    if (!Write())
        return false;
    std::vector<FileOp> ops;
    std::string error;
    if (!ReadFileOpLog(m_log, ops, error)) {
        m_figures.Add({{"recorder", error}}, where);
        return false;
    }
    m_operations = ops.size();
    m_figures.operations += ops.size();
    m_figures.syncs += Syncs(ops);
    std::size_t worstImages = 0;
    m_cuts = ChoosePowerLossCuts(start, ops, m_options.images, m_options.faultImages, random, worstImages, error);
    m_figures.worstImages += worstImages;
    // An error from choosing the cuts means the log already failed to replay, so it is not
    // replayed again.
    bool const replayed = error.empty() && ReplayFileOps(
                                               start, ops,
                                               [this](std::size_t at, CrashReplay const& replay,
                                                      std::uint32_t persisted) { AtOperation(at, replay, persisted); },
                                               error);
    if (!replayed)
        m_found.push_back({"recorder", error});
    // Also holds mismatches found at the end of the log. Those count as violations but do not stop
    // the trial, as the replay itself succeeded.
    m_figures.Add(m_found, where);
    ++m_figures.runs;
    return replayed;
}

// Succeeds only if the writer exits with 0 and its last line begins with "ok trial". Otherwise the
// violation is added here and the run has no images checked.
bool PowerLossRun::Write()
{
    ChildProgram::Options child = WriterOptions(m_directory);
    for (auto const& entry : FileOpRecordingEnvironment(m_root, m_log, ChildBuild::AsThisProgram))
        child.environment.push_back(entry);
    std::string const where = "run " + std::to_string(m_record.run);
    ChildProgram writer(m_options.driver, child);
    if (!writer.StartError().empty()) {
        m_figures.Add({{"writer", writer.StartError()}}, where);
        return false;
    }
    writer.Send(TrialCommand(m_root, m_options.seed, m_record.run, m_options.commits, m_options.paceMs));
    writer.AwaitLine(TrialAnswered, WriterLimit);
    writer.CloseInput();
    int const status = writer.AwaitExit(WriterLimit);
    // Taken after the exit, when the writer can add no more; AtOperation compares the highest step
    // found here with the log's own.
    std::vector<ChildProgram::Line> const lines = writer.Lines();
    for (ChildProgram::Line const& line : lines)
        m_told = std::max(m_told, TrialStep(line.text, "persisted"));
    // WEXITSTATUS has a meaning only after WIFEXITED, and back() needs a line to exist.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !lines.empty() && lines.back().text.rfind("ok trial", 0) == 0)
        return true;
    m_figures.Add({{"writer", "ended with status " + std::to_string(status) + ", " +
                                  (lines.empty() ? std::string("(no output)") : lines.back().text)}},
                  where);
    return false;
}

void PowerLossRun::AtOperation(std::size_t at, CrashReplay const& replay, std::uint32_t persisted)
{
    // Several cuts may share one position, so this takes them all before the replay moves on.
    for (; m_next < m_cuts.size() && m_cuts[m_next].at == at; ++m_next) {
        PowerLossCut const& cut = m_cuts[m_next];
        FileTree const image = PowerLossImage(replay, cut);
        if (m_checked.insert({image.Digest(), persisted}).second)
            Check(image, cut, persisted);
        else
            ++m_figures.repeats;
    }
    if (at < m_operations)
        return;
    // With nothing lost, the log ends in what the writer left.
    FileTree const disk = FileTree::Read(m_root);
    // Checks the recorder itself: operations missing from the log would make the images wrong
    // without any other sign.
    if (FileTree const whole = replay.Current(); whole != disk)
        m_found.push_back({"recorder", "the log ends in other files than the writer left: " + whole.Difference(disk)});
    if (persisted != m_told)
        m_found.push_back({"recorder", "the log tells commit " + std::to_string(persisted) + " persisted, the writer " +
                                           std::to_string(m_told)});
}

void PowerLossRun::Check(FileTree const& image, PowerLossCut const& cut, std::uint32_t persisted)
{
    ++m_figures.images[cut.Kind()];
    image.Write(m_images);
    // Inspected before the restart, so that `lost` shows the store as the power loss left it.
    StoreImage const lost = InspectStore(ServerPath(m_images), m_options.seed);
    // Each image is a world of its own: only the start holds for them all.
    TrialChecker checker;
    checker.StartFrom(m_before);
    // These fates harm a write beyond merely losing the latest ones, so the checker is told to
    // expect it.
    if (cut.fate != CrashReplay::Fate::Lost)
        checker.TakeHarmedWrites();
    // A copy, because the persisted step differs from cut to cut while the run, start and commits
    // are shared.
    RunRecord record = m_record;
    record.persisted = persisted;
    std::vector<Violation> found;
    CheckRestart(m_images, m_options.seed, record, lost, checker, found);
    m_figures.Add(found, Where(cut, persisted));
}

// The draw is named because, with the position and fate, it is enough to make the image again from
// the same log.
std::string PowerLossRun::Where(PowerLossCut const& cut, std::uint32_t persisted) const
{
    return "run " + std::to_string(m_record.run) + ", " +
           (cut.random ? cut.Kind() + " image (draw " + std::to_string(cut.draw) + ")" : std::string("worst image")) +
           " before operation " + std::to_string(cut.at) + " of " + std::to_string(m_operations) + ", commit " +
           std::to_string(persisted) + " told persisted";
}

} // namespace

// Makes one visit more than there are operations: a log of 3 is visited at 0, 1, 2 and 3. A notice
// counts from the visit after its output, and the step never falls back.
bool ReplayFileOps(FileTree const& start, std::vector<FileOp> const& ops, PowerLossVisit const& visit,
                   std::string& error)
{
    CrashReplay replay(start);
    std::uint32_t persisted = 0;
    for (std::size_t at = 0;; ++at) {
        visit(at, replay, persisted);
        if (at == ops.size())
            return true;
        if (!replay.Apply(ops[at])) {
            error = "operation " + std::to_string(at) + ": " + replay.Error();
            return false;
        }
        if (ops[at].kind == FileOp::Output)
            persisted = std::max(persisted, Notice(ops[at]));
    }
}

std::string PowerLossCut::Kind() const
{
    // The fate goes first, as cuts with harmed writes are marked random too.
    if (fate != CrashReplay::Fate::Lost)
        return FateName(fate);
    return random ? "random" : "worst";
}

std::vector<PowerLossCut> ChoosePowerLossCuts(FileTree const& start, std::vector<FileOp> const& ops, unsigned images,
                                              unsigned faultImages, TrialRandom& random, std::size_t& worstImages,
                                              std::string& error)
{
    WorstCuts worst = FindWorstCuts(start, ops, error);
    worstImages = worst.distinct;
    std::vector<PowerLossCut> cuts = ChooseCuts(std::move(worst), ops.size(), images, random);
    // Draws after ChooseCuts, so the number of fault images does not change the other cuts of this
    // log.
    AddFaultCuts(ops, faultImages, random, cuts);
    // Stable, so at one position the worst cut stays ahead of random and harmed ones; if their
    // images are equal, the later ones become the repeats.
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](PowerLossCut const& a, PowerLossCut const& b) { return a.at < b.at; });
    return cuts;
}

FileTree PowerLossImage(CrashReplay const& replay, PowerLossCut const& cut)
{
    if (!cut.random)
        return replay.Image(&CrashReplay::KeepNone);
    // Seeded from the cut alone, so the same replay and cut give the same image whatever was drawn
    // in between.
    TrialRandom keep(cut.draw);
    // The + 1 makes keeping all of them possible: a count of 3 gives 0 to 3.
    return replay.Image([&keep](std::size_t count) { return keep.Next() % (count + 1); },
                        {cut.fate, [&keep](std::size_t) { return keep.Next() % 2 == 0; }});
}

unsigned PowerLossFigures::Images() const
{
    return Total(images);
}

std::string PowerLossFigures::Text() const
{
    return std::to_string(runs) + " runs, " + std::to_string(operations) + " operations with " + std::to_string(syncs) +
           " syncs, " + std::to_string(worstImages) + " distinct worst images, " + std::to_string(Images()) +
           " images checked (" + Listed(images) + "), " + std::to_string(repeats) + " repeats, " +
           std::to_string(Failures()) + " broken invariants" + Counts() + ", " + std::to_string(elapsed.count()) +
           " ms" + FailureLines();
}

PowerLossFigures RunPowerLossTrial(std::string const& directory, PowerLossOptions const& options)
{
    auto const began = std::chrono::steady_clock::now();
    PowerLossFigures figures;
    TrialRandom random(options.seed);
    // The generator carries on from run to run, so a run's cuts also depend on the draws before
    // it. After a failed run the figures gathered so far are returned.
    for (std::uint32_t run = 1; run <= options.runs; ++run)
        if (!PowerLossRun(directory, options, run, figures).Run(random))
            break;
    figures.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    return figures;
}

} // namespace testsupport::trials
