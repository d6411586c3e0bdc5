#include "testsupport/lan/LanTopology.h"

#include "system/qorlib/byte_order.h"
#include "testsupport/system/NetInterfaces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

namespace {

// Runs the steps in turn up to the first failure, whose text it answers.
std::string Steps(std::initializer_list<std::function<std::string()>> steps)
{
    for (auto const& step : steps)
        if (std::string error = step(); !error.empty())
            return error;
    return {};
}

} // namespace

LanTopology::LanTopology(unsigned int nodes)
{
    if (::geteuid() != 0) {
        m_error = "needs root to create network namespaces, a bridge and veth interfaces";
        return;
    }
    if (nodes == 0 || nodes > MaxNodes) {
        m_error = "a LAN of 1 to " + std::to_string(MaxNodes) + " nodes";
        return;
    }
    m_hub = std::make_unique<PeerNamespace>();
    if (!m_hub->Error().empty()) {
        m_error = "no network namespace: " + m_hub->Error();
        return;
    }
    for (unsigned int i = 0; i < nodes; ++i) {
        m_nodes.push_back(std::make_unique<PeerNamespace>());
        if (!m_nodes.back()->Error().empty()) {
            m_error = "no network namespace: " + m_nodes.back()->Error();
            return;
        }
    }
    ::mkdir((m_root / "etc").c_str(), 0755);
    ::mkdir((m_root / "etc/network").c_str(), 0755);
    m_root.WriteFile("etc/network/interfaces", std::string("auto ") + NodeInterface + "\n" + "iface " + NodeInterface +
                                                   " inet static\n" + "  netmask " + Netmask + "\n" +
                                                   "  up route add -net 224.0.0.0 netmask 240.0.0.0 dev " +
                                                   NodeInterface + "\n");
    if (::symlink("/proc", (m_root / "proc").c_str()) != 0) {
        m_error = "cannot link /proc into " + m_root.Path();
        return;
    }
    m_error = Build();
}

LanTopology::~LanTopology()
{
    // The node namespaces first: their interfaces' other ends are the hub's.
    m_nodes.clear();
    m_hub.reset();
}

std::array<std::uint8_t, 6> LanTopology::HardwareAddress(unsigned int index)
{
    std::array<std::uint8_t, 6> address = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    qor::put_be16(address, 4, static_cast<std::uint16_t>(index + 1));
    return address;
}

std::string LanTopology::Address(unsigned int index)
{
    return "10.61.0." + std::to_string(index + 1);
}

std::string LanTopology::HubInterface(unsigned int index)
{
    // Appended rather than prefixed: GCC 12 at -O3 misjudges the prefix's
    // copy and warns.
    std::string name = "h";
    return name += std::to_string(index);
}

std::string LanTopology::Build()
{
    std::string error = m_hub->Run([this] {
        std::string e = Steps({[] { return AddBridge(Bridge); }, [] { return SetInterfaceUp(Bridge, true); }});
        for (unsigned int i = 0; i < Size() && e.empty(); ++i) {
            std::string const hub = HubInterface(i);
            std::string node = "n";
            node += std::to_string(i);
            int const target = m_nodes[i]->ThreadId();
            e = Steps({[&] { return AddVethPair(hub, node); }, [&] { return SetBridgePort(hub, Bridge); },
                       [&] { return SetInterfaceUp(hub, true); }, [&] { return MoveToNamespace(node, target); }});
        }
        return e;
    });
    for (unsigned int i = 0; i < Size() && error.empty(); ++i)
        error = m_nodes[i]->Run([i] {
            std::string const moved = "n" + std::to_string(i);
            return Steps({[&] { return RenameInterface(moved, NodeInterface); },
                          [&] { return SetHardwareAddress(NodeInterface, HardwareAddress(i)); },
                          [&] { return SetInterfaceAddress(NodeInterface, Address(i), Netmask); },
                          [&] { return SetInterfaceUp(NodeInterface, true); }});
        });
    // The carriers come up together; each is waited for once all are set.
    for (unsigned int i = 0; i < Size() && error.empty(); ++i)
        error = m_nodes[i]->Run([] {
            return Steps({[] { return AwaitRunning(NodeInterface); },
                          // More specific than the namespace's 224.0.0.0/4 on lo.
                          [] { return AddInterfaceRoute(NodeInterface, "239.0.0.0", 8); }});
        });
    if (error.empty())
        error = m_hub->Run([this] {
            std::string e;
            for (unsigned int i = 0; i < Size() && e.empty(); ++i)
                e = AwaitRunning(HubInterface(i));
            return e;
        });
    return error;
}

std::string LanTopology::SetLoss(unsigned int index, Direction direction, double share)
{
    if (direction == Direction::ToNode)
        return m_hub->Run([&] { return AddLossFilter(HubInterface(index), share); });
    return Node(index).Run([&] { return AddLossFilter(NodeInterface, share); });
}

std::string LanTopology::ClearLoss(unsigned int index, Direction direction)
{
    if (direction == Direction::ToNode)
        return m_hub->Run([&] { return RemoveLossFilter(HubInterface(index)); });
    return Node(index).Run([] { return RemoveLossFilter(NodeInterface); });
}

std::string LanTopology::SetNodeAddress(unsigned int index, std::string const& address)
{
    return Node(index).Run([&] { return SetInterfaceAddress(NodeInterface, address, Netmask); });
}

} // namespace testsupport
