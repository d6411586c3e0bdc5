// The task list across threads, as the LAN framework's threads, the main
// loop and the producers of tasks meet it; run under ThreadSanitizer too.

#include "playback/vantor/tasks/pb_task_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Two tests drive the static pb::CTaskList from several threads. In the first, one thread feeds
// node events to the authority caches and another queues tasks, while the test's own thread asks
// for the authority and runs the local passes; its final checks come after both threads have
// joined. The second draws sort keys on two threads and checks that together they form one
// unbroken run.
ZubNet::Node::Attributes ThreadNode(unsigned int index, std::uint8_t last, Gut::RunState state)
{
    ZubNet::Node::Attributes attrs;
    attrs.m_guid = Gut::Guid(1, index, Gut::DeviceId({0x00, 0x1b, 0x21, 0x00, 0x00, last}));
    attrs.m_runState = state;
    return attrs;
}

// Finishes on its third pass.
class ThirdPassTask : public pb::CTask {
public:
    explicit ThirdPassTask(std::atomic<int>& finished) : m_finished(finished) {}
    bool Process(Os::TimeMs) override
    {
        // A plain int is enough: only Process touches it, and the passes all run on the test's own
        // thread. Passes one and two return false and keep the task queued.
        if (++m_passes < 3)
            return false;
        ++m_finished;
        return true;
    }

private:
    std::atomic<int>& m_finished;
    int m_passes = 0;
};

TEST(TaskListThreadsTest, NodeEventsOnOneThreadWhileTheMainLoopAsksAndProcesses)
{
    constexpr int Events = 4000;
    constexpr int Tasks = 2000;
    std::atomic<bool> done{false};
    std::thread lan([&] {
        for (int i = 0; i < Events; ++i) {
            ZubNet::Node::Attributes const idle = ThreadNode(1 + i % 3, static_cast<std::uint8_t>(i % 7), Gut::Idle);
            ZubNet::Node::Attributes running = idle;
            running.m_runState = Gut::Running;
            pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::NodeUp, running, running);
            // This cache gets only the NodeUp event, so its nodes are never stopped; the checks at
            // the end look at the console cache alone.
            pb::CTaskList::NetNumNodes().HandleEvent(ZubNet::Node::NodeUp, running, running);
            ZubNet::Node::Attributes moved = running;
            // The node changes its guid while running: for i = 5 it comes up with index 3 and
            // moves to 6.
            moved.m_guid.SetNodeIndex(4 + i % 3);
            pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::GuidChanged, running, moved);
            ZubNet::Node::Attributes stopped = moved;
            stopped.m_runState = Gut::Idle;
            pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::RunStateChanged, moved, stopped);
        }
        done = true;
    });
    std::atomic<int> finished{0};
    std::thread producer([&] {
        for (int i = 0; i < Tasks; ++i)
            pb::CTaskList::QueueLocalTask(new ThirdPassTask(finished));
    });
    // The main loop: bounded by count, whatever the other threads do.
    for (int pass = 0; pass < 100000 && (!done || finished < Tasks); ++pass) {
        // The answer shifts with the other thread's events, so it is dropped; what counts here is
        // asking during them.
        static_cast<void>(pb::CTaskList::IsAuthority());
        static_cast<void>(pb::CTaskList::IsNetNumAuthority());
        pb::CTaskList::ProcessLocal(Os::TimeMs(static_cast<std::uint32_t>(pass)));
    }
    lan.join();
    producer.join();
    // A task queued just before the producer ended may have had no pass yet, and it needs three.
    for (int pass = 0; pass < 3; ++pass)
        pb::CTaskList::ProcessLocal(Os::TimeMs(0));
    EXPECT_EQ(finished.load(), Tasks);
    EXPECT_EQ(pb::CTaskList::LocalCount(), 0u);
    // Every node ended idle: none is left.
    EXPECT_TRUE(pb::CTaskList::ConsoleNodes().Nodes().empty());
    EXPECT_TRUE(pb::CTaskList::IsAuthority());
}

TEST(TaskListThreadsTest, SortKeysFromTwoThreadsAreAllDifferent)
{
    constexpr int PerThread = 20000;
    std::vector<std::int32_t> first(PerThread), second(PerThread);
    std::int32_t const before = pb::CTaskList::NextSort();
    std::thread a([&] { std::generate(first.begin(), first.end(), &pb::CTaskList::NextSort); });
    std::thread b([&] { std::generate(second.begin(), second.end(), &pb::CTaskList::NextSort); });
    a.join();
    b.join();
    std::set<std::int32_t> keys(first.begin(), first.end());
    keys.insert(second.begin(), second.end());
    EXPECT_EQ(keys.size(), 2u * PerThread);
    // With the size check this rules out gaps as well as duplicates: if before is 5, the 40000
    // keys are exactly 6 to 40005.
    EXPECT_EQ(*keys.begin(), before + 1);
    EXPECT_EQ(*keys.rbegin(), before + 2 * PerThread);
}

} // namespace
