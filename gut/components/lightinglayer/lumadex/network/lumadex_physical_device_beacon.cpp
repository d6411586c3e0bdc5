/*
 * Carries a device id to one node over TCP and receives it there. Send frames the id behind a
 * header with the beacon's type; on the receiving node a Listener bound to that type reads it in
 * HandleMessage and passes it to OnBeacon.
 */
#include "lightinglayer/lumadex/network/lumadex_physical_device_beacon.h"

#include "system/net/stream.h"
#include "system/qorlib/stream.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

namespace PhysicalDevice {

Os::Log::Context const& BeaconLogContext()
{
    static Os::Log::Context const context("Beacon", PhysicalDeviceLogContext(), Os::Log::AllButDebug);
    return context;
}

void Beacon::WriteBody(qor::ostream& stream, Id const& id)
{
    stream << id;
}

bool Beacon::ReadBody(qor::istream& stream, Id& id)
{
    Id read;
    stream >> read;
    if (!stream.igood())
        return false;
    id = read;
    return true;
}

bool Beacon::Send(Gut::Guid const& node, Id const& id)
{
    OS_LOG(BeaconLogContext(), Os::Log::Debug,
           "Sending beacon for device ID " << id << " to " << node.GetTextName(true).c_str());
    ZubNet::TcpStream stream(*ZubNet::Get());
    stream.BeginMessage();
    // The type goes ahead of the id; HandleMessage starts reading at the id, behind this header.
    stream << ZubNet::Message::Header(MessageType);
    WriteBody(stream, id);
    stream.EndMessage();
    return stream.Send(node);
}

bool Beacon::Listener::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    Id id;
    if (!ReadBody(stream, id)) {
        OS_LOG(BeaconLogContext(), Os::Log::Error,
               "Malformed beacon message from " << sender.GetTextName(true).c_str());
        return false;
    }
    OS_LOG(BeaconLogContext(), Os::Log::Debug,
           "Received beacon for device ID " << id << " from " << sender.GetTextName(true).c_str());
    OnBeacon(id);
    return true;
}

Beacon::Listener::~Listener()
{
    // By now the derived part, and with it the OnBeacon override, is already gone, so this call
    // comes too late to protect a message still being handled.
    Finalize();
}

bool Beacon::Listener::Initialize()
{
    // A repeated call while bound registers nothing and returns true; after a refusal the next
    // call tries again.
    if (!m_registered)
        m_registered = ZubNet::Get()->GetServer().Register(MessageType, *this);
    return m_registered;
}

void Beacon::Listener::Finalize()
{
    // Unregister is given only the type, so without this test a listener whose Register was
    // refused would remove the other handler.
    if (m_registered)
        ZubNet::Get()->GetServer().Unregister(MessageType);
    m_registered = false;
}

} // namespace PhysicalDevice
