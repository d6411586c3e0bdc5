/*
 * Fills in this node's guid where no sender is given, and writes headers in the order RouteMessage
 * reads them.
 */
#include "zubnet/server/zubnet_message.h"

#include "system/qorlib/stream.h"
#include "zubnet/framework/zubnet.h"

namespace ZubNet::Message {

Header::Header(std::uint16_t type) : m_type(type), m_sender(GetGuid()) {}

qor::ostream& operator<<(qor::ostream& stream, Header const& header)
{
    stream << header.GetType();
    return Gut::operator<<(stream, header.GetSender());
}

} // namespace ZubNet::Message
