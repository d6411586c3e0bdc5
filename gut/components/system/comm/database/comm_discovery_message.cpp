/*
 * Writes and reads the payloads of the discovery datagrams. Writers put the command id first while
 * readers start after it, and both sides must keep the same field order and widths.
 */
#include "system/comm/database/comm_discovery_message.h"

#include "system/qorlib/stream.h"

namespace Comm::Discovery {

void WriteCommand(qor::ostream& stream, Command command)
{
    stream << static_cast<std::uint16_t>(command);
}

void WriteAdvertise(qor::ostream& stream, Advertise const& advertise)
{
    WriteCommand(stream, AdvertiseCommand);
    stream << static_cast<std::uint8_t>(advertise.clientAdvertise ? 1 : 0) << advertise.instanceId
           << advertise.clusterId << advertise.name;
}

void WriteServerId(qor::ostream& stream, ServerId const& serverId)
{
    WriteCommand(stream, ServerIdCommand);
    stream << serverId.server << static_cast<std::uint8_t>(serverId.orderly ? 1 : 0);
}

bool ReadAdvertise(qor::istream& stream, Advertise& advertise)
{
    std::uint8_t flag = 0;
    stream >> flag >> advertise.instanceId >> advertise.clusterId;
    // The string reader checks the count against the bytes left first.
    stream >> advertise.name;
    // Any non-zero byte counts as true, though the writer sends only 0 or 1.
    advertise.clientAdvertise = flag != 0;
    // Checked once after all reads; on false the fields may be partly filled and must not be used.
    return stream.igood();
}

bool ReadServerId(qor::istream& stream, ServerId& serverId)
{
    std::uint8_t flag = 0;
    stream >> serverId.server >> flag;
    serverId.orderly = flag != 0;
    return stream.igood();
}

} // namespace Comm::Discovery
