// Consoles on the test LAN elect one task-list authority: each node is this
// test program again, a console's critical process in a namespace of its
// own with net number machine + 1. Only running consoles count, the one of
// the smallest net number wins, a replicated task is run and deleted by it
// alone, and when it leaves the LAN the others agree on the next once its
// record has expired.

#include "playback/vantor/tasks/pb_fade_master_task.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/application/gutapplication.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t TaskListLanPort = 6771;

// "authority all=<0|1> net=<0|1> first=<net number of the first console, 0 for none>".
std::string AuthorityLine()
{
    Gut::Guid const first = pb::CTaskList::ConsoleNodes().First();
    return std::string("authority all=") + (pb::CTaskList::IsAuthority() ? "1" : "0") +
           " net=" + (pb::CTaskList::IsNetNumAuthority() ? "1" : "0") +
           " first=" + std::to_string(first.IsValid() ? first.GetNodeIndex() : 0);
}

// Run by the LAN test as a node: "start" (the playback cloud and the task
// list), "run" (this process reaches Running), "authority", "fade <ms>" (a
// fade task of that length from now, of no playback), "process" (a pass of
// the task list now), "tasks", "leave" (off the LAN, the process staying),
// "quit".
TEST(TaskListLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    testsupport::PlaybackLanNode node(*area, L"playback", TaskListLanPort);
    ASSERT_TRUE(node.Joined());
    bool started = false;
    node.Serve([&](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            // The library's playback hooks start the task list and load its queue.
            started = testsupport::PlaybackLanNode::Start();
            testsupport::PlaybackLanSay(started ? "started" : "failed");
        } else if (command == "run") {
            GutApplication::Get()->SetRunState(Gut::Running);
            testsupport::PlaybackLanSay("running");
        } else if (command == "authority") {
            testsupport::PlaybackLanSay(AuthorityLine());
        } else if (command == "fade") {
            std::uint32_t ms = 0;
            words >> ms;
            Os::TimeMs const now = ZubClock::Get().GetTime();
            cloud::Guid const none{Gut::DeviceId(), 0x7FFFFFFF};
            auto* task = new pb::CFadeMasterTask(pb::CTaskList::NextSort(), 0, pb::Playback::FullPos, now,
                                                 Os::TimeMs(static_cast<std::uint32_t>(now) + ms), none);
            bool const pushed = pb::Cloud()->Push(task, cloud::Cloud::DefaultMode, true, false).IsValid();
            testsupport::PlaybackLanSay(std::string("fade pushed=") + (pushed ? "1" : "0"));
        } else if (command == "process") {
            pb::CTaskList::Process(ZubClock::Get().GetTime());
            testsupport::PlaybackLanSay("process done");
        } else if (command == "tasks") {
            testsupport::PlaybackLanSay("tasks n=" + std::to_string(pb::CTaskList::TaskMap().size()));
        } else if (command == "leave") {
            pb::CTaskList::Finalize();
            if (pb::Cloud()->IsInitialized())
                pb::Finalize();
            ZubNet::Get()->Shutdown();
            testsupport::PlaybackLanSay("left");
        }
    });
    if (started)
        pb::CTaskList::Finalize();
}

class TaskListLan : public testsupport::PlaybackLanTest {
protected:
    TaskListLan() : PlaybackLanTest(3, "TaskListLanNode.Role") {}

    // Every process in `processes` says the values.
    void ExpectAll(std::vector<unsigned int> const& processes, std::string const& line,
                   std::vector<std::pair<std::string, std::string>> const& values)
    {
        for (unsigned int process : processes)
            EXPECT_TRUE(m_nodes.AskUntil(process, line, values)) << "process " << process;
    }
};

TEST_F(TaskListLan, RunningConsolesAgreeOnOneAuthorityWhichAloneRunsTheTasksAndANewOneAfterItLeaves)
{
    for (unsigned int machine = 0; machine < 3; ++machine)
        Launch(machine, machine, Critical);
    for (unsigned int process = 0; process < 3; ++process)
        ASSERT_TRUE(m_nodes.Ask(process, "start", "started", 60s)) << process;

    // No console runs yet: each one is its own authority.
    ExpectAll({0, 1, 2}, "authority", {{"all", "1"}, {"net", "1"}, {"first", "0"}});

    // Net numbers 2 and 3 run; 1, the smallest, does not yet and is not the authority.
    ASSERT_TRUE(m_nodes.Ask(1, "run", "running"));
    ASSERT_TRUE(m_nodes.Ask(2, "run", "running"));
    ExpectAll({0, 2}, "authority", {{"all", "0"}, {"first", "2"}});
    ExpectAll({1}, "authority", {{"all", "1"}, {"first", "2"}});
    ASSERT_TRUE(m_nodes.Ask(0, "run", "running"));
    ExpectAll({1, 2}, "authority", {{"all", "0"}, {"net", "1"}, {"first", "1"}});
    ExpectAll({0}, "authority", {{"all", "1"}, {"net", "1"}, {"first", "1"}});

    // A fade of no time, made on net 3, reaches every node; ended on every
    // node's clock at once, it is left by the others' passes and deleted
    // on every node by the authority's.
    std::optional<std::string> const fade = m_nodes.Ask(2, "fade 0", "fade");
    ASSERT_TRUE(fade);
    EXPECT_EQ(testsupport::PlaybackLanValue(*fade, "pushed"), "1");
    ExpectAll({0, 1, 2}, "tasks", {{"n", "1"}});
    ASSERT_TRUE(m_nodes.Ask(1, "process", "process"));
    ASSERT_TRUE(m_nodes.Ask(2, "process", "process"));
    ExpectAll({0, 1, 2}, "tasks", {{"n", "1"}});
    ASSERT_TRUE(m_nodes.Ask(0, "process", "process"));
    ExpectAll({0, 1, 2}, "tasks", {{"n", "0"}});

    // The authority leaves the LAN: once its record expires (3000 ms after
    // the last the others heard of it) net 2 takes over.
    ASSERT_TRUE(m_nodes.Ask(0, "leave", "left", 30s));
    for (unsigned int process : {1u, 2u}) {
        bool agreed = false;
        // Each round asks for up to about five seconds.
        for (int round = 0; round < 3 && !agreed; ++round)
            agreed = m_nodes.AskUntil(process, "authority", {{"first", "2"}});
        EXPECT_TRUE(agreed) << "process " << process;
    }
    ExpectAll({1}, "authority", {{"all", "1"}});
    ExpectAll({2}, "authority", {{"all", "0"}});
}

} // namespace
