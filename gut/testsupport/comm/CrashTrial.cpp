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

// Only catches a hung writer: its runs take a few seconds at most.
constexpr std::chrono::seconds writer_limit{120};
constexpr std::size_t failures_kept = 10;

constexpr char trial_event[] = "event trial ";

std::uint32_t LastStep(std::vector<ChildProgram::Line> const& lines, std::string const& word)
{
    std::string const prefix = trial_event + word + " ";
    std::uint32_t last = 0;
    for (ChildProgram::Line const& line : lines)
        if (line.text.rfind(prefix, 0) == 0)
            last = static_cast<std::uint32_t>(std::strtoul(line.text.c_str() + prefix.size(), nullptr, 10));
    return last;
}

bool Answered(std::string const& line)
{
    return line.rfind("ok trial", 0) == 0 || line.rfind("error trial", 0) == 0;
}

std::string LastLine(std::vector<ChildProgram::Line> const& lines)
{
    return lines.empty() ? std::string("(no output)") : lines.back().text;
}

} // namespace

std::uint64_t TrialRandom::Next()
{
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
    unsigned n = 0;
    for (auto const& [point, count] : kills)
        n += count;
    return n;
}

unsigned TrialFigures::Failures() const
{
    unsigned n = 0;
    for (auto const& [invariant, count] : violations)
        n += count;
    return n;
}

std::string TrialFigures::Text() const
{
    std::string text = std::to_string(cycles) + " cycles, " + std::to_string(Kills()) + " kills (";
    for (auto const& [point, count] : kills)
        text += point + " " + std::to_string(count) + ", ";
    if (!kills.empty())
        text.erase(text.size() - 2);
    text += "), " + std::to_string(cleanEnds) + " runs ended before their kill, " + std::to_string(leftFiles) +
            " left temporaries or a journal, " + std::to_string(tornRecords) + " a torn black-box record, " +
            std::to_string(Failures()) + " broken invariants";
    for (auto const& [invariant, count] : violations)
        text += ", " + invariant + " " + std::to_string(count);
    text += ", " + std::to_string(elapsed.count()) + " ms";
    for (std::string const& failure : failures)
        text += "\n  " + failure;
    return text;
}

TrialFigures RunCrashTrial(std::string const& directory, CrashTrialOptions const& options)
{
    auto const began = std::chrono::steady_clock::now();
    std::string const root = directory + "/store";
    std::string const temporary = directory + "/tmp";
    std::filesystem::create_directories(root);
    TrialRandom random(options.seed);
    TrialChecker checker;
    TrialFigures figures;
    TrialState start;
    for (TrialArray const& array : TrialArrays())
        start[array.id];
    for (unsigned cycle = 0; cycle < options.cycles; ++cycle) {
        std::uint32_t const run = cycle + 1;
        KillPlan const plan = options.plan(cycle, random.Next());
        // A killed writer leaves its application's sandbox behind.
        std::filesystem::remove_all(temporary);
        std::filesystem::create_directories(temporary);
        ChildProgram::Options child;
        // The driver's fixed system paths and its application's sandbox lie
        // in the temporary directory; the trial needs no LAN.
        child.arguments = {"--root", temporary, "--adapter", "lo"};
        child.environment = {{"TMPDIR", temporary}};
        if (!plan.point.empty())
            child.environment.emplace_back("GUT_CRASH_POINT", plan.point + ":" + std::to_string(plan.arrival));
        child.errorFile = directory + "/writer.log";

        std::vector<Violation> found;
        int status = -1;
        std::vector<ChildProgram::Line> lines;
        {
            ChildProgram writer(options.driver, child);
            if (!writer.StartError().empty()) {
                figures.failures.push_back("cycle " + std::to_string(cycle) + ": " + writer.StartError());
                ++figures.violations["writer"];
                break;
            }
            writer.Send("trial " + root + " " + std::to_string(options.seed) + " " + std::to_string(run) + " " +
                        std::to_string(options.commits) + " " + std::to_string(plan.paceMs));
            if (plan.point.empty()) {
                if (writer.AwaitLine([](std::string const& line) { return line == "event trial opened"; },
                                     writer_limit)) {
                    std::this_thread::sleep_for(plan.after);
                    writer.Kill();
                }
            } else {
                writer.AwaitLine(Answered, writer_limit);
            }
            // A driver whose command ended quits with its input.
            writer.CloseInput();
            status = writer.AwaitExit(writer_limit);
            lines = writer.Lines();
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++figures.kills[plan.point.empty() ? "random" : plan.point];
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !lines.empty() &&
                 lines.back().text.rfind("ok trial", 0) == 0)
            ++figures.cleanEnds;
        else
            found.push_back({"writer", "ended with status " + std::to_string(status) + ", " + LastLine(lines)});

        RunRecord record;
        record.run = run;
        record.start = start;
        record.commits = RunCommits(options.seed, run, start, options.commits);
        record.persisted = LastStep(lines, "persisted");
        StoreImage const killed = InspectStore(ServerPath(root), options.seed);
        figures.leftFiles += !killed.leftovers.empty();
        figures.tornRecords += std::any_of(killed.blackBox.begin(), killed.blackBox.end(),
                                           [](BlackBoxFile const& file) { return file.tail > 0; });
        StoreImage restarted;
        {
            qor::counted_ref<Comm::Server> const server = MakeTrialServer(root);
            if (!server->Open(Task::NullProgress))
                found.push_back({"opens", "the server does not open after the kill"});
            else if (server->Validate(Task::NullProgress) != Task::Progress::Success)
                found.push_back({"validates", "a datastore does not validate after the restart"});
            restarted = InspectStore(ServerPath(root), options.seed);
            server->Close(Task::NullProgress);
        }
        for (Violation const& violation : checker.Check(record, killed, restarted))
            found.push_back(violation);
        start = TrialChecker::StateOf(restarted);
        ++figures.cycles;

        std::map<std::string, bool> named;
        for (Violation const& violation : found) {
            if (!named[violation.invariant])
                ++figures.violations[violation.invariant];
            named[violation.invariant] = true;
            if (figures.failures.size() < failures_kept)
                figures.failures.push_back("cycle " + std::to_string(cycle) + " (" + plan.Text() +
                                           "): " + violation.invariant + ": " + violation.detail);
        }
    }
    figures.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    return figures;
}

} // namespace testsupport::trials
