#pragma once

#include "testsupport/lan/NodeDrivers.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

// Steps that tests and benchmarks of several cloud nodes share, on node
// drivers (NodeDrivers) of one topology. Each answers an empty string when
// it did its work, else why not.

// Launches the node's driver and starts its LAN framework on the port.
std::string StartNode(NodeDrivers& drivers, unsigned int node, std::string const& port,
                      NodeDrivers::Options const& options = {});

// Asks the node the command every 50 ms until the answer's field reads
// `value`, for at most `limit`.
std::string AwaitField(NodeDrivers& drivers, unsigned int node, std::string const& command, std::string const& field,
                       std::string const& value, std::chrono::milliseconds limit);

// Starts nodes 0 to count - 1, joins each to the cloud of that index in
// turn, and waits until every one counts all the others as members.
std::string JoinCloudNodes(NodeDrivers& drivers, unsigned int count, std::string const& port, unsigned int index = 0);

// Microseconds of the host's monotonic clock, which every namespace on it
// shares: a time one node's process takes means the same in another's.
std::int64_t MonotonicMicros();

} // namespace testsupport
