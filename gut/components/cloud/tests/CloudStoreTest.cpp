/*
 * Tests a cloud's object store: what its reads return, what its queues send at the next push, and
 * how its locks hold other threads back. The fixture starts two nodes on one fake LAN and keeps
 * references to node a and its store; objects enter through a's cloud and are looked for in the
 * store or in the bytes of the datagrams that a recorded. The LAN's clock and deliveries move only
 * when a test moves them, while the lock checks use real threads and real waiting times.
 */
#include "cloud/cloud.h"
#include "cloud/cloud_store.h"

#include "cloud/tests/FakeLan.h"
#include "cloud/tests/Replicas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using cloud::Guid;
using cloud::HObject;
using cloudtest::Bytes;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Level;
using cloudtest::Node;
using cloudtest::Start;

namespace {

// The store of one started node, beside a second node that hears it.
class CloudStoreTest : public ::testing::Test {
protected:
    // The LAN holds its nodes by unique_ptr, so the reference a stays valid when adding b makes
    // the list grow.
    CloudStoreTest() : a(lan.Add(Node(1, 0x01))), b(lan.Add(Node(2, 0x02))), store(a.cloud.Store())
    {
        lan.Set(100000);
        Start(a);
        Start(b);
    }

    HObject<Level> PushLevel(unsigned int group, std::int32_t value)
    {
        auto* level = new Level(&a.cloud, group);
        level->level = value;
        return HObject<Level>(a.cloud.Push(level));
    }

    static std::set<Guid> Ids(std::vector<std::shared_ptr<cloud::Object>> const& objects)
    {
        std::set<Guid> ids;
        for (std::shared_ptr<cloud::Object> const& object : objects)
            ids.insert(object->guid);
        return ids;
    }

    // Whether a datagram sent since `from` carries the 4 bytes of a level,
    // in either byte order.
    bool Sent(std::size_t from, std::int32_t value) const
    {
        // 0x5A17C0DE, for example, is looked for as 5A 17 C0 DE and as DE C0 17 5A.
        auto const v = static_cast<std::uint32_t>(value);
        std::uint8_t const big[] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                                    std::uint8_t(v)};
        std::uint8_t const little[] = {big[3], big[2], big[1], big[0]};
        for (std::size_t i = from; i < a.datagrams.size(); ++i) {
            Bytes const& bytes = a.datagrams[i];
            for (auto const* pattern : {big, little})
                if (std::search(bytes.begin(), bytes.end(), pattern, pattern + 4) != bytes.end())
                    return true;
        }
        return false;
    }

    // Declared first because the references below are initialised from it, in the order of
    // declaration.
    FakeLan lan;
    FakeNode& a;
    FakeNode& b;
    cloud::ObjectStore& store;
};

TEST_F(CloudStoreTest, SynchronisationReadsLiveObjectsAndOneEntryUnderTheTableLock)
{
    HObject<Level> kept = PushLevel(7, 1);
    HObject<Level> gone = PushLevel(7, 2);
    HObject<Level> other = PushLevel(8, 3);
    a.cloud.Delete(gone.Get());

    EXPECT_EQ(Ids(store.LiveObjects()), (std::set<Guid>{kept->guid, other->guid}));
    EXPECT_EQ(Ids(store.LiveMembers(7)), (std::set<Guid>{kept->guid}));
    EXPECT_TRUE(store.LiveMembers(42).empty());
    EXPECT_FALSE(store.GroupTime(7) < kept->time) << "a group is as new as its newest member";
    EXPECT_EQ(static_cast<std::uint32_t>(store.GroupTime(43)), 0u);

    // The deleted entry is still given, so that its requester learns it is gone.
    bool deleted = false;
    EXPECT_TRUE(store.WithEntry(
        gone->guid, [&](cloud::Object& object) { deleted = (object.flags & cloud::Object::Deleted) != 0; }));
    EXPECT_TRUE(deleted);
    bool asked = false;
    // No node of this LAN has device 0x09, so the guid is unknown: the result is false and the
    // callback does not run.
    EXPECT_FALSE(store.WithEntry(Guid(cloudtest::Device(0x09), 77), [&](cloud::Object&) { asked = true; }));
    EXPECT_FALSE(asked);

    // While the answer is written no other thread reaches the table.
    std::future_status during = std::future_status::ready;
    // Declared outside the callback: the destructor of a future from std::async waits for its
    // task, and inside the callback that task would still be waiting for the table lock.
    std::future<std::size_t> reader;
    store.WithEntry(kept->guid, [&](cloud::Object&) {
        reader = std::async(std::launch::async, [this] { return store.StoredObjects(); });
        during = reader.wait_for(std::chrono::milliseconds(50));
    });
    EXPECT_EQ(during, std::future_status::timeout);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The deleted object still has an entry but is not counted.
    EXPECT_EQ(reader.get(), 2u);
}

TEST_F(CloudStoreTest, QueuedObjectsAndGroupsLeaveOnceWithTheNextPeriodicPush)
{
    // Four differing bytes make a chance match in a datagram unlikely; a small value such as 1
    // would be searched for as 00 00 00 01.
    HObject<Level> single = PushLevel(7, 0x5A17C0DE);
    HObject<Level> member = PushLevel(8, 0x6B28D1EF);
    HObject<Level> apart = PushLevel(9, 0x7C39E2F0);
    lan.Deliver();

    // Sent looks only at datagrams from this mark on, so the copies from the first pushes do not
    // count.
    std::size_t at = a.datagrams.size();
    EXPECT_FALSE(store.QueueObject(Guid(cloudtest::Device(0x09), 77)));
    store.Push();
    EXPECT_EQ(a.datagrams.size(), at) << "nothing queued, nothing sent";

    EXPECT_TRUE(store.QueueObject(single->guid));
    store.QueueGroup(8);
    store.Push();
    EXPECT_TRUE(Sent(at, single->level));
    EXPECT_TRUE(Sent(at, member->level)) << "a queued group sends its members";
    EXPECT_FALSE(Sent(at, apart->level));

    at = a.datagrams.size();
    store.Push();
    EXPECT_EQ(a.datagrams.size(), at) << "the queues are emptied by the push";

    // The handle still gives the deleted object's level, which the last check searches for.
    a.cloud.Delete(member.Get());
    at = a.datagrams.size();
    store.QueueAll();
    store.Push();
    EXPECT_TRUE(Sent(at, single->level));
    EXPECT_TRUE(Sent(at, apart->level));
    EXPECT_FALSE(Sent(at, member->level)) << "a deleted object is not pushed";
}

TEST(CloudStoreSectionTest, LockAllWaitsForASectionHeldAndHoldsEveryOneUntilReleased)
{
    FakeLan lan;
    FakeNode& node = lan.Add(Node(1, 0x01));
    Start(node);
    cloud::ObjectStore& c = node.cloud.Store();

    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        c.TableLock().Lock();
        holding.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set before the unlock, so that whoever gets the lock next is bound to see it true.
        released.store(true);
        c.TableLock().Unlock();
    });
    // Without this wait LockAll could take the lock before the holder does, and the check on
    // `released` would fail.
    for (int i = 0; i < 1000 && !holding.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(holding.load());
    c.LockAll(true);
    EXPECT_TRUE(released.load()) << "taken only once the holder let go";
    holder.join();

    // One reader of each section, from other threads: none gets through
    // until the sections are released.
    std::vector<std::pair<char const*, std::function<void()>>> const readers = {
        {"object table", [&] { c.StoredObjects(); }},
        {"incoming queue", [&] { c.IncomingObjects(); }},
        {"factory tables", [&] { c.ObjFactoryForType(cloudtest::LevelType); }},
    };
    std::vector<std::future<void>> reads;
    for (auto const& [name, read] : readers)
        reads.push_back(std::async(std::launch::async, read));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // These are EXPECTs because an early return would leave the sections locked, and the futures'
    // destructors would then wait for readers that cannot go on. A wait of 0 ms only polls.
    for (std::size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << readers[i].first;
    c.LockAll(false);
    for (std::size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].wait_for(std::chrono::seconds(5)), std::future_status::ready) << readers[i].first;
}

} // namespace
