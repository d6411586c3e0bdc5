/*
 * Drives a SyncWriter with numbered objects against a fake store and checks what reaches it: the
 * order, the thread, the final verdict, and how far Add may run ahead of a stalled write. Disk
 * supplies the write callback, and its mutex guards the state that the test and the writer's
 * thread share.
 */
#include "system/comm/store/comm_sync_writer.h"

#include "system/comm/object/comm_log.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "system/qorlib/thread_safety.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <vector>

namespace storetest {
namespace {

using Comm::ObjectId;
using Comm::ObjectRef;
using Comm::SyncWriter;
using commtest::Stamped;
using namespace std::chrono_literals;

// The ids written, in order, on the writer's thread; `fails` is refused.
struct Disk {
    // Ids in these tests start at 1, so a refused id of 0 refuses nothing. With holding set, the
    // first write blocks until Release.
    explicit Disk(ObjectId refused = 0, bool holding = false) : held(holding), fails(refused) {}

    SyncWriter::Write Writer()
    {
        // The callback keeps a pointer to this Disk, so a test declares the Disk before the writer
        // and thereby destroys it after.
        return [this](ObjectId id, ObjectRef<Comm::Object> const& object) {
            qor::checked_lock hold(lock);
            // The wait gives up the mutex while it blocks, which lets Release and Written take it
            // meanwhile.
            opened.wait(hold.native(), [this]() GUT_REQUIRES(lock) { return !held; });
            // Noted before the null check and the verdict, so a write that throws or is refused
            // still counts as attempted.
            written.push_back(id);
            thread = std::this_thread::get_id();
            if (!object)
                throw std::runtime_error("no object");
            return id != fails;
        };
    }
    void Release()
    {
        {
            qor::checked_lock hold(lock);
            held = false;
        }
        opened.notify_all();
    }
    std::vector<ObjectId> Written()
    {
        qor::checked_lock hold(lock);
        return written;
    }

    qor::checked_mutex lock;
    std::condition_variable opened;
    bool held GUT_GUARDED_BY(lock) = false;
    ObjectId fails GUT_GUARDED_BY(lock) = 0;
    std::vector<ObjectId> written GUT_GUARDED_BY(lock);
    std::thread::id thread;
};

ObjectRef<Comm::Object> Object(int level)
{
    return ObjectRef<Comm::Object>(Stamped(level, 50, 1));
}

TEST(SyncWriterTest, WritesEveryObjectInOrderOnItsOwnThreadAndTellsWhetherAllWereStored)
{
    struct Case {
        char const* name;
        ObjectId fails;
        bool withoutObject;
        bool whole;
    };
    Case const cases[] = {
        {"all stored", 0, false, true},
        {"one refused, the rest still written", 2, false, false},
        {"one whose write throws", 0, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk(c.fails);
        SyncWriter writer(disk.Writer(), Comm::CommLogContext());
        // In the throwing case object 3 is empty and no id is refused, so the exception alone must
        // make Finish answer false.
        for (ObjectId id = 1; id <= 5; ++id)
            writer.Add(id, c.withoutObject && id == 3 ? ObjectRef<Comm::Object>() : Object(static_cast<int>(id)));
        EXPECT_EQ(writer.Finish(), c.whole);
        EXPECT_EQ(disk.Written(), (std::vector<ObjectId>{1, 2, 3, 4, 5}));
        EXPECT_NE(disk.thread, std::this_thread::get_id());
    }
}

TEST(SyncWriterTest, TheReceiverGoesOnWhileTheDiskIsBusyUntilTheQueueIsFull)
{
    Disk disk(0, true);
    std::atomic<unsigned int> added{0};
    std::vector<ObjectId> written;
    {
        SyncWriter writer(disk.Writer(), Comm::CommLogContext());
        // Add is expected to block on a full queue; called on the test's own thread it would never
        // get to Release.
        std::thread receiver([&] {
            for (ObjectId id = 1; id <= SyncWriter::QueueLimit + 10; ++id) {
                writer.Add(id, Object(1));
                ++added;
            }
        });
        // One taken by the held write, the queue full behind it.
        auto const limit = std::chrono::steady_clock::now() + 10s;
        while (added.load() < SyncWriter::QueueLimit + 1 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        // Gives one Add too many the time to show up; without the pause the count could match
        // merely because the receiver had not got further.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(added.load(), SyncWriter::QueueLimit + 1);
        disk.Release();
        receiver.join();
        // The destructor writes what is still queued.
    }
    written = disk.Written();
    // The ten objects beyond the limit must arrive too. An assertion, since back() needs a filled
    // vector.
    ASSERT_EQ(written.size(), SyncWriter::QueueLimit + 10);
    EXPECT_EQ(written.back(), SyncWriter::QueueLimit + 10);
}

} // namespace
} // namespace storetest
