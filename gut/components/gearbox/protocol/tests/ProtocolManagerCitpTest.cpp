#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/tests/CitpNetwork.h"

#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/schema.h"
#include "gearbox/protocol/protocol_objects.h"
#include "gearbox/protocol/protocol_texts.h"

#include "cloud/cloud.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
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

// A manager whose first question from the CITP adapter holds the adapter's
// thread until the test lets it go.
class HeldManager : public GearBox::ProtocolManager {
public:
    bool DoesFixtureExist(GearBox::FixtureEntity const& entity) const override
    {
        held = true;
        // Bounded: a test that never lets go still ends.
        for (int i = 0; i < 3000 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ProtocolManager::DoesFixtureExist(entity);
    }
    mutable std::atomic<bool> held{false};
    std::atomic<bool> released{false};
};

// Stop waits for an adapter that does not end no longer than its bound and
// says so; the manager's end waits for it, so its last call finds the
// manager whole.
TEST(ProtocolManagerCitpTest, StopWaitsBoundedForAnAdapterThatDoesNotEndAndTheEndWaitsForIt)
{
    testsupport::FixtureNetwork network;
    network.Run([](testsupport::PeerNamespace& peer) {
        ModelStore store(6739);
        ASSERT_TRUE(store.Ready());
        auto manager = std::make_unique<HeldManager>();
        CitpNetwork<GearBox::ProtocolManager> rig(peer, *manager);
        ASSERT_TRUE(rig.Ready());
        manager->Start();
        unsigned short port = 0;
        int const connection = rig.Connect(port);
        ASSERT_NE(connection, 0);
        ASSERT_TRUE(rig.Announce(connection, {{"minor", 2}, {"product", "Fake"}}));
        ASSERT_TRUE(testsupport::Eventually([&] { return manager->held.load(); }, 20000, 10));

        auto const before = std::chrono::steady_clock::now();
        manager->Stop();
        auto const waited = std::chrono::steady_clock::now() - before;
        EXPECT_GE(waited, std::chrono::milliseconds(GearBox::ProtocolManager::StopWaitMs));
        EXPECT_LT(waited, std::chrono::milliseconds(GearBox::ProtocolManager::StopWaitMs + 4000));
        EXPECT_EQ(rig.log->Count(Os::Log::Error, "ProtocolManager::Stop the CITP adapter did not end within 5000 ms"),
                  1u);
        manager->released = true;
        manager.reset();
        // The held call went on into the manager and returned before its end:
        // the adapter asked on and was ended with it.
        EXPECT_EQ(GearBox::CitpFixture::EnumerateFixtures().size(), 1u);
    });
}

} // namespace
