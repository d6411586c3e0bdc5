/*
 * Opens and closes a Client on the test LAN of a DiscoveryHub and checks what it leaves in the
 * database manager and the log. The hub attaches databases to nodes, supplies the clock that
 * discovery time is measured on and keeps the messages sent. A client finds its server by local
 * id, so the server must be open and advertising before the client's Open.
 */
#include "system/comm/database/comm_client.h"

#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_discovery_message.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/object/comm_exception.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/DiscoveryHub.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Comm::Client;
using Hub = testsupport::DiscoveryHub;

class ClientTest : public ::testing::Test {
protected:
    std::size_t Count(std::string const& text) const
    {
        // The local copy gives begin and end one and the same list; a text counts when it matches
        // in full, not in part.
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }
    bool Registered(std::uint32_t id) const { return Comm::DatabaseManager::Get()->GetDatabase(id).get() != nullptr; }

    // First, so that the databases go before their LAN.
    Hub m_hub;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ClientTest"};
};

TEST_F(ClientTest, LocalIdZeroIsNoClient)
{
    EXPECT_THROW(Client client(0), Comm::Exception);
    EXPECT_EQ(Count("Database local ID is not a valid client database ID"), 1u);
}

// Without a server the client fails to open after its discovery, closed and
// out of the database manager.
TEST_F(ClientTest, AClientWithoutAServerFailsToOpenAfterItsDiscovery)
{
    qor::counted_ref<Client> client(new Client(21));
    m_hub.Add(3, 9).Attach(*client);
    Os::ClockMs const start = m_hub.clock.Monotonic().Now();
    EXPECT_FALSE(client->Open(Task::NullProgress));
    // Exact equality: the failed Open goes through all discovery rounds, neither giving up early
    // nor adding a wait of its own.
    EXPECT_EQ(m_hub.clock.Monotonic().Now() - start,
              Comm::StateManager::DiscoverRounds * Comm::StateManager::DiscoverSpacing);
    EXPECT_FALSE(client->IsOpen());
    EXPECT_FALSE(client->GetStateManager().IsInitialized());
    EXPECT_FALSE(Registered(21));
}

TEST_F(ClientTest, AClientOpensOnceOnItsServerAndClosesOutOfTheManager)
{
    qor::counted_ref<Comm::Database> server(new testsupport::MemoryDatabase(21, true));
    m_hub.Add(2, 1).Attach(*server);
    ASSERT_TRUE(server->Open(Task::NullProgress));
    // Must come before the client's Open, which shares local id 21 with this server and looks for
    // it by discovery.
    server->GetStateManager().EnableClientAdvertise();
    qor::counted_ref<Client> client(new Client(21));
    m_hub.Add(3, 9).Attach(*client);
    ASSERT_TRUE(client->Open(Task::NullProgress));
    EXPECT_TRUE(client->IsOpen());
    EXPECT_TRUE(Registered(21));
    // The guid is built from the 2 and 1 the server's node was added with, so the client settled
    // on that node and not on its own, 3 and 9.
    EXPECT_EQ(client->GetServerId(), Gut::Guid(2, 1, Gut::DeviceId()));
    std::size_t const discovers = m_hub.Sent(Comm::Discovery::DiscoverCommand).size();
    EXPECT_TRUE(client->Open(Task::NullProgress));
    // An unchanged count shows that Open on an open client returns true without another discovery.
    EXPECT_EQ(m_hub.Sent(Comm::Discovery::DiscoverCommand).size(), discovers);
    // Arrays that are not there are passed over.
    client->reinitArrays({});
    client->reinitArrays({4, 5});
    client->Close(Task::NullProgress);
    EXPECT_FALSE(client->IsOpen());
    EXPECT_FALSE(client->GetStateManager().IsInitialized());
    EXPECT_FALSE(Registered(21));
    // Closing again finalizes again and leaves the manager alone.
    client->Close(Task::NullProgress);
}

} // namespace
