// A backup show server fetching the ident file from its active server over
// the LAN, in a network namespace of the test's own. The active server is a
// fake peer, validated by its announcement, that takes the request from its
// own loopback address and answers with the bytes each case gives.

#include "lightinglayer/lumadex/show/lumadex_ident_manager.h"

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_ident_sync.h"
#include "lightinglayer/lumadex/show/lumadex_show_server.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/LanNodeTest.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lumadex::ShowIdentifier;
using Lumadex::ShowVersion;
using IdentSyncShowServer = Lumadex::Database::Server;
using testsupport::Concat;

constexpr std::uint16_t Port = 6691;
constexpr std::uint32_t Instance = 9;
// The id of the backup's own database, found again in the request's route. It is written there as
// a single byte, so it has to stay below 256.
constexpr std::uint32_t LocalId = 7;

// Used both for the fake peer and for the server recorded in the show. The two must be the same
// guid, or the manager would look for an active server that nobody plays.
Gut::Guid const Active(2, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, 2}));

std::wstring IdentSyncWide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

class IdentSyncLanTest : public testsupport::LanNodeTest {
protected:
    IdentSyncLanTest() : LanNodeTest(L"backup", Port, Active, 0x7F000002u) {}

    void SetUp() override
    {
        LanNodeTest::SetUp();
        // The base may find that the test cannot run here. The server then stays null, which
        // TearDown has to allow for.
        if (!Ready())
            return;
        m_server = new IdentSyncShowServer(LocalId);
        m_server->SetName(L"show");
        m_server->SetPath(IdentSyncWide(m_dir.Path()).c_str());
        Comm::StateManager::ServerState active;
        active.guid = Active;
        active.instanceId = Instance;
        // Recorded before InitStateManager, which settles who is active: the checks below need the
        // peer to be the server and this node to be a backup.
        m_server->GetStateManager().RecordServer(0, active);
        ASSERT_TRUE(m_server->InitStateManager());
        ASSERT_EQ(m_server->GetServerId(), Active);
        ASSERT_FALSE(m_server->IsActiveServer());
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: the server is finalized, unregistered
        // and released before the database manager shuts down, and the node's network goes last.
        if (m_server) {
            m_server->Finalize(Task::NullProgress);
            Comm::DatabaseManager::Get()->UnregisterDatabase(Comm::DatabaseRef(m_server.get()));
            m_server = nullptr;
        }
        Comm::DatabaseManager::Get()->Shutdown();
        LanNodeTest::TearDown();
    }

    std::string IdentPath() const { return m_dir / "show/~zub3_ident"; }
    bool IdentExists() const
    {
        struct stat info {};
        return ::stat(IdentPath().c_str(), &info) == 0;
    }
    Lumadex::Database::IdentManager& Manager() const
    {
        // As unchecked as it looks: the server must hold an IdentManager under this id.
        return static_cast<Lumadex::Database::IdentManager&>(
            *m_server->GetService(Lumadex::Database::IdentManager::ServiceId));
    }

    // The manager's sync, the fake active server answering `reply` (or
    // resetting the connection for nothing); the request it took.
    bool Sync(std::optional<Bytes> const& reply, Bytes& request)
    {
        m_peer->Announce();
        // Set going before SendSync, which comes back only with the outcome, so the peer has to
        // answer while this thread is inside that call.
        std::future<Bytes> answered = AnswerOnce(reply);
        bool const synced = Manager().SendSync();
        // Waits until the peer is done, so that one case's answer cannot run into the next. The
        // request is handed out whether or not the sync succeeded.
        request = answered.get();
        return synced;
    }
    std::size_t Malformed() const
    {
        // The whole line is compared, with the peer's name as GetTextName(true) writes it.
        std::string const line = "Malformed sync from " + std::string(Active.GetTextName(true).c_str());
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == Os::Log::Error && record.text == line;
        return n;
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"IdentSyncLanTest"};
    qor::counted_ref<IdentSyncShowServer> m_server;
};

TEST_F(IdentSyncLanTest, ABackupWritesWhatTheActiveServerSendsAndNothingElse)
{
    ShowIdentifier const theirs(Lumadex::ShowType_SHOW, L"Theirs", ShowVersion(3, 1, 4));
    testsupport::ByteStream sent;
    Lumadex::IdentSync::WriteReply(sent, &theirs);
    // The status is cut off, because the cases below put their own in front.
    Bytes const payload(sent.Bytes().begin() + 2, sent.Bytes().end());

    // The database's route, the manager's, and the command: nothing more.
    Bytes const route = {0, 0, 0, 0, 0, LocalId, 0, 0, 0, 0, 0, 100, 0, 1};
    struct Case {
        char const* what;
        std::optional<Bytes> reply;
        bool synced;
        bool malformed;
    };
    // A line about a malformed sync is due when the status is 0 but the payload does not read as
    // an identifier: 0, 0 followed by the marker 0, 0, 0, 1, or a payload four bytes short. A
    // status of 1 or 2, or a reset connection, just fails the sync.
    Case const cases[] = {
        {"the identifier", Concat({{0, 0}, payload}), true, false},
        {"no ident file there", Bytes{0, 2}, false, false},
        {"a client answering", Bytes{0, 1}, false, false},
        {"a null reference", Bytes{0, 0, 0, 0, 0, 1}, false, true},
        {"a cut identifier", Concat({{0, 0}, Bytes(payload.begin(), payload.end() - 4)}), false, true},
        {"no answer", std::nullopt, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Log and file are both cleared, so that what is found afterwards comes from this case
        // alone.
        m_log->Clear();
        ::unlink(IdentPath().c_str());
        Bytes request;
        EXPECT_EQ(Sync(c.reply, request), c.synced);
        // Keeps the indexing below in bounds. A header of 16 bytes comes first, and all that
        // follows must equal the route, so the request carries no payload of its own.
        ASSERT_GE(request.size(), 16u);
        EXPECT_EQ(request[0], 0x97);
        EXPECT_EQ(request[1], 0x01);
        EXPECT_EQ(Bytes(request.begin() + 16, request.end()), route);
        // A failed sync must not leave a file behind, not even an empty or partial one.
        EXPECT_EQ(IdentExists(), c.synced);
        EXPECT_EQ(Malformed(), c.malformed ? 1u : 0u);
    }
    // The last case gets no answer and so leaves no file; reading a missing file gives an
    // identifier that is not valid.
    ShowIdentifier const written = ShowIdentifier::Get(IdentSyncWide(m_dir / "show").c_str());
    EXPECT_FALSE(written.IsValid());
    Bytes request;
    ASSERT_TRUE(Sync(Concat({{0, 0}, payload}), request));
    ShowIdentifier const ours = ShowIdentifier::Get(IdentSyncWide(m_dir / "show").c_str());
    EXPECT_EQ(std::wstring(ours.GetDescription().c_str()), L"Theirs");
    EXPECT_EQ(ours.GetShowVersion(), theirs.GetShowVersion());
    // The stamp is the active server's, not the time at which the backup wrote the file.
    EXPECT_EQ(ours.GetTimeStamp(), theirs.GetTimeStamp());
}

TEST_F(IdentSyncLanTest, ABackupsRemoverTakesItsIdentFileAway)
{
    ASSERT_TRUE(
        ShowIdentifier::Set(IdentSyncWide(m_dir / "show").c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"x", {})));
    // The same call that spares the file on an active server; here the recorded server is another
    // node, so the file goes.
    EXPECT_TRUE(m_server->GetService(IdentSyncShowServer::IdentRemoverId)->Initialize(Task::NullProgress));
    EXPECT_FALSE(IdentExists());
}

} // namespace
