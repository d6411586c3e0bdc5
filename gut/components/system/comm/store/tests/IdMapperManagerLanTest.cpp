// The id mapper manager's transactions on the process's LAN framework, in a
// network namespace of the test's own: a backup's Sync and the active
// server's Update go to a peer that serves them by hand.

#include "system/comm/store/comm_id_mapper_manager.h"

#include "system/comm/database/comm_database_manager.h"
#include "system/comm/object/comm_log.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::ArchiveIdMap;
using Comm::SchemaArchiveIdMap;
using testsupport::Concat;

constexpr std::uint16_t Port = 6662;
constexpr Net::HostIp PeerIp = 0x7F000002;
// The active server, with a TCP listener of its own.
Gut::Guid const Active(3, 9, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 9, 9, 9}));

constexpr unsigned int Cues = 3;
constexpr unsigned int Pages = 6;

// The using-declarations make SyncFrom and UpdateTo callable from a test, which can then name the
// server to talk to.
class Manager : public Comm::IdMapperManager {
public:
    using IdMapperManager::IdMapperManager;
    using IdMapperManager::SyncFrom;
    using IdMapperManager::UpdateTo;
};

// Encodes with the same stream operator for requests, replies and expectations, so these tests
// check the framing and the effect of a map rather than its byte form.
Bytes LanWritten(SchemaArchiveIdMap const& map)
{
    testsupport::ByteStream out;
    out << map;
    return out.Bytes();
}

class IdMapperManagerLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp with m_started still false, so TearDown leaves the framework
        // alone.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        // Set straight after Initialize succeeds, so that a later assertion that fails in SetUp
        // still leads to Shutdown.
        m_started = true;
        // The mappers are made by hand because the tests that call SyncFrom and UpdateTo directly
        // never initialize the manager. Both schemas start their dynamic object ids at 100.
        for (auto [id, name] : {std::pair{Cues, L"Cues"}, std::pair{Pages, L"Pages"}}) {
            Comm::SchemaRef schema(new Comm::Schema(id, name));
            schema->SetSimpleIdMapper(100);
            ASSERT_TRUE(m_manager->CreateIdMapper(schema));
        }
        ASSERT_TRUE(m_database->RegisterService(m_manager));
        ASSERT_TRUE(Comm::DatabaseManager::Get()->RegisterDatabase(m_database));
        // Its sockets belong to the namespace they are made in.
        m_listening.emplace(8, Net::Address(PeerIp, 0));
        m_announced.emplace(Active, PeerIp, Port, m_listening->Address().GetHostPort());
        ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *m_announced));
    }
    void TearDown() override
    {
        // The test framework calls TearDown even after a skipped or failed SetUp.
        if (!m_started)
            return;
        Comm::DatabaseManager::Get()->UnregisterDatabase(m_database);
        m_database->UnregisterServices();
        ZubNet::Get()->Shutdown();
    }

    // Serves one request on another thread with the reply given; the
    // request's bytes come back.
    std::future<std::optional<Bytes>> Serve(Bytes reply)
    {
        // The reply is copied into the lambda because the thread outlives this call. The future of
        // std::async waits in its destructor, so the thread cannot outlast the test body that
        // holds it and m_listening stays valid for it.
        return std::async(std::launch::async, [this, reply]() -> std::optional<Bytes> {
            Net::Socket connection = m_listening->Accept();
            // An empty result never equals a request, so a failed accept shows up as a failed
            // comparison in the test.
            if (!connection.IsValid())
                return std::nullopt;
            std::optional<Bytes> request = testsupport::RawTcpPeer::ReadFrame(connection);
            testsupport::RawTcpPeer::SendFrame(connection, reply);
            // The socket closes when the lambda returns, so this keeps the connection open for 100
            // ms after the reply has gone out.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return request;
        });
    }

    // A request of this node to the manager: type, sender, database 7, service 30.
    static Bytes Request(Bytes const& command)
    {
        testsupport::ByteStream header;
        ZubNet::Message::operator<<(header, ZubNet::Message::Header(0x9701, ZubNet::GetGuid()));
        // The two six-byte fields match the ids given to m_database and m_manager below. The
        // command starts with its two-byte id: 0 1 for Sync, 0 2 for Update followed by a map.
        return Concat({header.Bytes(), {0, 0, 0, 0, 0, 7}, {0, 0, 0, 0, 0, 30}, command});
    }

    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    // Declared before m_manager, whose constructor takes a reference to it.
    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(7, true)};
    qor::counted_ref<Manager> m_manager{new Manager(30, *m_database)};
    // Empty until SetUp has entered the namespace; a plain member would open its socket too early.
    std::optional<testsupport::RawTcpPeer> m_listening;
    std::optional<testsupport::FakePeer> m_announced;
    bool m_started = false;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"IdMapperManagerLanTest"};
};

// The cases share one manager and build on each other: the two refused replies come while the
// mappers are still empty, and the repeat and the conflict need the pairs that the whole reply
// recorded.
TEST_F(IdMapperManagerLanTest, ABackupAppliesTheActiveServersMappingsOnlyFromAWholeReply)
{
    SchemaArchiveIdMap const mappings{{Cues, {{100, 65536}, {101, 65537}}}, {Pages, {{3, 3}}}, {12, {{1, 1}}}};
    // A reply is a two-byte code, 0 for success, and then the map.
    Bytes const whole = Concat({{0, 0}, LanWritten(mappings)});
    std::string const name = Active.GetTextName(true).c_str();
    struct Case {
        char const* name;
        Bytes reply;
        bool synced;
        ArchiveIdMap cues;
        std::size_t malformed;
    };
    // Cutting four bytes takes just the end word of the whole map, so all pairs are still readable
    // and yet none may be applied. In the last case object 102 asks for archive id 65536, which
    // object 100 holds: the sync fails, but the reply read whole and is not logged as malformed.
    Case const cases[] = {
        {"the peer's own code", {0, 3}, false, {}, 0},
        {"a map cut short", Bytes(whole.begin(), whole.end() - 4), false, {}, 1},
        // Schema 12 has no mapper here and is passed over.
        {"the whole map", whole, true, {{100, 65536}, {101, 65537}}, 0},
        {"again: every pair is there already", whole, true, {{100, 65536}, {101, 65537}}, 0},
        {"a pair that conflicts",
         Concat({{0, 0}, LanWritten({{Cues, {{102, 65536}}}})}),
         false,
         {{100, 65536}, {101, 65537}},
         0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        // The serving thread has to be started first, since SyncFrom needs the reply before it can
        // return.
        auto served = Serve(c.reply);
        EXPECT_EQ(m_manager->SyncFrom(Active), c.synced);
        EXPECT_EQ(served.get(), Request({0, 1}));
        EXPECT_EQ(m_manager->GetIdMapper(Cues)->GetArchiveIdMap(), c.cues);
        EXPECT_EQ(Count("Malformed mapper sync from " + name), c.malformed);
    }
    EXPECT_EQ(m_manager->GetIdMapper(Pages)->GetArchiveIdMap(), (ArchiveIdMap{{3, 3}}));
}

TEST_F(IdMapperManagerLanTest, AnUpdateCarriesTheCommitsArchiveIdsToEachBackup)
{
    // Pages has no pairs but is still part of the message, as a schema id followed directly by an
    // end word.
    SchemaArchiveIdMap const update{{Cues, {{100, 65536}}}, {Pages, {}}};
    // The request must be the same whether the peer accepts the update or answers with code 2.
    for (Bytes const& reply : {Bytes{0, 0}, Bytes{0, 2}}) {
        auto served = Serve(reply);
        m_manager->UpdateTo({Active}, update);
        EXPECT_EQ(served.get(), Request(Concat({{0, 2}, LanWritten(update)})));
    }
}

// Without an application object this server is a backup whose active
// server is this node: the pull after a conflict goes over the LAN to this
// node's own tree, while the update's handler still runs.
TEST_F(IdMapperManagerLanTest, ABackupPullsEveryMappingAgainAfterAConflictingUpdate)
{
    // An active server would keep its mappers after a conflict and pull nothing, so the test would
    // prove nothing.
    ASSERT_FALSE(m_database->IsActiveServer());
    Comm::IdMapperRef const cues = m_manager->GetIdMapper(Cues);
    ASSERT_TRUE(cues->Map(65536, 100));
    // An update that arrives before initialization is answered but not applied, so the conflict
    // needs an initialized manager.
    ASSERT_TRUE(m_manager->Initialize(Task::NullProgress));
    // Object 99 is recorded first; object 101 then asks for 65536, which object 100 holds, and
    // that starts the pull. This node answers with its own current map, so the refill brings back
    // 99 and 100 and nothing for 101.
    testsupport::MessageStream stream(LanWritten({{Cues, {{99, 99}, {101, 65536}}}}));
    EXPECT_TRUE(m_manager->ProcessUpdate(stream, Active));
    EXPECT_EQ(stream.committed.size(), 1u);
    EXPECT_EQ(Count("Resynchronizing ID mappers from " + std::string(ZubNet::GetGuid().GetTextName(true).c_str())), 1u);
    EXPECT_EQ(Count("ID mappers kept as they are: no mappings from the active server"), 0u);
    // Whoever holds the mapper must see the refilled pairs, so the pull may not put a new mapper
    // in its place.
    EXPECT_EQ(m_manager->GetIdMapper(Cues).get(), cues.get());
    EXPECT_EQ(cues->GetArchiveIdMap(), (ArchiveIdMap{{99, 99}, {100, 65536}}));
}

} // namespace
