/*
 * Runs a writer process against a store again and again, lets it be killed, reopens the store in
 * this process and collects which invariants broke. Each cycle draws a plan from the seed, starts
 * the writer, sorts its end into killed, clean or failed, and hands the last step it reported as
 * persisted to the store check. The state found after one restart is the start of the next run, so
 * cycles depend on each other and must run in order.
 */
#include "testsupport/comm/CrashTrial.h"

#include "task/progress/NullProgress.h"
#include "testsupport/comm/StoreInspection.h"
#include "testsupport/comm/TrialServer.h"
#include "testsupport/system/ChildProgram.h"

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace testsupport::trials {

namespace {

constexpr char trial_event[] = "event trial ";

std::string LastLine(std::vector<ChildProgram::Line> const& lines)
{
    return lines.empty() ? std::string("(no output)") : lines.back().text;
}

} // namespace

// Empties the temporary directory on each call, so no earlier writer may still be using it. The
// log lies beside that directory, not in it, and so outlives the emptying.
ChildProgram::Options WriterOptions(std::string const& directory)
{
    std::string const temporary = directory + "/tmp";
    // A killed writer leaves its application's sandbox behind.
    std::filesystem::remove_all(temporary);
    std::filesystem::create_directories(temporary);
    ChildProgram::Options child;
    child.arguments = {"--root", temporary, "--adapter", "lo"};
    child.environment = {{"TMPDIR", temporary}};
    child.errorFile = directory + "/writer.log";
    return child;
}

// For seed 1, run 3, 40 commits and no pause, a root of /t/store gives "trial /t/store 1 3 40 0".
std::string TrialCommand(std::string const& root, std::uint64_t seed, std::uint32_t run, unsigned commits,
                         unsigned paceMs)
{
    return "trial " + root + " " + std::to_string(seed) + " " + std::to_string(run) + " " + std::to_string(commits) +
           " " + std::to_string(paceMs);
}

// Accepts success and failure alike, so that a wait ends on either; RunCrashTrial tells them apart
// afterwards.
bool TrialAnswered(std::string const& line)
{
    return line.rfind("ok trial", 0) == 0 || line.rfind("error trial", 0) == 0;
}

std::uint32_t TrialStep(std::string const& line, std::string const& word)
{
    std::string const prefix = trial_event + word + " ";
    // With position 0, rfind matches at the start of the line only. For the word "persisted",
    // "event trial persisted 17" yields 17.
    if (line.rfind(prefix, 0) != 0)
        return 0;
    return static_cast<std::uint32_t>(std::strtoul(line.c_str() + prefix.size(), nullptr, 10));
}

StoreImage CheckRestart(std::string const& root, std::uint64_t seed, RunRecord const& record, StoreImage const& killed,
                        TrialChecker& checker, std::vector<Violation>& found)
{
    StoreImage restarted;
    {
        // The scope drops this reference to the server before the checker runs.
        qor::counted_ref<Comm::Server> const server = MakeTrialServer(root);
        if (!server->Open(Task::NullProgress))
            found.push_back({"opens", "the server does not open after the crash"});
        else if (server->Validate(Task::NullProgress) != Task::Progress::Success)
            found.push_back({"validates", "a datastore does not validate after the restart"});
        // Read even when opening or validating failed, and before Close, so that the image shows
        // what the restart made and not what closing adds.
        restarted = InspectStore(ServerPath(root), seed);
        server->Close(Task::NullProgress);
    }
    for (Violation const& violation : checker.Check(record, killed, restarted))
        found.push_back(violation);
    return restarted;
}

unsigned TrialScale()
{
    char const* const text = std::getenv("GUT_TRIAL_SCALE");
    unsigned long const scale = text ? std::strtoul(text, nullptr, 10) : 1;
    // Unset, zero and text that is no number all end up as 1.
    return scale ? static_cast<unsigned>(scale) : 1;
}

std::uint64_t TrialRandom::Next()
{
    // A zero state would stay zero for good; the constructor sets the lowest bit, and these steps
    // never turn a nonzero state into zero. The final shift leaves draws below 2^53.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return (m_state * 0x2545F4914F6CDD1Dull) >> 11;
}

std::string KillPlan::Text() const
{
    std::string const pace = ", commits " + std::to_string(paceMs) + " ms apart";
    if (point.empty())
        return "killed " + std::to_string(after.count()) + " ms after opening" + pace;
    return "killed at arrival " + std::to_string(arrival) + " at " + point + pace;
}

unsigned TrialFigures::Kills() const
{
    return Total(kills);
}

std::string TrialFigures::Text() const
{
    return std::to_string(cycles) + " cycles, " + std::to_string(Kills()) + " kills (" + Listed(kills) + "), " +
           std::to_string(cleanEnds) + " runs ended before their kill, " + std::to_string(acknowledged) +
           " acknowledged commits checked, " + std::to_string(leftFiles) + " left temporaries or a journal, " +
           std::to_string(tornRecords) + " a torn black-box record, " + std::to_string(Failures()) +
           " broken invariants" + Counts() + ", " + std::to_string(elapsed.count()) + " ms" + FailureLines();
}

TrialCycles::TrialCycles(std::string root, std::uint64_t seed)
    : m_root(std::move(root)), m_seed(seed), m_began(std::chrono::steady_clock::now())
{
    std::filesystem::create_directories(m_root);
    // Indexing alone creates the entry, so the first run starts with every array present.
    for (TrialArray const& array : TrialArrays())
        m_start[array.id];
}

void TrialCycles::Check(unsigned commits, std::uint32_t persisted, std::vector<Violation> found,
                        std::string const& plan)
{
    RunRecord record;
    record.run = Run();
    record.start = m_start;
    record.commits = RunCommits(m_seed, record.run, m_start, commits);
    record.persisted = persisted;
    // Must be read before CheckRestart, because opening the server may change what the kill left.
    StoreImage const killed = InspectStore(ServerPath(m_root), m_seed);
    m_figures.leftFiles += !killed.leftovers.empty();
    m_figures.tornRecords += std::any_of(killed.blackBox.begin(), killed.blackBox.end(),
                                         [](BlackBoxFile const& file) { return file.tail > 0; });
    StoreImage const restarted = CheckRestart(m_root, m_seed, record, killed, m_checker, found);
    // Replaced only after the record took the old state, since the run is judged by the state it
    // began on.
    m_start = TrialChecker::StateOf(restarted);
    m_figures.acknowledged += persisted;
    m_figures.Add(found, "cycle " + std::to_string(m_figures.cycles) + " (" + plan + ")");
    // Counted last: Run() derives from it, so the first cycle is labelled 0 while its run is 1.
    ++m_figures.cycles;
}

TrialFigures& TrialCycles::Figures()
{
    // Refreshed at each call, so a reference kept from earlier shows a new time only after another
    // call.
    m_figures.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_began);
    return m_figures;
}

TrialFigures RunCrashTrial(std::string const& directory, CrashTrialOptions const& options)
{
    std::string const root = directory + "/store";
    TrialRandom random(options.seed);
    TrialCycles cycles(root, options.seed);
    for (unsigned cycle = 0; cycle < options.cycles; ++cycle) {
        std::uint32_t const run = cycles.Run();
        // One draw per cycle, whether or not the plan uses it, keeps later cycles' draws
        // unchanged.
        KillPlan const plan = options.plan(cycle, random.Next());
        ChildProgram::Options child = WriterOptions(directory);
        if (!plan.point.empty())
            child.environment.emplace_back("GUT_CRASH_POINT", plan.point + ":" + std::to_string(plan.arrival));

        std::vector<Violation> found;
        int status = -1;
        std::vector<ChildProgram::Line> lines;
        {
            ChildProgram writer(options.driver, child);
            if (!writer.StartError().empty()) {
                cycles.Figures().Add({{"writer", writer.StartError()}}, "cycle " + std::to_string(cycle));
                break;
            }
            writer.Send(TrialCommand(root, options.seed, run, options.commits, plan.paceMs));
            if (plan.point.empty()) {
                // The delay counts from the opened store, not from the process start. If that line
                // never comes, no kill is sent and the writer's own end decides.
                if (writer.AwaitLine([](std::string const& line) { return line == "event trial opened"; },
                                     WriterLimit)) {
                    std::this_thread::sleep_for(plan.after);
                    writer.Kill();
                }
            } else {
                // Nothing is killed from here: the crash point set in the environment ends the
                // writer, or it answers first.
                writer.AwaitLine(TrialAnswered, WriterLimit);
            }
            // A driver whose command ended quits with its input.
            writer.CloseInput();
            status = writer.AwaitExit(WriterLimit);
            lines = writer.Lines();
        }
        TrialFigures& figures = cycles.Figures();
        // A clean end needs both exit code 0 and a last line of success; an "error trial" answer
        // with exit code 0 is therefore a violation of "writer".
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++figures.kills[plan.point.empty() ? "random" : plan.point];
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !lines.empty() &&
                 lines.back().text.rfind("ok trial", 0) == 0)
            ++figures.cleanEnds;
        else
            found.push_back({"writer", "ended with status " + std::to_string(status) + ", " + LastLine(lines)});
        // Without any persisted line the step is 0, and the cycle adds nothing to the acknowledged
        // commits.
        cycles.Check(options.commits, LastStep(lines, "persisted"), std::move(found), plan.Text());
    }
    return cycles.Figures();
}

} // namespace testsupport::trials
