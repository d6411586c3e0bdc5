#include "zublog/zublog_listener.h"

#include "zublog/zublog.h"
#include "zublog/zublog_known_node.h"
#include "zublog/zublog_log.h"

#include "system/net/stream.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/udpstream/zubnet_udplistener.h"

namespace ZubLog {

Listener::Listener(Framework& framework) : m_framework(framework) {}

Listener::~Listener()
{
    Stop();
}

bool Listener::Start()
{
    ZubNet::Framework& lan = m_framework.GetLan();
    qor::checked_lock const hold(m_lock);
    if (!m_registered)
        m_registered = lan.GetServer().Register(LogLineType, *this);
    if (!m_registered)
        return false;
    if (m_group == 0) {
        Net::HostIp const group = lan.GetMulticastBase() + LogLineGroupOffset;
        if (lan.GetUdpListener().JoinGroup(group))
            m_group = group;
    }
    return m_group != 0;
}

void Listener::Stop()
{
    ZubNet::Framework& lan = m_framework.GetLan();
    qor::checked_lock const hold(m_lock);
    if (m_registered)
        lan.GetServer().Unregister(LogLineType);
    m_registered = false;
    // Memberships are counted: only a join of ours is taken back, of the
    // group it joined even when the session port changed since.
    if (m_group != 0)
        lan.GetUdpListener().LeaveGroup(m_group);
    m_group = 0;
}

bool Listener::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    // What this thread logs while it handles the line, in the slots too, is
    // not sent back to the LAN.
    Os::Log::Writer::Guard const quiet{qor::string<char>(Framework::WriterName)};
    if (!IsKnownNodeAt(m_framework.GetLan(), sender, stream.GetAddress())) {
        OS_LOG(ListenerLogContext(), Os::Log::Debug,
               "log entry from unknown node " << sender.GetTextName(true).c_str() << " at " << stream.GetAddress()
                                              << " dropped");
        return true;
    }
    Signal line;
    line.sender = sender;
    stream >> line;
    if (!stream.igood()) {
        OS_LOG(ListenerLogContext(), Os::Log::Error,
               "malformed log entry received from " << sender.GetTextName(true).c_str());
        return true;
    }
    m_framework.emitLog(line);
    return true;
}

} // namespace ZubLog
