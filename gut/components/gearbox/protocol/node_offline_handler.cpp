#include "gearbox/protocol/node_offline_handler.h"

#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/view/product.h"
#include "zubnet/framework/zubnet.h"

namespace GearBox {

namespace {

void MarkListOffline(FixtureList list, Gut::Guid const& node)
{
    FixtureList::iterator const end(&list, true);
    for (FixtureList::iterator it(&list, false); !(it == end); ++it) {
        Fixture const fixture = *it;
        TreeNode::Ptr const root = fixture.GetRootNode();
        if (!root)
            continue;
        Product product(root);
        Gut::Guid const& owner = product.GetNodeIdentifier();
        if (owner.IsValid() && owner.compare(node) == 0)
            product.ToggleOffline();
    }
}

} // namespace

Os::Log::Context const& NodeOfflineLogContext()
{
    static Os::Log::Context const context("Node", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

void NodeOfflineHandler::InstallHandler()
{
    // The framework first, so that it outlives the handler, whose end
    // unregisters it.
    ZubNet::Framework* const framework = ZubNet::Get();
    static NodeOfflineHandler handler;
    framework->GetAttributesManager().Register(handler, ZubNet::Node::NodeDown);
}

NodeOfflineHandler::~NodeOfflineHandler()
{
    // Before the derived part goes: the expiry thread may be telling it.
    ZubNet::Get()->GetAttributesManager().Unregister(*this);
}

void NodeOfflineHandler::HandleEvent(unsigned int event, ZubNet::Node::Attributes const& first,
                                     ZubNet::Node::Attributes const&)
{
    if (event != ZubNet::Node::NodeDown)
        return;
    Gut::Guid const& node = first.GetGuid();
    OS_LOG(NodeOfflineLogContext(), Os::Log::Information, "Node " << node.GetTextName(true).c_str() << " offline");
    MarkOffline(node);
}

void MarkOffline(Gut::Guid const& node)
{
    MarkListOffline(Fixture::EnumerateFixtures(), node);
    MarkListOffline(CitpFixture::EnumerateFixtures(), node);
    // The HTTP servers' protocol objects too: the node that polled them is gone.
    MarkListOffline(KestrineFixture::EnumerateFixtures(), node);
}

} // namespace GearBox
