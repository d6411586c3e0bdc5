/*
 * Carries out server discovery's LAN needs by passing each call on to the process's LAN framework,
 * its timer manager or the database manager. The object holds no state of its own, so one static
 * instance serves the process.
 */
#include "system/comm/database/comm_discovery_lan.h"

#include "system/comm/database/comm_database_manager.h"
#include "system/os/ospseudoblock.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/udpstream/zubnet_udpstream.h"
#include "zubnet/zubnet_timer.h"

namespace Comm {

namespace {

class FrameworkDiscoveryLan final : public DiscoveryLan {
public:
    Gut::Guid Self() const override { return ZubNet::GetGuid(); }
    Net::Address Group() const override { return DatabaseManager::Get()->GetMulticastGroup(); }
    Net::Address NodeAddress(Gut::Guid const& node) const override
    {
        return ZubNet::Get()->GetAttributesManager().GetAttributes(node, true).GetUdpAddress();
    }
    bool Send(Net::Address const& address, Writer const& write) override
    {
        ZubNet::UdpStream stream;
        // The address comes before the content, and EndMessage must close the message before
        // ocommit sends it; the result of ocommit is the only sign of failure.
        stream.SetAddress(address);
        write(stream);
        stream.EndMessage();
        return stream.ocommit();
    }
    void Register(ZubNet::Node::EventHandler& handler, unsigned int mask) override
    {
        ZubNet::Get()->GetAttributesManager().Register(handler, mask);
    }
    void Unregister(ZubNet::Node::EventHandler& handler) override
    {
        ZubNet::Get()->GetAttributesManager().Unregister(handler);
    }
    void Pause(unsigned int ms) override
    {
        // The event is local and nothing signals it, so the wait ends by running out its time.
        Os::PseudoBlockEvent pause;
        pause.Wait(ms);
    }
    Os::MillisecondSource const& Clock() const override { return Os::WallClock(); }
    ZubNet::TimerManager& Timers() override { return ZubNet::TimerManager::Get(); }
};

} // namespace

DiscoveryLan& DiscoveryLan::Process()
{
    static FrameworkDiscoveryLan lan;
    return lan;
}

} // namespace Comm
