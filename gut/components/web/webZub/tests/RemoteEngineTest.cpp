// The engine "ZubRemote" in a network namespace of the test's own: it runs
// by this console's node record, listens on the LAN adapter's address at
// 8999, announces itself to 239.255.255.1:45454 two seconds after each
// start, and restarts on an adapter event.

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/qorlib/text.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/NetNamespace.h"
#include "web/webZub/remote/skarn_remote.h"
#include "web/webZub/tests/RemoteRig.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// NetNumber goes into both the persistent data and the console's record, NodeIndex into both the
// application and the server's record that holds the show path.
constexpr unsigned int NetNumber = 5;
constexpr unsigned int NodeIndex = 3;

// Both overloads use the type's own stream output, so Expected() follows the program's formatting
// of versions and addresses.
std::string Text(software_id const& version)
{
    qor::text_base<char> text(63, 0);
    text << version;
    return text.c_str();
}

std::string Text(Net::Address const& address)
{
    qor::text_base<char> text(63, 0);
    text << address;
    return text.c_str();
}

TEST(AnnouncementTest, TheAnnouncementIsTheJsonWritersObjectOfThreeTexts)
{
    software_id version;
    version.major = 4;
    version.minor = 2;
    version.patch = 1;
    version.build = 77;
    // The host number has its first part in the highest byte: 0xC0 is 192, 0xA8 is 168, then 1 and
    // 5.
    EXPECT_EQ(skarn_Remote::Announcement(Net::Address(0xC0A80105, 8999), version, "Main Show").toStdString(),
              "{ \"show\" : \"Main Show\", \"url\" : \"http://192.168.1.5:8999/index.html\", \"version\" : \"v4.2.1 "
              "(b 77)\" }");
    // An empty show name leaves the member in place with an empty text.
    EXPECT_EQ(skarn_Remote::Announcement(Net::Address(Net::HostIp{0x0A000001}, Net::HostPort{8999}), version, "")
                  .toStdString(),
              "{ \"show\" : \"\", \"url\" : \"http://10.0.0.1:8999/index.html\", \"version\" : \"v4.2.1 (b 77)\" }");
    // The name is what follows the last slash: the whole text if there is none, and nothing if the
    // path ends in one.
    struct Case {
        char const* path;
        char const* name;
    } const cases[] = {{"/shows/tour/Main Show", "Main Show"}, {"Main Show", "Main Show"}, {"/shows/", ""}, {"", ""}};
    for (Case const& c : cases)
        EXPECT_EQ(skarn_Remote::ShowNameOf(c.path), c.name) << c.path;
}

// Listens for the announcements in the namespace.
class Announcements {
public:
    // The result is kept in m_bound, as a constructor cannot return it; it is true only when both
    // the bind and the joining of the group succeeded.
    Announcements() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        int const one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(skarn_Remote::AnnouncePort);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ip_mreq group{};
        group.imr_multiaddr.s_addr = htonl(skarn_Remote::AnnounceGroup);
        // Membership belongs to one interface, here loopback, so the announcements are heard as
        // they arrive there.
        group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = m_bound && ::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
    }
    ~Announcements() { ::close(m_fd); }
    bool Bound() const { return m_bound; }
    // The next datagram within the time, or none.
    std::optional<std::string> Next(unsigned int ms)
    {
        // A timeout and a failed poll both count as no datagram.
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(ms)) != 1)
            return std::nullopt;
        char buffer[2048];
        ssize_t const count = ::recv(m_fd, buffer, sizeof buffer, 0);
        // The length comes from recv, as the buffer has no terminator. An empty datagram would be
        // an empty text, which is not the same as none.
        return count < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, std::size_t(count)));
    }

private:
    int const m_fd;
    bool m_bound = false;
};

// The setup has a fixed order: first the namespace, then the adapter and the node data, then the
// show with its records, and last the listening socket. The engine is left to each test, because
// its moment of creation matters.
class RemoteEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the body does not run and the namespace is never
        // entered. The destructor still runs, with no engine to reset.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace with port 8999 free";
        std::string const error = testsupport::EnterNetNamespace();
        ASSERT_TRUE(error.empty()) << error;
        testsupport::EnsureQtCore();
        // The adapter is initialized after the namespace is entered, so that it finds the
        // interfaces in there and not the machine's.
        ZubNet::Get()->GetAdapter().Initialize();
        m_app.SetNodeIndex(NodeIndex);
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::ConsoleClient::TypeCode), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = NetNumber;
        // Id 1 is the console whose record switches the engine on and off; id 2 is the server with
        // the show path. The last test makes id 2 its own node to get one that is no console.
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 1, new Lumadex::ConsoleClient(NetNumber));
        auto* server = new Lumadex::Server(NodeIndex);
        server->showPath = L"/shows/tour/Main Show";
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 2, server);
        m_show.Open();
        ASSERT_TRUE(Nodes().SetMyNodeId(Lumadex::LogicalNodeId(1)));
        // Its socket belongs to the namespace it is made in.
        m_heard.emplace();
        // A listener that failed to bind would hear nothing, and the expectations of silence would
        // then pass for the wrong reason.
        ASSERT_TRUE(m_heard->Bound());
    }
    ~RemoteEngineTest() override
    {
        // The engine goes first, while the node data, the show and the application it works with
        // still exist.
        m_engine.reset();
        Node::constantData.reset();
        Node::persistentData = nullptr;
        MessageMapper::Disconnect();
    }

    static Lumadex::LogicalNodeArray& Nodes() { return *Lumadex::LogicalNodeArray::GetArray(); }
    // This only changes the record. A running engine takes notice when the test then calls
    // nodeChanged() or HandleEvent().
    void SetEnabled(bool enabled)
    {
        // The cast holds only while the own node is the console. The record is not edited in
        // place: a copy takes over its sequence and version, gets the new switch and is handed to
        // UpdateMyNode.
        auto const* own = static_cast<Lumadex::ConsoleClient const*>(Nodes().GetMyNode().get());
        Lumadex::LogicalNodeRef changed(new Lumadex::ConsoleClient(*own));
        changed->SetSequence(own->GetSequence());
        changed->SetVersion(own->GetVersion());
        static_cast<Lumadex::ConsoleClient*>(changed.operator->())->remoteOptions.enabled = enabled;
        ASSERT_TRUE(Nodes().UpdateMyNode(changed));
    }
    static bool Listening()
    {
        // A plain connect over loopback is the probe. It leaves no connection behind, so it can be
        // repeated while waiting for a change.
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(skarn_Remote::Port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool const connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }
    std::string Expected() const
    {
        // The adapter is asked for its address at the time of the call, so the expected URL is the
        // one valid in the namespace.
        Net::Address const listen(ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress(), skarn_Remote::Port);
        return "{ \"show\" : \"Main Show\", \"url\" : \"http://" + Text(listen) + "/index.html\", \"version\" : \"" +
               Text(m_app.GetSoftwareVersion()) + "\" }";
    }
    // Answered on a kept connection, once started.
    static bool Answers(skarntest::RawPeer& peer)
    {
        // Old bytes are dropped first, so that an earlier answer is not taken for the new one. The
        // request has no "Connection: close", which in HTTP/1.1 keeps the connection open for the
        // next call; the unknown path gives a short 400 that is easy to recognize.
        peer.Clear();
        peer.Send("GET /zub/none HTTP/1.1\r\nHost: 127.0.0.1:8999\r\n\r\n");
        // What is left of the answer before, its last chunk, may come first.
        return peer.Read(5000, "not found\n").find("HTTP/1.1 400") != std::string::npos;
    }

    // Members are constructed in this order, so the shared memory prefix and the sandbox are in
    // place before the application is made.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ApplicationSandbox const m_sandbox;
    testsupport::ScopedLogRecorder m_log{"RemoteEngineTest"};
    GutConsoleApplication m_app{L"console", 0, nullptr, Desktop, 0, false};
    testsupport::CurrentShow m_show{{}, {Lumadex::LogicalNodeArray::GetSchema()}};
    std::optional<Announcements> m_heard;
    std::unique_ptr<skarn_Remote> m_engine;
};

TEST_F(RemoteEngineTest, SwitchedOnItListensAndAnnouncesTwoSecondsLaterByteForByte)
{
    m_engine = std::make_unique<skarn_Remote>();
    EXPECT_EQ(m_engine->showName(), "Main Show");
    EXPECT_FALSE(m_engine->isRunning());
    // 2500 ms is longer than the two seconds before an announcement, so the silence shows that
    // none was due.
    EXPECT_EQ(m_heard->Next(2500), std::nullopt);
    EXPECT_FALSE(Listening());

    SetEnabled(true);
    // The time is taken before nodeChanged(), so the measured span includes the whole delay. The
    // limits of 1.8 and 8 seconds leave room for timer tolerance and a slow machine, and the wait
    // of 10 seconds lets a late datagram fail on its time and not as a missing one.
    auto const started = Clock::now();
    m_engine->nodeChanged();
    EXPECT_TRUE(m_engine->isRunning());
    std::optional<std::string> const first = m_heard->Next(10000);
    std::chrono::duration<double> const after = Clock::now() - started;
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Expected());
    EXPECT_GE(after.count(), 1.8);
    EXPECT_LT(after.count(), 8.0);
    EXPECT_TRUE(Listening());
    // A later show path changes nothing until the engine is built again.
    EXPECT_EQ(m_heard->Next(5000), Expected());

    SetEnabled(false);
    m_engine->nodeChanged();
    EXPECT_FALSE(m_engine->isRunning());
    // The port may close a little after isRunning() turns false, so it is polled for up to five
    // seconds.
    EXPECT_TRUE(testsupport::Eventually([] { return !Listening(); }, 5000, 10));
    // One in flight at the stop may still come; none after it.
    m_heard->Next(100);
    EXPECT_EQ(m_heard->Next(2500), std::nullopt);
}

TEST_F(RemoteEngineTest, AnUnchangedConditionKeepsTheEngineAndAnAdapterEventRestartsIt)
{
    SetEnabled(true);
    // Built with the switch already on, the engine starts by itself; no nodeChanged() is needed.
    m_engine = std::make_unique<skarn_Remote>();
    ASSERT_TRUE(testsupport::Eventually(Listening, 5000, 10));
    // This connection is the evidence for a restart: it goes on answering as long as the same
    // service runs and is lost when that service is replaced.
    skarntest::RawPeer kept(skarn_Remote::Port);
    ASSERT_TRUE(Answers(kept));

    m_engine->nodeChanged();
    // The pause gives a restart that was merely queued the time to happen before the connection is
    // tried.
    skarntest::Pump(100);
    EXPECT_TRUE(Answers(kept)) << "the engine restarted on an unchanged condition";

    // The adapter event reaches the engine through its thread's events.
    m_engine->HandleEvent(ZubNet::Get()->GetAdapter().GetCurrentAdapter());
    // The restart happens while events are pumped, not inside HandleEvent, so a check made right
    // away could still find the old service.
    skarntest::Pump(200);
    EXPECT_FALSE(Answers(kept)) << "the old service kept its connection";
    EXPECT_TRUE(m_engine->isRunning());
    ASSERT_TRUE(testsupport::Eventually(Listening, 5000, 10));
    skarntest::RawPeer fresh(skarn_Remote::Port);
    EXPECT_TRUE(Answers(fresh));

    // Switched off, an adapter event leaves it stopped.
    SetEnabled(false);
    // No nodeChanged() comes before this, so the event alone makes the engine read the changed
    // switch.
    m_engine->HandleEvent(ZubNet::Get()->GetAdapter().GetCurrentAdapter());
    skarntest::Pump(200);
    EXPECT_FALSE(m_engine->isRunning());
    EXPECT_TRUE(testsupport::Eventually([] { return !Listening(); }, 5000, 10));
}

TEST_F(RemoteEngineTest, ANodeThatIsNoConsoleNeverRunsTheRemote)
{
    ASSERT_TRUE(Nodes().SetMyNodeId(Lumadex::LogicalNodeId(2)));
    m_engine = std::make_unique<skarn_Remote>();
    EXPECT_FALSE(m_engine->configuredToRun());
    // Even an explicit notice does not start it, as the own node is the server's record and has no
    // console options to switch it on.
    m_engine->nodeChanged();
    EXPECT_FALSE(m_engine->isRunning());
}

} // namespace
