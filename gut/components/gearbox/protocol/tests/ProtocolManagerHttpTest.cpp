/*
 * Takes one server through the whole HTTP path: a fake server watched by the kestrine stack
 * becomes a protocol object and a linked plain object, and its listing fills a catalogue entry and
 * a preview folder. The results come some time after the calls, so the test polls for them. The
 * service works with the process's manager, which is set before the service starts and cleared
 * before that manager is destroyed. A second manager over the same store must then find the same
 * pair instead of making another.
 */
#include "gearbox/protocol/gearbox_service.h"
#include "gearbox/protocol/protocol_manager.h"

#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/protocol/protocol_objects.h"
#include "gearbox/protocol/protocol_texts.h"
#include "gearbox/thumbnail/tests/ThumbnailRig.h"
#include "kestrine/tests/KestrineFixture.h"
#include "testsupport/lan/LanNodeTest.h"

#include "cloud/cloud.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr std::uint16_t HttpPort = 6740;

Gut::Guid const HttpPeer(2, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, 8}));

// The node's media-server service with the process's manager, and the fake
// HTTP media server that its client watches.
class ProtocolManagerHttpTest : public testsupport::LanNodeTest {
protected:
    ProtocolManagerHttpTest() : LanNodeTest(L"gearbox", HttpPort, HttpPeer, 0x7F000002u) {}
    ~ProtocolManagerHttpTest() override
    {
        // The stack outlives the test, so an empty list ends its watch on the fake server. This
        // also runs when a failed ASSERT has left the test body early.
        KESTRINE::Msg_ServerList const none;
        KESTRINE::kestrine_stack::Get()->controlServers(none);
        GearBox::ProtocolManager::SetProcess(nullptr);
    }

    static GearBox::HFixture OnlyHttpObject()
    {
        GearBox::FixtureList list = GearBox::KestrineFixture::EnumerateFixtures();
        // Any count but one gives an invalid handle: a poll goes on while nothing exists yet, and
        // a duplicate fails the test instead of one of the two being picked.
        if (list.size() != 1)
            return GearBox::HFixture();
        GearBox::FixtureList::iterator it(&list, false);
        return GearBox::ObjectOf((*it).guid);
    }
    static std::string At(GearBox::HFixture const& object, std::string const& path)
    {
        return object.IsValid() ? std::string(GearBox::NodeText(*object, qor::cstring(path))) : std::string();
    }
};

// Through ServiceStart as the node runs it; the manager's end and a second
// manager over the same store stand for the node started again.
TEST_F(ProtocolManagerHttpTest, AnHttpServerBecomesItsLinkedObjectsAndANodeStartedAgainFindsThem)
{
    if (!Ready())
        return;
    ASSERT_TRUE(thumbnailtest::StartService());
    kestrinetest::FakeKestrine fake;
    ASSERT_TRUE(fake.Started());
    // Both answers are in place before the stack learns the server's key, so its first request
    // already finds them.
    ASSERT_TRUE(fake.AnswerStatus("/checkAlive", 200));
    ASSERT_TRUE(fake.AnswerStatus("/kesws/files.html", 200,
                                  "<html><body>\n<MovieInfo folder=001 file=002 name=\"Beta\" />\n</body></html>\n"));
    KESTRINE::kestrine_stack::Get()->setEnabled(true);
    KESTRINE::Msg_ServerList list;
    list.m_servers.append(fake.Key());
    KESTRINE::kestrine_stack::Get()->controlServers(list);

    auto manager = std::make_unique<GearBox::ProtocolManager>();
    GearBox::ProtocolManager::SetProcess(manager.get());
    GearBox::ServiceStart("node-1");
    std::string const element = "//FunctionPreview/106:0,107:0/Kestrine Folder 1/Beta/Url";
    GearBox::HFixture server;
    GearBox::HFixture linked;
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            // Both handles are fetched anew on each poll, as the server object can be there before
            // its link and the link before the previews.
            server = OnlyHttpObject();
            linked = server.IsValid() ? GearBox::LinkedObjectOf(*server) : GearBox::HFixture();
            return linked.IsValid() && !At(linked, element).empty();
        },
        20000, 10))
        << "the listing's previews";
    EXPECT_EQ(At(server, "//Product/TcpIpAddress"), fake.Key().toStdString());
    EXPECT_EQ(At(linked, "//Product/Kestrine/FixtureId"), std::string(server->IdText()));
    // The listing's folder=001 and file=002 lose their leading zeros and become the keys 1 and 2.
    EXPECT_EQ(At(server, "//Libraries/1/1/2/Name"), "Beta");

    // The node goes down with its server watched no more, its objects
    // marked offline as the other nodes' offline handlers do.
    GearBox::ProtocolManager::SetProcess(nullptr);
    // The process pointer is cleared first, so nothing can fetch this manager through it once it
    // is gone.
    manager.reset();
    KESTRINE::kestrine_stack::Get()->controlServers(KESTRINE::Msg_ServerList());
    for (GearBox::HFixture const& object : {server, linked})
        object->SetNodeValue(qor::cstring("Status"), qor::cstring("Offline"));
    // Started again over the same store: the server is the same pair, online.
    auto again = std::make_unique<GearBox::ProtocolManager>();
    GearBox::ProtocolManager::SetProcess(again.get());
    again->UpdateId("node-1");
    again->Start();
    // No server is being watched at this point, so both lists come from the store and not from a
    // new announcement.
    EXPECT_EQ(again->GetCitpFixtureList(), std::vector<cloud::Guid>{server->guid}) << "the HTTP servers' group";
    EXPECT_EQ(again->GetFixtureList().size(), 1u);
    // The pair was set to Offline above, so Online after this call shows that the returning server
    // revived it.
    KESTRINE::kestrine_stack::Get()->controlServers(list);
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return At(linked, "//Status") == "Online" && At(server, "//Status") == "Online"; }, 20000, 10));
    EXPECT_EQ(At(linked, "//Product/Kestrine/FixtureId"), std::string(server->IdText()));
    // Counted over the whole model, so a duplicate that the manager does not list would show as
    // well.
    EXPECT_EQ(GearBox::KestrineFixture::EnumerateFixtures().size(), 1u);
    EXPECT_EQ(GearBox::Fixture::EnumerateFixtures().size(), 1u);
    GearBox::ServiceStop();
}

} // namespace
