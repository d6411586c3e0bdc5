#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/qorlib/string.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace Comm::Discovery {

// The state manager's commands. Each travels as one UDP datagram: the
// service header, the command id, then the payload below.
enum Command : unsigned short {
    DiscoverCommand = 1,
    AdvertiseCommand = 2,
    ShutdownCommand = 3,
    ReqServerIdCommand = 4,
    ServerIdCommand = 5,
};

// A server tells of itself: whether it takes clients, its instance and
// cluster, and the database's name.
struct Advertise {
    bool clientAdvertise = false;
    std::uint32_t instanceId = 0;
    std::uint32_t clusterId = 0xFFFFFFFF;
    qor::gstring name;

    friend bool operator==(Advertise const&, Advertise const&) = default;
};

// The active server a node uses (the null guid when it knows none), and
// whether it came to it in an orderly way.
struct ServerId {
    Gut::Guid server;
    bool orderly = false;

    friend bool operator==(ServerId const& a, ServerId const& b)
    {
        return a.server == b.server && a.orderly == b.orderly;
    }
};

// The command id, then the payload; Discover, Shutdown and ReqServerId carry none.
void WriteCommand(qor::ostream& stream, Command command);
void WriteAdvertise(qor::ostream& stream, Advertise const& advertise);
void WriteServerId(qor::ostream& stream, ServerId const& serverId);

// The payloads after the command id. False when the datagram ends early
// (the name's character count is checked against what is left before any
// of it is taken); bytes after the payload are not looked at.
bool ReadAdvertise(qor::istream& stream, Advertise& advertise);
bool ReadServerId(qor::istream& stream, ServerId& serverId);

} // namespace Comm::Discovery
