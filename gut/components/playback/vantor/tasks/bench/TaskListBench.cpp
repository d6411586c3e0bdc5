// The task list's pass: 100 local and 50 replicated tasks, each doing a
// counter's work, through CTaskList::Process in a playback cloud of the
// bench's own, beside a plain loop that calls the same tasks' Process from
// two vectors; and IsAuthority over a cache of 20 consoles, beside a plain
// read of the smallest key of the same map under a std::mutex.

#include "playback/vantor/tasks/pb_task_list.h"

#include "playback/playback/pb_system.h"
#include "playback/playback/pb_task.h"

#include "cloud/cloud.h"
#include "system/xtti/xtti.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/QtCore.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The two counts sum to the 150 written out in the benchmark names at the end, so a change here
// needs those names changed too. ReplicatedTasks is also the exact map size the stage waits for.
constexpr int LocalTasks = 100;
constexpr int ReplicatedTasks = 50;
// A type code of the test range: the bench's own replicated task.
constexpr std::uint16_t BenchTaskType = 60907;

// Both tick benchmarks add into this one sum and pass it to DoNotOptimize at their end, which
// keeps the tasks' work from being discarded as unused.
std::uint64_t g_work = 0;

// Never finishes: a counter's work a pass.
class CountingTask : public pb::CTask {
public:
    bool Process(Os::TimeMs now) override
    {
        g_work += static_cast<std::uint32_t>(now);
        return false;
    }
};

// Does the same addition as CountingTask, so the two kinds differ in how they reach the list and
// not in what a call costs. It has two bases: the cloud takes it as a pb::Task, while the
// reference loop calls it through pb::CTask.
class CountingReplicatedTask : public pb::Task, public pb::CTask {
public:
    explicit CountingReplicatedTask(std::int32_t sort) : pb::Task(sort, BenchTaskType, false) {}
    bool Process(Os::TimeMs now) override
    {
        g_work += static_cast<std::uint32_t>(now);
        return false;
    }
};

// One cloud for the program: the list's local queue and the task group.
class TaskStage {
public:
    // The list lets go of the cloud before the cloud goes.
    ~TaskStage()
    {
        pb::CTaskList::Finalize();
        m_held.clear();
    }
    TaskStage(TaskStage const&) = delete;
    TaskStage& operator=(TaskStage const&) = delete;

    // The stage is built on the first call and shared by both tick benchmarks, so they run the
    // same task objects. A failed set-up is not retried: the error stays, and each tick benchmark
    // skips itself with it.
    static TaskStage& Get()
    {
        static TaskStage stage;
        return stage;
    }
    std::string const& Error() const { return m_error; }
    std::vector<pb::CTask*> const& Local() const { return m_local; }
    std::vector<pb::CTask*> const& Replicated() const { return m_replicated; }

private:
    TaskStage()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        testsupport::EnsureQtCore();
        // Start is not tried when the cloud already reports an error. Returning here leaves both
        // task vectors empty and the list uninitialised, so callers must look at Error() first.
        if (!m_cloud.Error().empty() || !m_cloud.Start()) {
            m_error = "no console in a playback cloud: " + m_cloud.Error();
            return;
        }
        pb::CTaskList::Initialize();
        for (int i = 0; i < LocalTasks; ++i) {
            auto* task = new CountingTask();
            m_local.push_back(task);
            pb::CTaskList::QueueLocalTask(task);
        }
        for (int i = 0; i < ReplicatedTasks; ++i) {
            auto* task = new CountingReplicatedTask(pb::CTaskList::NextSort());
            // The handle from Push is kept in m_held until the destructor clears it, after
            // Finalize. m_replicated holds plain pointers to the same tasks for the reference
            // loop.
            m_held.emplace_back(pb::Cloud()->Push(task, cloud::Cloud::DefaultMode, true, false));
            m_replicated.push_back(task);
        }
        // A pushed task need not be in the map at once, so the constructor waits until all 50 are
        // there. Timing earlier would count 150 items for a pass that runs fewer.
        if (!testsupport::Eventually([] { return pb::CTaskList::TaskMap().size() == ReplicatedTasks; }, 5000))
            m_error = "the replicated tasks did not reach the task map";
        else if (!pb::CTaskList::IsAuthority())
            m_error = "this node is not the authority";
    }

    testsupport::ConsoleCloud m_cloud;
    std::string m_error;
    std::vector<pb::CTask*> m_local;
    std::vector<pb::CTask*> m_replicated;
    std::vector<cloud::HObject<cloud::Object>> m_held;
};

void TickGut(benchmark::State& state)
{
    TaskStage& stage = TaskStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    // Each pass gets a time one higher than the last, so the value added to g_work changes from
    // pass to pass. The stage was fetched before the loop, which keeps its set-up out of the
    // timing.
    std::uint32_t now = 1000;
    for (auto _ : state)
        pb::CTaskList::Process(Os::TimeMs(now++));
    benchmark::DoNotOptimize(g_work);
    // Counts 150 items an iteration, as the reference does, so the items per second of the two can
    // be compared directly.
    state.SetItemsProcessed(state.iterations() * (LocalTasks + ReplicatedTasks));
}

void TickReference(benchmark::State& state)
{
    TaskStage& stage = TaskStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    std::uint32_t now = 1000;
    // One iteration is one pass over both vectors with a single time value, local tasks first. It
    // has no queue, map or lock, so it gives the bare cost of 150 virtual calls.
    for (auto _ : state) {
        for (pb::CTask* task : stage.Local())
            task->Process(Os::TimeMs(now));
        for (pb::CTask* task : stage.Replicated())
            task->Process(Os::TimeMs(now));
        ++now;
    }
    benchmark::DoNotOptimize(g_work);
    state.SetItemsProcessed(state.iterations() * (LocalTasks + ReplicatedTasks));
}

std::vector<ZubNet::Node::Attributes> Consoles()
{
    std::vector<ZubNet::Node::Attributes> consoles;
    for (unsigned int i = 0; i < 20; ++i) {
        ZubNet::Node::Attributes attrs;
        // The last device byte runs from 0 to 19 and keeps all 20 guids distinct, while the second
        // argument cycles through 1 to 4. Console 5, for example, gets 2 and the byte 5.
        attrs.m_guid =
            Gut::Guid(1, 1 + i % 4, Gut::DeviceId({0x00, 0x1b, 0x21, 0x00, 0x01, static_cast<std::uint8_t>(i)}));
        attrs.m_runState = Gut::Running;
        consoles.push_back(attrs);
    }
    return consoles;
}

void AuthorityGut(benchmark::State& state)
{
    // The cache is local and filled by one NodeUp event per console before timing starts, so this
    // benchmark needs no TaskStage and measures IsFirst alone.
    pb::CTaskList::ConsoleCache cache;
    for (ZubNet::Node::Attributes const& attrs : Consoles())
        cache.HandleEvent(ZubNet::Node::NodeUp, attrs, attrs);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.IsFirst());
}

void AuthorityReference(benchmark::State& state)
{
    std::mutex lock;
    ZubNet::GuidToAttrsMap nodes;
    for (ZubNet::Node::Attributes const& attrs : Consoles())
        nodes[attrs.GetGuid()] = attrs;
    // Read once outside the loop, so the reference times the lock, the first key and the
    // comparison, but not the lookup of this node's own guid.
    Gut::Guid const self = ZubNet::ApplicationGuid();
    for (auto _ : state) {
        // Stays default-constructed when the map is empty; the test below then gives true through
        // !first.IsValid(). The guid is copied out under the lock and compared after its release.
        Gut::Guid first;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!nodes.empty())
                first = nodes.begin()->first;
        }
        benchmark::DoNotOptimize(!first.IsValid() || first == self);
    }
}

} // namespace

BENCHMARK(TickGut)->Name("Tick150Tasks/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(TickReference)->Name("Tick150Tasks/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(AuthorityGut)->Name("IsAuthority20Consoles/gut")->Unit(benchmark::kNanosecond);
BENCHMARK(AuthorityReference)->Name("IsAuthority20Consoles/reference")->Unit(benchmark::kNanosecond);
