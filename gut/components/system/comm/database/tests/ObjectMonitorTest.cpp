#include "system/comm/database/comm_object_monitor.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "system/qorlib/handle_allocator.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace commtest {
namespace {

using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int MonitorCues = 17;

// Follows the first cue at level 7.
class LevelSeven : public Comm::ObjectMonitor<Fixture> {
public:
    explicit LevelSeven(Comm::Array& array) : ObjectMonitor(array) { Start(); }
    bool Match(Comm::ObjectRef<Fixture> const& ref) const override { return ref && ref->level == 7; }
};

// A change as the monitor's owner hears it: "before>after" by sequence, "-" for nothing.
std::string Told(Gut::Signal const& signal)
{
    auto const& change = dynamic_cast<LevelSeven::ChangeSignal const&>(signal);
    auto const side = [](Comm::ConstObjectRef<Fixture> const& ref) {
        return ref ? std::to_string(ref->GetSequence()) : std::string("-");
    };
    return side(change.before) + ">" + side(change.after);
}

// Hands targetted messages to their handlers, as a console application does.
class Program : public testsupport::TestApplication {
public:
    using TestApplication::TestApplication;
    bool DoRouteMessage(Gut::Message const& message) override { return DespatchTargetted(message); }
};

class ObjectMonitorTest : public ::testing::Test {
protected:
    ObjectMonitorTest()
    {
        Comm::SchemaRef cues(new Comm::Schema(MonitorCues, L"Cues"));
        cues->SetSimpleIdMapper(100);
        cues->SetArchiveSize(200);
        m_database->RegisterSchema(cues);
        m_database->stored[MonitorCues] = {{1, Ref(Stamped(1, 10, 1))}, {2, Ref(Stamped(7, 11, 1))}};
        EXPECT_TRUE(m_database->Initialize(Task::NullProgress));
        m_array = m_database->GetArray(MonitorCues);
        QObject::connect(m_array.get(), &Comm::Array::txChangeAsTemplate,
                         [this](Gut::Signal const& signal) { m_told.push_back(Told(signal)); });
    }

    // Runs the local message loop over what is waiting.
    std::vector<std::string> Deliver()
    {
        while (!m_application.Pending().empty())
            m_application.PseudoBlockProcess(0);
        return std::exchange(m_told, {});
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    Program m_application{L"monitor"};
    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(0, false)};
    Comm::ArrayRef m_array;
    std::vector<std::string> m_told;
};

TEST_F(ObjectMonitorTest, AMonitorTellsOfItsObjectsChangesFromTheMessageLoop)
{
    LevelSeven monitor(*m_array);
    EXPECT_EQ(monitor.GetFollowedId(), 2u);
    // Nothing is told on the thread that changed the array.
    EXPECT_TRUE(m_told.empty());
    EXPECT_EQ(Deliver(), std::vector<std::string>{"->11"});

    // Changes of other objects say nothing, and leave the monitor's stamp
    // where it was while the array's moves.
    std::uint64_t stamp = monitor.GetStamp();
    std::uint64_t const arrayStamp = m_array->GetChangeStamp();
    Comm::ObjectRef<Fixture> other(m_array->GetObject(1, throw_on).GetObject());
    other->level = 3;
    ASSERT_TRUE(m_array->UpdateObject(1, Ref(other.GetObject()), throw_on));
    EXPECT_TRUE(Deliver().empty());
    EXPECT_EQ(monitor.GetStamp(), stamp);
    EXPECT_NE(m_array->GetChangeStamp(), arrayStamp);

    // The stamp moves with every change of the followed object or id.
    auto const moved = [&monitor, &stamp] {
        std::uint64_t const now = monitor.GetStamp();
        return std::exchange(stamp, now) != now;
    };
    Comm::ObjectRef<Fixture> followed(m_array->GetObject(2, throw_on).GetObject());
    followed->level = 8;
    ASSERT_TRUE(m_array->UpdateObject(2, Ref(followed.GetObject()), throw_on));
    EXPECT_TRUE(moved());
    EXPECT_EQ(Deliver(), std::vector<std::string>{"11>11"});
    EXPECT_EQ(monitor.GetObject()->level, 8);

    // Its removal is told once more, and the next match is followed.
    ASSERT_TRUE(m_array->RemoveObject(2, throw_on));
    EXPECT_TRUE(moved());
    EXPECT_EQ(Deliver(), std::vector<std::string>{"11>-"});
    EXPECT_EQ(monitor.GetFollowedId(), Comm::invalid_object_id);
    Comm::object_reference added;
    ASSERT_TRUE(m_array->AddObject(added, Ref(new Fixture(7)), throw_on));
    EXPECT_TRUE(moved());
    EXPECT_EQ(monitor.GetFollowedId(), added.id);
    EXPECT_EQ(Deliver(), std::vector<std::string>{"->" + std::to_string(added.sequence)});
    monitor.SetFollowedId(1);
    EXPECT_TRUE(moved());
}

TEST_F(ObjectMonitorTest, AMonitorWithoutAMatchWaitsForOne)
{
    m_database->stored[MonitorCues] = {{1, Ref(Stamped(1, 10, 1))}};
    ASSERT_TRUE(m_array->Initialize(Task::NullProgress));
    LevelSeven monitor(*m_array);
    EXPECT_EQ(monitor.GetFollowedId(), Comm::invalid_object_id);
    EXPECT_TRUE(Deliver().empty());
    // A new initialisation brings one.
    m_database->stored[MonitorCues] = {{4, Ref(Stamped(7, 14, 1))}};
    ASSERT_TRUE(m_array->Initialize(Task::NullProgress));
    EXPECT_EQ(Deliver(), std::vector<std::string>{"->14"});
}

TEST_F(ObjectMonitorTest, AMonitorThatGoesFreesWhatIsStillOnItsWayToIt)
{
    HandleAllocator& handles = HandleAllocator::Instance();
    unsigned int const inUse = handles.GetSlotCount() - handles.GetFreeCount();
    Comm::ConstObjectRef<Fixture> const followed(m_array->GetObject(2, throw_on).GetObject());
    std::uint32_t const held = followed.GetObject()->GetRefCount();
    {
        LevelSeven monitor(*m_array);
        // Its first change is posted and waits in the loop.
        EXPECT_EQ(handles.GetSlotCount() - handles.GetFreeCount(), inUse + 1);
        EXPECT_GT(followed.GetObject()->GetRefCount(), held);
    }
    EXPECT_EQ(handles.GetSlotCount() - handles.GetFreeCount(), inUse);
    EXPECT_EQ(followed.GetObject()->GetRefCount(), held);
    // Its message finds nobody, and nothing is told.
    EXPECT_TRUE(Deliver().empty());

    // Gone, it hears no more of the array's changes.
    auto* monitor = new LevelSeven(*m_array);
    Deliver();
    delete monitor;
    Comm::ObjectRef<Fixture> changed(m_array->GetObject(2, throw_on).GetObject());
    changed->level = 8;
    ASSERT_TRUE(m_array->UpdateObject(2, Ref(changed.GetObject()), throw_on));
    EXPECT_TRUE(Deliver().empty());
    EXPECT_EQ(handles.GetSlotCount() - handles.GetFreeCount(), inUse);
}

TEST_F(ObjectMonitorTest, TwoMatchesInOneChangeChooseTheLowerId)
{
    m_database->stored[MonitorCues] = {{1, Ref(Stamped(1, 10, 1))}};
    ASSERT_TRUE(m_array->Initialize(Task::NullProgress));
    LevelSeven monitor(*m_array);
    m_database->stored[MonitorCues] = {{5, Ref(Stamped(7, 15, 1))}, {4, Ref(Stamped(7, 14, 1))}};
    ASSERT_TRUE(m_array->Initialize(Task::NullProgress));
    EXPECT_EQ(monitor.GetFollowedId(), 4u);
    EXPECT_EQ(Deliver(), std::vector<std::string>{"->14"});
}

// The followed object is read on one thread while another changes it; the
// owner hears of every change on the loop's thread, and no signal is left.
TEST_F(ObjectMonitorTest, TheFollowedObjectReadsSafelyWhileAnotherThreadChangesIt)
{
    HandleAllocator& handles = HandleAllocator::Instance();
    LevelSeven monitor(*m_array);
    Deliver();
    unsigned int const inUse = handles.GetSlotCount() - handles.GetFreeCount();
    std::vector<std::thread::id> heardOn;
    QObject::connect(m_array.get(), &Comm::Array::txChangeAsTemplate,
                     [&](Gut::Signal const&) { heardOn.push_back(std::this_thread::get_id()); });

    constexpr int Changes = 200;
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::thread writer([&] {
        // Not before the reader reads: on one core the writer could be done
        // before the reader first ran.
        for (int wait = 0; wait < 5000 && !reading; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < Changes; ++i) {
            Comm::ObjectRef<Fixture> changed(m_array->GetObject(2, throw_on).GetObject());
            changed->level = 7;
            m_array->UpdateObject(2, Ref(changed.GetObject()), throw_on);
        }
        done = true;
    });
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    unsigned long reads = 0;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        Comm::ConstObjectRef<Fixture> const seen = monitor.GetObject();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->level, 7);
        EXPECT_EQ(monitor.GetFollowedId(), 2u);
        ++reads;
        reading = true;
    }
    writer.join();
    EXPECT_GT(reads, 0u);

    EXPECT_EQ(Deliver().size(), static_cast<std::size_t>(Changes));
    EXPECT_EQ(heardOn, std::vector<std::thread::id>(Changes, std::this_thread::get_id()));
    EXPECT_EQ(handles.GetSlotCount() - handles.GetFreeCount(), inUse);
}

} // namespace
} // namespace commtest
