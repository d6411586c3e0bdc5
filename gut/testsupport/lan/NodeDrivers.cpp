#include "testsupport/lan/NodeDrivers.h"
#include "system/qorlib/thread_safety.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

namespace testsupport {

std::string DriverLine::Field(std::string const& key) const
{
    for (std::string const& word : Words())
        if (word.size() > key.size() && word.compare(0, key.size(), key) == 0 && word[key.size()] == '=')
            return word.substr(key.size() + 1);
    return {};
}

std::vector<std::string> DriverLine::Words() const
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    for (int skipped = 0; skipped < 2 && in >> word; ++skipped) {
    }
    while (in >> word)
        words.push_back(word);
    return words;
}

namespace {

DriverLine Taken(ChildProgram::Line const& line)
{
    return DriverLine{line.text, line.received};
}

} // namespace

NodeDrivers::NodeDrivers(LanTopology& topology, std::string program)
    : m_topology(topology), m_program(std::move(program))
{
    for (unsigned int i = 0; i < topology.Size(); ++i)
        m_drivers.push_back(std::make_unique<Driver>());
}

NodeDrivers::~NodeDrivers()
{
    // Every driver sees its input end at once and quits on its own; the ones
    // still there after a second are killed.
    for (auto& driver : m_drivers)
        if (driver->program)
            driver->program->CloseInput();
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto& driver : m_drivers)
        if (driver->program) {
            auto const left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            driver->program->AwaitExit(std::max(left, std::chrono::milliseconds(0)));
            driver->program.reset();
        }
}

int NodeDrivers::AwaitExit(unsigned int index, std::chrono::milliseconds limit)
{
    Driver& driver = *m_drivers.at(index);
    return driver.program ? driver.program->AwaitExit(limit) : -1;
}

std::string NodeDrivers::Launch(unsigned int index, Options const& options)
{
    Driver& driver = *m_drivers.at(index);
    if (Pid(index) > 0)
        return "node " + std::to_string(index) + " has a driver already";
    driver.program.reset();
    driver.nextAnswer = 0;

    ChildProgram::Options child;
    child.arguments = {"--root",    m_topology.Root(),
                       "--adapter", LanTopology::NodeInterface,
                       "--netnum",  std::to_string(options.netnum)};
    // A driver killed leaves its temporary directory to the topology's.
    child.environment = options.environment;
    child.environment.emplace_back("TMPDIR", m_topology.Root());
    // Spawned on the namespace's thread: it starts in the node's namespace,
    // and its death signal comes when that thread ends.
    m_topology.Node(index).Run([&] {
        driver.program = std::make_unique<ChildProgram>(m_program, child);
        return std::string();
    });
    if (std::string const error = driver.program->StartError(); !error.empty()) {
        driver.program.reset();
        return "cannot run " + error;
    }
    return {};
}

DriverLine NodeDrivers::Ask(unsigned int index, std::string const& command, std::chrono::milliseconds limit)
{
    Driver& driver = *m_drivers.at(index);
    std::string const name = command.substr(0, command.find(' '));
    auto failure = [&](std::string const& why) {
        return DriverLine{"error " + name + " node " + std::to_string(index) + ": " + why,
                          std::chrono::steady_clock::now()};
    };
    qor::checked_lock asking(driver.askLock);
    if (Pid(index) <= 0)
        return failure("no driver");
    if (!driver.program->Send(command))
        return failure(std::string("cannot send: ") + std::strerror(errno));
    std::optional<ChildProgram::Found> const answer = driver.program->AwaitLineFrom(
        driver.nextAnswer, [](ChildProgram::Line const& line) { return !Taken(line).IsEvent(); }, limit);
    if (!answer) {
        if (driver.program->OutputEnded())
            return failure("the driver ended");
        // A late answer would be taken for the next command's: the stuck driver goes.
        Kill(index);
        return failure("no answer within " + std::to_string(limit.count()) + " ms; killed");
    }
    driver.nextAnswer = answer->index + 1;
    return Taken(answer->line);
}

std::vector<DriverLine> NodeDrivers::Journal(unsigned int index) const
{
    Driver const& driver = *m_drivers.at(index);
    std::vector<DriverLine> journal;
    if (driver.program)
        for (ChildProgram::Line const& line : driver.program->Lines())
            if (DriverLine taken = Taken(line); taken.IsEvent())
                journal.push_back(std::move(taken));
    return journal;
}

DriverLine NodeDrivers::AwaitJournal(unsigned int index, std::function<bool(DriverLine const&)> const& condition,
                                     std::chrono::milliseconds limit, std::size_t from)
{
    Driver& driver = *m_drivers.at(index);
    if (!driver.program)
        return {};
    // The program keeps answers and journal lines in one list: `from` counts journal lines only.
    std::size_t events = 0;
    std::optional<ChildProgram::Found> const found = driver.program->AwaitLineFrom(
        0,
        [&](ChildProgram::Line const& line) {
            DriverLine const taken = Taken(line);
            return taken.IsEvent() && events++ >= from && condition(taken);
        },
        limit);
    return found ? Taken(found->line) : DriverLine{};
}

bool NodeDrivers::Signal(unsigned int index, int signal)
{
    Driver const& driver = *m_drivers.at(index);
    return driver.program && driver.program->Signal(signal);
}

void NodeDrivers::Kill(unsigned int index)
{
    // The program stays until the next launch: a journal may still be awaited on it.
    if (ChildProgram* const program = m_drivers.at(index)->program.get()) {
        program->Kill();
        program->AwaitExit(std::chrono::seconds(10));
    }
}

pid_t NodeDrivers::Pid(unsigned int index) const
{
    Driver const& driver = *m_drivers.at(index);
    return driver.program ? driver.program->Pid() : -1;
}

} // namespace testsupport
