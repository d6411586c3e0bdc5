// The login service over the LAN of a network namespace of the test's own.
// As a client, this node's login manager asks a fake show server, validated
// by its announcement, which answers with the code each case gives. As the
// show server, this node hears raw requests from a fake console that
// announced itself, and from one that never did. Last, a node program logs
// in through a show server program, each in a namespace of its own.

#include "lightinglayer/lumadex/show/lumadex_user_login_manager.h"

#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_user_login.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/LanNodeTest.h"
#include "testsupport/lan/ServiceRequest.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/lumadex/ShowNodeLan.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lumadex::ShowUserArray;
using Lumadex::UserLogin;
using testsupport::ByteStream;
using testsupport::Concat;

constexpr std::uint16_t Port = 6793;
constexpr std::uint32_t ShowId = 7;

Gut::Guid LanPeerGuid(Gut::NodeType type, std::uint8_t index)
{
    return Gut::Guid(type, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, index}));
}

// A fake show server and a fake console, each at 127.0.0.<index>.
Gut::Guid const Active = LanPeerGuid(2, 2);
Gut::Guid const Console = LanPeerGuid(3, 5);

Bytes LoginBytes(std::wstring const& name, std::wstring const& password)
{
    ByteStream out;
    UserLogin::WriteLogin(out, name, password);
    return out.Bytes();
}

Bytes LogoutBytes(std::wstring const& name)
{
    ByteStream out;
    UserLogin::WriteLogout(out, name);
    return out.Bytes();
}

Bytes Code(unsigned short code)
{
    return {std::uint8_t(code >> 8), std::uint8_t(code)};
}

class UserLoginLanTest : public testsupport::LanNodeTest {
protected:
    UserLoginLanTest() : LanNodeTest(L"node", Port, Active, 0x7F000002u) {}

    void SetUp() override
    {
        LanNodeTest::SetUp();
        if (!Ready())
            return;
        m_console.emplace(Console, 0x7F000005u, Port);
        ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *m_console));
    }
    void TearDown() override
    {
        if (m_client) {
            m_client->Finalize(Task::NullProgress);
            Comm::DatabaseManager::Get()->UnregisterDatabase(m_client);
            m_client = nullptr;
        }
        m_show.reset();
        Comm::DatabaseManager::Get()->Shutdown();
        LanNodeTest::TearDown();
    }

    // The show of that id on this node as a client of the fake server, with
    // its user array.
    ShowUserArray& Client(std::uint32_t id = ShowId)
    {
        m_client = new testsupport::MemoryDatabase(id, false);
        Comm::StateManager::ServerState state;
        state.guid = Active;
        state.instanceId = 1;
        m_client->GetStateManager().RecordServer(0, state);
        EXPECT_TRUE(m_client->InitStateManager());
        EXPECT_TRUE(m_client->GetArrayManager().CreateArray(ShowUserArray::GetSchema(), Task::NullProgress));
        EXPECT_EQ(m_client->GetServerId(), Active);
        return static_cast<ShowUserArray&>(*m_client->GetArray(ShowUserArray::ArrayId));
    }
    // The secure show served by this node on the LAN, its active server.
    testsupport::SecureShow& Serve()
    {
        m_show.emplace(false, ShowId);
        EXPECT_TRUE(m_show->Open());
        EXPECT_TRUE(m_show->Show().Server().IsActiveServer());
        return *m_show;
    }

    // The client's call with the fake server answering `reply` (nothing:
    // it resets the connection); the request after the LAN header.
    template <class Call>
    bool Ask(Call call, std::optional<Bytes> const& reply, Bytes& request)
    {
        m_peer->Announce();
        std::future<Bytes> answered = AnswerOnce(reply);
        bool const ok = call();
        Bytes const taken = answered.get();
        request = taken.size() >= ZubNet::Message::HeaderSize
                      ? Bytes(taken.begin() + ZubNet::Message::HeaderSize, taken.end())
                      : taken;
        return ok;
    }

    std::optional<testsupport::FakePeer> m_console;
    qor::counted_ref<testsupport::MemoryDatabase> m_client;
    std::optional<testsupport::SecureShow> m_show;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"UserLoginLanTest"};
};

TEST_F(UserLoginLanTest, TheClientSendsTheNameAndThePasswordLastFirstAndTakesOnlyZeroAsAccepted)
{
    ShowUserArray& users = Client();
    Lumadex::UserLoginManager& manager = users.GetLoginManager();
    // The route down from database 7 to service 0 under array 9.
    Bytes const route = testsupport::ServiceRoute(manager);
    ASSERT_GE(route.size(), 18u);
    EXPECT_EQ(Bytes(route.begin(), route.begin() + 6), (Bytes{0, 0, 0, 0, 0, ShowId}));
    EXPECT_EQ(Bytes(route.end() - 12, route.end()), (Bytes{0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}));

    struct Case {
        char const* what;
        std::optional<Bytes> reply;
        bool accepted;
    } const cases[] = {
        {"accepted", Code(UserLogin::Accepted), true},
        {"not the server", Code(UserLogin::NotServer), false},
        {"a bad name", Code(UserLogin::BadName), false},
        {"refused", Code(UserLogin::Refused), false},
        {"no such user", Code(UserLogin::NoSuchUser), false},
        {"a reply cut short", Bytes{0}, false},
        {"no reply", std::nullopt, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes request;
        EXPECT_EQ(Ask([&] { return manager.Login(L"Ann", L"s\u00e9cret"); }, c.reply, request), c.accepted);
        EXPECT_EQ(request, Concat({route, LoginBytes(L"Ann", L"s\u00e9cret")}));
        // The password crosses the LAN last first.
        EXPECT_EQ(Bytes(request.end() - 16, request.end()),
                  (Bytes{0, 0, 0, 6, 0, 't', 0, 'e', 0, 'r', 0, 'c', 0, 0xe9, 0, 's'}));
        EXPECT_EQ(Ask([&] { return manager.Logout(L"Ann"); }, c.reply, request), c.accepted);
        EXPECT_EQ(request, Concat({route, LogoutBytes(L"Ann")}));
    }
}

TEST_F(UserLoginLanTest, TheServerAnswersEachLoginAndLogoutWithItsCode)
{
    testsupport::SecureShow& show = Serve();
    show.AddUser(L"Ann", L"secret");
    show.SetSecurity(true);
    Comm::Service const& service = show.Users().GetLoginManager();
    // A login's command id in front of the name alone.
    Bytes nameAlone = LogoutBytes(L"Ann");
    nameAlone[1] = UserLogin::LoginCommand;
    struct Case {
        char const* what;
        Bytes rest;
        unsigned short code;
    } const cases[] = {
        {"the right password", LoginBytes(L"Ann", L"secret"), UserLogin::Accepted},
        {"the password not reversed", LoginBytes(L"Ann", L"terces"), UserLogin::Refused},
        {"a wrong password", LoginBytes(L"Ann", L"Secret"), UserLogin::Refused},
        {"a name of another case", LoginBytes(L"ann", L"secret"), UserLogin::Refused},
        {"an unknown user", LoginBytes(L"Bob", L"secret"), UserLogin::Refused},
        {"a blank password", LoginBytes(L"Ann", L""), UserLogin::Refused},
        {"a login without a name", Bytes{0, 1}, UserLogin::BadName},
        {"a name cut short", Bytes{0, 1, 0, 0, 0, 3, 0, 'A'}, UserLogin::BadName},
        {"a login without a password", nameAlone, UserLogin::Refused},
        {"a logout", LogoutBytes(L"Ann"), UserLogin::Accepted},
        {"a logout of an unknown user", LogoutBytes(L"Bob"), UserLogin::NoSuchUser},
        {"a logout without a name", Bytes{0, 2, 0, 0}, UserLogin::BadName},
        {"another command", Bytes{0, 3}, Comm::Service::UnknownCommand},
        {"no command", Bytes{}, Comm::Service::MalformedCommand},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_console->Announce();
        EXPECT_EQ(testsupport::AskAsPeer(*m_console, service, c.rest), Code(c.code));
    }
    // Every refusal was a Warning naming the sender, never the password.
    std::size_t refusals = 0;
    for (testsupport::LogRecord const& record : m_log->Records()) {
        EXPECT_EQ(record.text.find("ecret"), std::string::npos) << record.text;
        if (record.severity == Os::Log::Warning && record.text.find(" refused: ") != std::string::npos) {
            EXPECT_NE(record.text.find(Console.GetTextName(true).c_str()), std::string::npos) << record.text;
            ++refusals;
        }
    }
    EXPECT_EQ(refusals, 5u);

    // The service is the array's child 0: a login sent to the array itself
    // finds no such command there.
    m_console->Announce();
    EXPECT_EQ(testsupport::AskAsPeer(*m_console, show.Users(), LoginBytes(L"Ann", L"secret")),
              Code(Comm::Service::UnknownCommand));

    // A sender that never announced itself is never heard.
    testsupport::FakePeer stranger(LanPeerGuid(3, 9), 0x7F000009u, Port);
    EXPECT_EQ(testsupport::AskAsPeer(stranger, service, LoginBytes(L"Ann", L"secret"), 1000), Bytes{});
}

TEST_F(UserLoginLanTest, AClientDatabaseAnswersThatItIsNotTheServer)
{
    Comm::Service const& service = Client(ShowId + 1).GetLoginManager();
    m_console->Announce();
    EXPECT_EQ(testsupport::AskAsPeer(*m_console, service, LoginBytes(L"Ann", L"secret")), Code(UserLogin::NotServer));
    EXPECT_EQ(testsupport::AskAsPeer(*m_console, service, LogoutBytes(L"Ann")), Code(UserLogin::NotServer));
}

// A show server and a node that joined its show, each a show node program.
class UserLoginNodesTest : public testsupport::ShowNodeLanTest {
protected:
    UserLoginNodesTest() : ShowNodeLanTest(2) {}
};

TEST_F(UserLoginNodesTest, ANodeLogsInAndOutThroughTheShowServer)
{
    using namespace std::chrono_literals;
    Ask(0, "up server 6600 Logins");
    Await(0, "event ready", 90s);
    Ask(1, "up node 6600");
    Await(1, "event stage 80 up attempt=1", 90s);

    // Security is off in a new show: any password passes, for a user of the
    // show only, and a refusal keeps the user logged in.
    struct Step {
        char const* command;
        char const* accepted;
        char const* user;
    } const steps[] = {
        {"login guest anything", "1", "guest"},
        {"login nobody", "0", "guest"},
        {"login User", "0", "guest"},
        {"logout", "1", ""},
    };
    for (Step const& step : steps) {
        testsupport::DriverLine const answer = Ask(1, step.command);
        EXPECT_EQ(answer.Field("accepted"), step.accepted) << step.command;
        EXPECT_EQ(answer.Field("user"), step.user) << step.command;
    }
}

} // namespace
