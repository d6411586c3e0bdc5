// Discovery and fail-over among real nodes on the test LAN, each database
// in a node driver of its own: which server every node takes for the active
// one when servers start, die, are cut off and come back.

#include "system/qorlib/thread_safety.h"
#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/DatabaseLanTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace commtest {
namespace {

using namespace std::chrono_literals;
using testsupport::DriverLine;
using testsupport::MonotonicMicros;

// A node is taken for gone 3000 to 3500 ms after its last announcement
// (the LAN framework's expiry); the rest allows for a loaded machine.
constexpr std::int64_t FailOverLimitUs = 5000000;

using StateManagerLanTest = testsupport::DatabaseLanTest;

TEST_F(StateManagerLanTest, ClientsAndALaterBackupFindTheActiveServerAndShareItsInstance)
{
    if (std::string const error = Make(4); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->OpenServer(0), "");
    ASSERT_EQ(m_lan->OpenClient(1), "");
    ASSERT_EQ(m_lan->OpenClient(2), "");
    ASSERT_EQ(m_lan->OpenServer(3), "");

    std::vector<unsigned int> const all{0, 1, 2, 3};
    EXPECT_EQ(m_lan->AwaitServer(all, Guid(0), Limit), "");
    EXPECT_EQ(m_lan->AwaitAlike(all, "dbservers", "servers", Limit), "");
    EXPECT_EQ(Field(1, "dbservers", "servers"), Guid(0) + "," + Guid(3));
    EXPECT_EQ(m_lan->AwaitAlike(all, "dbservers", "instance", Limit), "");
    EXPECT_NE(Field(0, "dbservers", "instance"), "0");
    EXPECT_EQ(Field(0, "dbservers", "cluster"), "0");
    EXPECT_EQ(Field(3, "dbservers", "cluster"), "1");
    EXPECT_EQ(Field(0, "dbservers", "active"), "1");
    EXPECT_EQ(Field(3, "dbservers", "active"), "0");
    EXPECT_EQ(Field(1, "dbservers", "cluster"), "4294967295");
    // The backup took the subscriptions of the clients that came before it.
    EXPECT_EQ(m_lan->AwaitAlike({0, 3}, "dbsubs", "table", Limit), "");
    EXPECT_EQ(Field(3, "dbsubs", "clients"), "2");
}

TEST_F(StateManagerLanTest, WhenTheActiveServerIsKilledDuringCommitsTheBackupTakesOverAndPushesGoOn)
{
    if (std::string const error = Make(4); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(2, 2, Limit), "");

    // Node 2 adds one object after another until told to stop.
    struct Add {
        bool ok;
        std::string id;
        std::int64_t started;
    };
    qor::checked_mutex lock;
    std::vector<Add> adds;
    std::atomic<bool> stop{false};
    auto committer = std::async(std::launch::async, [&] {
        auto const end = std::chrono::steady_clock::now() + Limit;
        for (int level = 0; !stop && std::chrono::steady_clock::now() < end; ++level) {
            std::int64_t const started = MonotonicMicros();
            DriverLine const answer = Ask(2, "dbadd cached " + std::to_string(level));
            qor::checked_lock hold(lock);
            adds.push_back({answer.Ok(), answer.Field("id"), started});
            std::this_thread::sleep_for(20ms);
        }
    });
    auto count = [&] {
        qor::checked_lock hold(lock);
        return adds.size();
    };
    for (auto const end = std::chrono::steady_clock::now() + Limit;
         count() < 20 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    std::size_t const marks[] = {0, Mark(1), Mark(2), Mark(3)};
    std::int64_t const killed = MonotonicMicros();
    Drivers().Kill(0);

    // Each node's own move to the backup, as the server lost.
    std::int64_t moved = 0;
    for (unsigned int node : {1u, 2u, 3u}) {
        DriverLine const change = Drivers().AwaitJournal(
            node,
            [&](DriverLine const& line) {
                return line.text.rfind("event dbserver ", 0) == 0 && line.Field("node") == Guid(node) &&
                       line.Field("old") == Guid(0);
            },
            Limit, marks[node]);
        ASSERT_NE(change.text, "") << "node " << node;
        EXPECT_EQ(change.Field("new"), Guid(1));
        EXPECT_EQ(change.Field("orderly"), "0");
        std::int64_t const at = std::stoll(change.Field("us"));
        EXPECT_LT(at - killed, FailOverLimitUs) << "node " << node;
        // The committer's adds go through once it and the backup itself know.
        if (node != 3)
            moved = std::max(moved, at);
    }
    // Ten more adds after that.
    auto later = [&] {
        qor::checked_lock hold(lock);
        return std::count_if(adds.begin(), adds.end(), [&](Add const& add) { return add.started > moved; });
    };
    for (auto const end = std::chrono::steady_clock::now() + Limit;
         later() < 10 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    stop = true;
    committer.get();

    EXPECT_GE(later(), 10);
    for (Add const& add : adds) {
        if (add.started <= moved)
            continue;
        EXPECT_TRUE(add.ok);
        EXPECT_NE(Field(1, "dbget cached " + add.id, "version"), "") << add.id;
        EXPECT_NE(AwaitEvent(3, "event dbchange array=1 ", "first", add.id, marks[3]).text, "") << add.id;
    }
    // The other client went on with what it held: it fetched nothing again.
    EXPECT_EQ(CountEvents(3, "event dbinit "), 0u);
}

TEST_F(StateManagerLanTest, WhenTheLastEligibleServerGoesEveryNodeTakesTheSameServerThatCameBack)
{
    if (std::string const error = Make(4); !error.empty())
        GTEST_SKIP() << error;
    ASSERT_EQ(m_lan->Open(2, 2, Limit), "");

    // Cut off, the active server loses the role; back, it stays out of it.
    ASSERT_EQ(m_lan->Cut(0, true), "");
    ASSERT_EQ(m_lan->AwaitServer({1, 2, 3}, Guid(1), Limit), "");
    ASSERT_EQ(m_lan->Cut(0, false), "");
    ASSERT_EQ(m_lan->AwaitServer({0, 1, 2, 3}, Guid(1), Limit), "");
    EXPECT_EQ(m_lan->AwaitAlike({0, 1, 2, 3}, "dbservers", "servers", Limit), "");
    EXPECT_EQ(Field(2, "dbservers", "servers"), Guid(1));

    // With the active server gone, each node makes the same one eligible again.
    Drivers().Kill(1);
    EXPECT_EQ(m_lan->AwaitServer({0, 2, 3}, Guid(0), Limit), "");
    EXPECT_EQ(Field(0, "dbservers", "active"), "1");
    std::string const id = Field(2, "dbadd cached 4", "id");
    EXPECT_EQ(Field(0, "dbget cached " + id, "level"), "4");
}

TEST_F(StateManagerLanTest, TwoServersThatDoNotHearEachOtherStartEachAnInstanceOfItsOwn)
{
    if (std::string const error = Make(3); !error.empty())
        GTEST_SKIP() << error;
    for (unsigned int node : {0u, 1u}) {
        ASSERT_EQ(m_lan->Start(node), "");
        ASSERT_TRUE(Ask(node, "dbserver 7 " + m_lan->Directory(node)).Ok());
    }
    // Started within one discovery window, neither answers the other's
    // Discovers before it is open; cut off from each other, neither hears
    // the other's Advertise either, however the two starts fall on a loaded
    // machine.
    ASSERT_EQ(m_lan->Cut(1, true), "");
    // 50 ms apart, so that the millisecond clock gives them different instances.
    auto first = std::async(std::launch::async, [&] { return Ask(0, "dbopen"); });
    std::this_thread::sleep_for(50ms);
    auto second = std::async(std::launch::async, [&] { return Ask(1, "dbopen"); });
    DriverLine const opened[] = {first.get(), second.get()};
    ASSERT_EQ(m_lan->Cut(1, false), "");
    for (DriverLine const& open : opened) {
        ASSERT_TRUE(open.Ok()) << open.text;
        EXPECT_EQ(open.Field("active"), "1") << open.text;
    }
    std::string const instances[] = {Field(0, "dbservers", "instance"), Field(1, "dbservers", "instance")};
    EXPECT_NE(instances[0], instances[1]);
    // Nothing makes them meet: each stays the only server it knows.
    for (unsigned int node : {0u, 1u}) {
        EXPECT_EQ(Field(node, "dbservers", "server"), Guid(node));
        EXPECT_EQ(Field(node, "dbservers", "servers"), Guid(node));
    }

    // A client follows the instance it adopted first, and commits only there.
    ASSERT_EQ(m_lan->OpenClient(2), "");
    std::string const server = Field(2, "dbservers", "server");
    unsigned int const chosen = server == Guid(0) ? 0 : 1;
    ASSERT_EQ(server, Guid(chosen));
    EXPECT_EQ(Field(2, "dbservers", "instance"), instances[chosen]);
    std::string const id = Field(2, "dbadd cached 9", "id");
    EXPECT_EQ(Field(chosen, "dbget cached " + id, "level"), "9");
    EXPECT_FALSE(Ask(1 - chosen, "dbget cached " + id).Ok());
}

} // namespace
} // namespace commtest
