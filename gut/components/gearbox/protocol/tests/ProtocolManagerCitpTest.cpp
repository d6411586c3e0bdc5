#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/tests/CitpNetwork.h"

#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/schema.h"
#include "gearbox/protocol/protocol_objects.h"
#include "gearbox/protocol/protocol_texts.h"

#include "cloud/cloud.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using citptest::CitpNetwork;
using citptest::ModelStore;

cloud::HObject<GearBox::Fixture> OnlyCitpObject()
{
    GearBox::FixtureList list = GearBox::CitpFixture::EnumerateFixtures();
    if (list.size() != 1)
        return cloud::HObject<GearBox::Fixture>();
    GearBox::FixtureList::iterator it(&list, false);
    return cloud::HObject<GearBox::Fixture>(GearBox::Cloud()->Object((*it).guid));
}

std::string At(cloud::HObject<GearBox::Fixture> const& object, char const* path)
{
    return object.IsValid() ? std::string(GearBox::NodeText(*object, qor::cstring(path))) : std::string("(gone)");
}

// The real adapters, started by the manager, against the fake CITP media
// server: the server becomes its two objects with layers, catalogue and
// previews; gone it is offline, and after a soft reset it comes back as
// the same objects.
TEST(ProtocolManagerCitpTest, AFoundServerBecomesItsLinkedObjectsAndComesBackAfterASoftReset)
{
    testsupport::FixtureNetwork network;
    network.Run([](testsupport::PeerNamespace& peer) {
        ModelStore store(6738);
        ASSERT_TRUE(store.Ready());
        GearBox::ProtocolManager manager;
        CitpNetwork<GearBox::ProtocolManager> rig(peer, manager);
        ASSERT_TRUE(rig.Ready());
        manager.UpdateId("node-1");
        manager.Start();

        unsigned short port = 0;
        int const connection = rig.Connect(port, QStringLiteral("Stage"));
        ASSERT_NE(connection, 0);
        ASSERT_TRUE(rig.fake.Do({{"op", "answer"}, {"conn", connection}, {"libraries", 1}, {"elements", 2}}));
        ASSERT_TRUE(rig.Announce(connection, {{"minor", 2},
                                              {"product", "Fake"},
                                              {"types", 0x0001},
                                              {"layers", QStringList{"ArtNet/0/1/1", "ArtNet/0/1/41"}}}));
        std::string const preview = "//FunctionPreview/299:0,300:0/Lib 0/";
        cloud::HObject<GearBox::Fixture> server;
        cloud::HObject<GearBox::Fixture> linked;
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                server = OnlyCitpObject();
                linked = server.IsValid() ? GearBox::LinkedObjectOf(*server) : linked;
                return linked.IsValid() && !At(linked, (preview + "Clip 1/Url").c_str()).empty();
            },
            20000, 10))
            << "the previews of the server's elements";
        EXPECT_EQ(At(server, "//Product/Name"), "Stage");
        EXPECT_EQ(At(server, "//Product/ProductName"), "Fake");
        EXPECT_EQ(At(server, "//Product/RX5KId"), "node-1");
        EXPECT_EQ(At(server, "//Layers/1/DMXSource"), "ArtNet/0/1/41");
        EXPECT_EQ(At(server, "//Libraries/1/0/Name"), "Lib 0");
        EXPECT_EQ(At(linked, "//Product/CITP/FixtureId"), std::string(server->IdText()));
        EXPECT_EQ(At(linked, (preview + "ElementCount").c_str()), "2");
        EXPECT_EQ(manager.GetCitpFixtureList(), std::vector<cloud::Guid>{server->guid});

        // The server goes: both objects offline, neither deleted.
        ASSERT_TRUE(rig.fake.Do({{"op", "close"}, {"conn", connection}}));
        EXPECT_TRUE(testsupport::Eventually([&] { return At(linked, "//Status") == "Offline"; }, 20000, 10));
        EXPECT_EQ(At(server, "//Status"), "Offline");

        // A soft reset, and the server back at its address.
        manager.Stop();
        manager.UpdateId("node-1");
        manager.Start();
        EXPECT_EQ(manager.GetCitpFixtureList().size(), 1u) << "no object twice";
        EXPECT_EQ(manager.GetFixtureList().size(), 1u);
        unsigned short again = 0;
        int const back = rig.Connect(again, QStringLiteral("Stage"));
        ASSERT_NE(back, 0);
        ASSERT_TRUE(rig.Announce(back, {{"minor", 2}, {"product", "Fake"}}));
        EXPECT_TRUE(testsupport::Eventually([&] { return At(linked, "//Status") == "Online"; }, 20000, 10));
        EXPECT_EQ(At(server, "//Status"), "Online");
        EXPECT_EQ(GearBox::CitpFixture::EnumerateFixtures().size(), 1u);
        EXPECT_EQ(GearBox::Fixture::EnumerateFixtures().size(), 1u);
        manager.Stop();
    });
}

} // namespace
