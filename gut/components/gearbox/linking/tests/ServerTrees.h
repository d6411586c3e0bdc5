#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/tree_node.h"
#include "gearbox/model/tree_node_list.h"

#include "cloud/cloud.h"
#include "cloud/tests/FakeLan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace linkingtest {

// The model's store on one node of a LAN of the test's own, with no other
// members, holding plain media-server objects whose trees the test writes
// through the objects themselves. Servers() are in the order the model
// lists them, which is the order the selectors walk.
class ServerTrees : public ::testing::Test {
protected:
    ServerTrees() : m_node(m_lan, cloudtest::Node(1, 0x01))
    {
        GearBox::Cloud()->Initialize(m_node, GearBox::CloudIndex, GearBox::ObjectFactoryBindings(),
                                     GearBox::MessageFactoryBindings());
        GearBox::Cloud()->Sync(true);
        GearBox::Cloud()->Go();
        GearBox::Fixture::Initialize(false);
    }
    ~ServerTrees() override
    {
        m_servers.clear();
        GearBox::Fixture::Uninitialize();
        GearBox::Cloud()->Finalize();
    }

    // `count` new servers, their handles then in the model's order.
    void AddServers(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i) {
            cloud::HObject<GearBox::Fixture> const pushed(GearBox::Cloud()->Push(
                new GearBox::Fixture(qor::gstring(L"Server ") + std::to_wstring(i)), cloud::Cloud::DirectMode));
            ASSERT_TRUE(pushed.IsValid());
        }
        m_servers.clear();
        GearBox::FixtureList list = GearBox::Fixture::EnumerateFixtures();
        GearBox::FixtureList::iterator const end(&list, true);
        for (GearBox::FixtureList::iterator it(&list, false); !(it == end); ++it)
            m_servers.push_back(std::make_unique<GearBox::Fixture>(*it));
        ASSERT_EQ(m_servers.size(), count);
    }

    GearBox::Fixture& Server(std::size_t i) { return *m_servers.at(i); }
    GearBox::TreeNode::Ptr Root(std::size_t i) { return Server(i).GetRootNode(); }
    GearBox::TreeNode::Ptr Node(std::size_t i, char const* path) { return Root(i)->Find(qor::cstring(path)); }
    void Set(std::size_t i, char const* path, char const* value)
    {
        Server(i).SetNodeValue(qor::cstring(path), qor::cstring(value));
    }

private:
    cloudtest::FakeLan m_lan;
    cloudtest::FakeNode m_node;
    std::vector<std::unique_ptr<GearBox::Fixture>> m_servers;
};

} // namespace linkingtest
