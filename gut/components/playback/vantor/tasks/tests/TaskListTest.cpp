// The task list: the authority over injected node events, the local passes
// on a clock of the test's own, and the replicated tasks of a playback
// cloud in a network namespace of the test's own.

#include "playback/vantor/tasks/pb_fade_master_task.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "playback/playback/pb_system.h"
#include "playback/playback/pb_task.h"

#include "cloud/cloud.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ZubNet::Node::Attributes;

Gut::DeviceId TaskDevice(std::uint8_t last)
{
    return Gut::DeviceId({0x00, 0x1b, 0x21, 0x00, 0x00, last});
}

Attributes TaskNode(unsigned int type, unsigned int index, std::uint8_t last, Gut::RunState state = Gut::Running)
{
    Attributes attrs;
    attrs.m_guid = Gut::Guid(type, index, TaskDevice(last));
    attrs.m_runState = state;
    return attrs;
}

Gut::Guid g_taskSelf;
Gut::Guid TaskSelf()
{
    return g_taskSelf;
}

// The caches as a node of that guid sees the nodes' events, from empty.
void SeeNodes(Gut::Guid const& self, std::vector<Attributes> const& nodes)
{
    g_taskSelf = self;
    pb::CTaskList::ConsoleNodes().SetSelf(&TaskSelf);
    pb::CTaskList::NetNumNodes().SetSelf(&TaskSelf);
    pb::CTaskList::ConsoleNodes().Refresh();
    pb::CTaskList::NetNumNodes().Refresh();
    for (Attributes const& attrs : nodes) {
        pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::NodeUp, attrs, attrs);
        pb::CTaskList::NetNumNodes().HandleEvent(ZubNet::Node::NodeUp, attrs, attrs);
    }
}

TEST(TaskListAuthorityTest, TheRunningConsoleOfTheSmallestGuidIsTheAuthorityOfAllAndOfItsNet)
{
    Attributes const a = TaskNode(1, 2, 0x02);
    Attributes const b = TaskNode(1, 1, 0x09);
    Attributes const c = TaskNode(1, 1, 0x05);
    Attributes const idle = TaskNode(1, 1, 0x01, Gut::Idle);
    std::vector<Attributes> const nodes = {a, b, c, idle};
    struct Case {
        char const* who;
        Gut::Guid self;
        std::vector<Attributes> nodes;
        bool authority;
        bool netNumAuthority;
    };
    std::vector<Case> const cases = {
        {"the smallest hardware address of the smallest net", c.GetGuid(), nodes, true, true},
        {"a larger hardware address of that net", b.GetGuid(), nodes, false, false},
        {"alone in net 2", a.GetGuid(), nodes, false, true},
        {"a console not running yet, though its address is smallest", idle.GetGuid(), nodes, false, false},
        {"an output node while consoles run", Gut::Guid(19, 1, TaskDevice(0x00)), nodes, false, false},
        {"a console when no console is known", b.GetGuid(), {}, true, true},
        {"an output node when no console is known", Gut::Guid(19, 1, TaskDevice(0x00)), {}, true, true},
        {"a console when only output nodes run", c.GetGuid(), {TaskNode(19, 1, 0x00)}, true, true},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.who);
        SeeNodes(test.self, test.nodes);
        EXPECT_EQ(pb::CTaskList::IsAuthority(), test.authority);
        EXPECT_EQ(pb::CTaskList::IsNetNumAuthority(), test.netNumAuthority);
    }
}

TEST(TaskListAuthorityTest, TheAuthorityMovesAsConsolesComeRunAndGo)
{
    Attributes const b = TaskNode(1, 1, 0x09);
    Attributes const c = TaskNode(1, 1, 0x05, Gut::Idle);
    SeeNodes(b.GetGuid(), {b, c});
    EXPECT_TRUE(pb::CTaskList::IsAuthority());
    Attributes running = c;
    running.m_runState = Gut::Running;
    pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::RunStateChanged, c, running);
    EXPECT_FALSE(pb::CTaskList::IsAuthority());
    pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::NodeDown, running, running);
    EXPECT_TRUE(pb::CTaskList::IsAuthority());
}

// A local task that says what it was given and does what the test asks.
class StepTask : public pb::CTask {
public:
    StepTask(std::string name, std::vector<std::string>& log, int& destroyed, bool finishes,
             testsupport::ManualSource* clock = nullptr, unsigned int takes = 0)
        : m_name(std::move(name)), m_log(log), m_destroyed(destroyed), m_finishes(finishes), m_clock(clock),
          m_takes(takes)
    {}
    ~StepTask() override { ++m_destroyed; }
    bool Process(Os::TimeMs now) override
    {
        m_log.push_back(m_name + "@" + std::to_string(static_cast<std::uint32_t>(now)));
        if (m_clock)
            m_clock->Advance(m_takes);
        if (m_queues) {
            pb::CTaskList::QueueLocalTask(m_queues.release());
        }
        return m_finishes;
    }
    std::unique_ptr<pb::CTask> m_queues;

private:
    std::string const m_name;
    std::vector<std::string>& m_log;
    int& m_destroyed;
    bool const m_finishes;
    testsupport::ManualSource* const m_clock;
    unsigned int const m_takes;
};

TEST(TaskListLocalTest, APassStopsAtItsBudgetAndKeepsTheOrderAcrossTheWrap)
{
    // Both the budget's clock and the pass's time wrap within the pass.
    testsupport::ManualSource clock(0x1FFFFFE00ull);
    pb::CTaskList::SetClock(clock);
    std::vector<std::string> log;
    int destroyed = 0;
    auto* slow = new StepTask("slow", log, destroyed, false, &clock, 600);
    slow->m_queues = std::make_unique<StepTask>("new", log, destroyed, true);
    pb::CTaskList::QueueLocalTask(new StepTask("again", log, destroyed, false));
    pb::CTaskList::QueueLocalTask(slow);
    pb::CTaskList::QueueLocalTask(new StepTask("slower", log, destroyed, true, &clock, 600));
    pb::CTaskList::QueueLocalTask(new StepTask("late", log, destroyed, true));

    pb::CTaskList::ProcessLocal(Os::TimeMs(0xFFFFFFF0));
    // "late" found 1,200 ms gone and waits; "new" came in during the pass.
    EXPECT_EQ(log, (std::vector<std::string>{"again@4294967280", "slow@4294967280", "slower@584"}));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pb::CTaskList::LocalCount(), 4u);

    log.clear();
    pb::CTaskList::ProcessLocal(Os::TimeMs(100));
    EXPECT_EQ(log, (std::vector<std::string>{"new@100", "again@100", "slow@100", "late@700"}));
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(pb::CTaskList::LocalCount(), 2u);

    // What still waits is destroyed when the list stops.
    pb::CTaskList::Finalize();
    EXPECT_EQ(destroyed, 5);
    EXPECT_EQ(pb::CTaskList::LocalCount(), 0u);
    pb::CTaskList::SetClock(Os::MonotonicClock());
}

class TaskListCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_cloud.Error().empty())
            GTEST_SKIP() << m_cloud.Error();
        ASSERT_TRUE(m_cloud.Start());
    }
    void TearDown() override { pb::CTaskList::Finalize(); }

    static cloud::Guid PushFade(std::int32_t sort, pb::HPlayback const& playback, std::uint32_t end)
    {
        auto* task =
            new pb::CFadeMasterTask(sort, 0, pb::Playback::FullPos, Os::TimeMs(0), Os::TimeMs(end), playback->guid);
        return pb::Cloud()->Push(task, cloud::Cloud::DefaultMode, true, false)->guid;
    }

    testsupport::ConsoleCloud m_cloud;
};

TEST_F(TaskListCloudTest, TheAuthorityRunsTheReplicatedTasksInSortOrderAndDeletesTheFinished)
{
    pb::HPlayback const playback = m_cloud.PlaybackOn(0, 1);
    ASSERT_TRUE(playback.IsValid());
    // Made before the list started: only the load finds it.
    cloud::Guid const early = PushFade(900, playback, 5000);
    pb::CTaskList::Initialize();
    pb::CTaskList::LoadQueue();
    EXPECT_EQ(pb::CTaskList::TaskMap(), (std::map<std::int32_t, cloud::Guid>{{900, early}}));
    // New keys follow every key the list has seen, loaded ones too.
    EXPECT_GT(pb::CTaskList::NextSort(), 900);

    cloud::Guid const reported = PushFade(2000, playback, 1000);
    ASSERT_TRUE(testsupport::Eventually([] { return pb::CTaskList::TaskMap().count(2000) == 1; }, 5000));
    EXPECT_EQ(pb::CTaskList::TaskMap().at(2000), reported);
    EXPECT_EQ(pb::CTaskList::NextSort(), 2001);
    // A task the control side does not run is passed over.
    auto* plain = new pb::FadeMasterTask(1500, 0, 0, Os::TimeMs(0), Os::TimeMs(1), playback->guid);
    cloud::Guid const skipped = pb::Cloud()->Push(plain, cloud::Cloud::DefaultMode, true, false)->guid;
    ASSERT_TRUE(testsupport::Eventually([] { return pb::CTaskList::TaskMap().size() == 3; }, 5000));

    // Another console with a smaller guid than this node's runs: this node
    // leaves the tasks alone.
    Attributes const other = TaskNode(1, 1, 0x01);
    ASSERT_TRUE(pb::CTaskList::IsAuthority());
    pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::NodeUp, other, other);
    pb::CTaskList::Process(Os::TimeMs(2500));
    EXPECT_EQ(playback->FaderPos(), testsupport::ConsoleCloud::Half);
    EXPECT_EQ(pb::CTaskList::TaskMap().size(), 3u);

    // It goes: this node runs them in sort order. The 5000 ms fade sets its
    // half, then the 1000 ms one, ended, its full level and goes from every
    // node.
    pb::CTaskList::ConsoleNodes().HandleEvent(ZubNet::Node::NodeDown, other, other);
    pb::CTaskList::Process(Os::TimeMs(2500));
    EXPECT_EQ(playback->FaderPos(), pb::Playback::FullPos);
    EXPECT_FALSE(pb::Cloud()->Object(reported).IsValid());
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            return pb::CTaskList::TaskMap() == std::map<std::int32_t, cloud::Guid>{{900, early}, {1500, skipped}};
        },
        5000));
}

} // namespace
