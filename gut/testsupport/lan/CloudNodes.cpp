/*
 * Drives several node processes through the steps that bring up a cloud, by sending them text
 * commands and reading their answers. JoinCloudNodes builds on the other steps: it starts the
 * nodes, joins them, then polls their member counts. The first failure ends a sequence, and its
 * text names the node.
 */
#include "testsupport/lan/CloudNodes.h"

#include <thread>

namespace testsupport {

using namespace std::chrono_literals;

std::string StartNode(NodeDrivers& drivers, unsigned int node, std::string const& port,
                      NodeDrivers::Options const& options)
{
    if (std::string const error = drivers.Launch(node, options); !error.empty())
        return "node " + std::to_string(node) + ": " + error;
    DriverLine const started = drivers.Ask(node, "start " + port);
    return started.Ok() ? std::string() : "node " + std::to_string(node) + ": " + started.text;
}

std::string AwaitField(NodeDrivers& drivers, unsigned int node, std::string const& command, std::string const& field,
                       std::string const& value, std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        DriverLine const answer = drivers.Ask(node, command);
        if (answer.Field(field) == value)
            return {};
        // The time is checked after the answer, so even a zero limit asks once and the message can
        // quote the last answer.
        if (std::chrono::steady_clock::now() >= end)
            return "node " + std::to_string(node) + " answered \"" + answer.text + "\", not " + field + "=" + value;
        std::this_thread::sleep_for(50ms);
    }
}

std::string JoinCloudNodes(NodeDrivers& drivers, unsigned int count, std::string const& port, unsigned int index)
{
    for (unsigned int i = 0; i < count; ++i)
        if (std::string const error = StartNode(drivers, i, port); !error.empty())
            return error;
    // A pass of its own, so that all frameworks are started before the first node joins.
    for (unsigned int i = 0; i < count; ++i) {
        DriverLine const joined = drivers.Ask(i, "cloud " + std::to_string(index));
        if (!joined.Ok())
            return "node " + std::to_string(i) + ": " + joined.text;
    }
    // With count 3, each node must report count=2. The five seconds apply per node, not to the
    // whole pass.
    for (unsigned int i = 0; i < count; ++i)
        if (std::string const error = AwaitField(drivers, i, "members", "count", std::to_string(count - 1), 5s);
            !error.empty())
            return error;
    return {};
}

std::int64_t MonotonicMicros()
{
    // Only differences between two such values mean something, as the clock's starting point is
    // unspecified.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace testsupport
