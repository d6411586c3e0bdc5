#pragma once

#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/system/ChildProgram.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testsupport {

// One line of a node driver: an answer to a command ("ok <command> ..." or
// "error <command> ..."), or a line it wrote of its own accord ("event ...").
// Fields after the first two words are "key=value" pairs.
struct DriverLine {
    std::string text;
    // When the reader took it, on the steady clock.
    std::chrono::steady_clock::time_point received;

    bool Ok() const { return text.rfind("ok ", 0) == 0; }
    bool IsEvent() const { return text.rfind("event ", 0) == 0; }
    // The value of "key=value", or empty when the line has no such field.
    std::string Field(std::string const& key) const;
    // The words after the first two.
    std::vector<std::string> Words() const;
};

// Runs the test-only node driver program, one process per node of a
// topology, in the node's namespace. Each driver takes one command line on
// its standard input and answers one line on its standard output; its lines
// are kept apart: answers for Ask, the others in the node's journal.
//
// A driver is started on the thread of its node's namespace and asks for
// its parent's death signal (SIGKILL), which comes when that thread ends, so
// no driver outlives the topology; its input closes with this object, which
// first asks every driver to quit and kills the ones that do not within a
// second. Destroy the drivers before their topology.
class NodeDrivers {
public:
    // Only catches a hung driver: a start on a loaded machine (a sanitizer
    // build beside a parallel build) has taken more than 5 s.
    static constexpr std::chrono::milliseconds AnswerLimit{30000};

    NodeDrivers(LanTopology& topology, std::string program);
    ~NodeDrivers();
    NodeDrivers(NodeDrivers const&) = delete;
    NodeDrivers& operator=(NodeDrivers const&) = delete;

    struct Options {
        // Added to the process's environment.
        std::vector<std::pair<std::string, std::string>> environment;
        // The node index of the node's guid.
        unsigned int netnum = 1;
    };

    // Starts the node's driver with its adapter settings read under the
    // topology's root, and its temporary files there too. Empty on success,
    // else why not. A node may be launched again once its last driver ended.
    std::string Launch(unsigned int index, Options const& options);
    std::string Launch(unsigned int index) { return Launch(index, Options{}); }

    // Sends one command and waits for its answer; a driver that does not
    // answer in time, or has gone, gives an "error" line saying so.
    DriverLine Ask(unsigned int index, std::string const& command, std::chrono::milliseconds limit = AnswerLimit);

    // The lines the driver wrote of its own accord so far.
    std::vector<DriverLine> Journal(unsigned int index) const;
    // Waits until a journal line from the `from`th on meets the condition;
    // that line, or an empty one when time ran out.
    DriverLine AwaitJournal(unsigned int index, std::function<bool(DriverLine const&)> const& condition,
                            std::chrono::milliseconds limit, std::size_t from = 0);

    // Sends a signal to the node's driver (SIGKILL, SIGSTOP, SIGCONT). False
    // when it is not running.
    bool Signal(unsigned int index, int signal);
    // Kills the driver and collects it.
    void Kill(unsigned int index);
    // Waits for the driver to end on its own and collects it: its wait
    // status, or -1 when it was still running at the limit (it is killed
    // then) or had no driver.
    int AwaitExit(unsigned int index, std::chrono::milliseconds limit);
    pid_t Pid(unsigned int index) const;

private:
    struct Driver {
        std::unique_ptr<ChildProgram> program;
        // The index of the first line not yet taken as an answer.
        std::size_t nextAnswer = 0;
        qor::checked_mutex askLock;
    };

    LanTopology& m_topology;
    std::string m_program;
    std::vector<std::unique_ptr<Driver>> m_drivers;
};

} // namespace testsupport
