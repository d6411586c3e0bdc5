#include "testsupport/lan/driver/NodeCommands.h"

#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <chrono>
#include <cstdio>

namespace NodeDriver {

namespace {

// Tells every node event, of nodes of any version, as a journal line on the
// thread that raised it, stamped with the steady clock that the tests read.
class EventJournal : public ZubNet::Node::EventHandler {
public:
    void Attach(Node& node) { m_node = &node; }

    void HandleEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                     ZubNet::Node::Attributes const& current) override
    {
        auto const now = std::chrono::steady_clock::now().time_since_epoch();
        char bits[12];
        std::snprintf(bits, sizeof bits, "%x", events);
        m_node->Say("event " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
                    " bits=0x" + bits + " guid=" + Name(current.GetGuid()) + " previous=" + Name(previous.GetGuid()) +
                    " udp=" + Endpoint(current.GetUdpAddress()) + " tcp=" + Endpoint(current.GetTcpAddress()));
    }
    bool IsVersioned() const override { return false; }

private:
    Node* m_node = nullptr;
};

} // namespace

void WatchNodes(Node& node)
{
    // Unregistered as the process ends; the driver shuts the framework
    // down before its node goes, so no event comes after.
    static EventJournal journal;
    journal.Attach(node);
    node.Framework().GetAttributesManager().Register(journal, 0xFFFFFFFFu);
}

// "nodes": every node in the table, in guid order, with its UDP and TCP address.
Answer Nodes(Node& node, Arguments const&)
{
    std::vector<ZubNet::Node::Attributes> const nodes =
        node.Framework().GetAttributesManager().GetAttributesList(false);
    std::string fields = "count=" + std::to_string(nodes.size());
    for (ZubNet::Node::Attributes const& attributes : nodes) {
        fields += ' ';
        fields += Name(attributes.GetGuid()) + "=" + Endpoint(attributes.GetUdpAddress()) + "," +
                  Endpoint(attributes.GetTcpAddress());
    }
    return Answer::Ok(fields);
}

} // namespace NodeDriver
