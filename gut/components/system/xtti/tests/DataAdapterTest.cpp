#include "system/xtti/data_adapter.h"

#include "system/qorlib/text.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/data_listener_relay.h"
#include "system/xtti/tests/DataSetTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <memory>
#include <thread>

using namespace dataset_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr std::uint32_t Unbounded = CellRange::unbounded;

// An adapter with a listener of its own; the listener leaves before the adapter goes.
struct Viewed {
    explicit Viewed(DataAdapter* a = new DataAdapter) : adapter(a) { adapter->notifier.AddListener(&listener); }
    ~Viewed() { adapter->notifier.RemoveListener(&listener); }

    RecordingListener listener;
    qor::counted_ref<DataAdapter> adapter;
};

// How many times a source's notifier calls the adapter's relay: each call
// shows as one all-changed event at the adapter's listener.
unsigned RelayEntries(DataSet& source, Viewed& v)
{
    v.listener.events.clear();
    source.notifier.NotifyAllChanged();
    auto const n = static_cast<unsigned>(v.listener.events.size());
    v.listener.events.clear();
    return n;
}

TEST(DataAdapterTest, WithoutASourceItIsAnEmptyTable)
{
    Viewed v;
    DataAdapter& a = *v.adapter;
    EXPECT_EQ(a.GetSourceDataSet(), nullptr);
    EXPECT_EQ(static_cast<DataAdapter const&>(a).GetSourceDataSet(), nullptr);
    EXPECT_EQ(a.GetNumRows(), 0u);
    EXPECT_EQ(a.GetNumFields(), 0u);
    EXPECT_EQ(a.GetNumStates(), 0u);
    qor::gtext text(L"kept");
    EXPECT_FALSE(a.GetFieldText(0, text, 0));
    EXPECT_FALSE(a.GetStateDescription(0, text));
    EXPECT_EQ(text, L"kept");
    unsigned n = 7;
    EXPECT_FALSE(a.FieldIdxToColKey(0, n));
    EXPECT_FALSE(a.ColKeyToFieldIdx(0, n));
    EXPECT_FALSE(a.HasEdits());
    EXPECT_TRUE(a.AreEditsValid());
    EXPECT_FALSE(a.CommitEdits());
    a.CancelEdits();
    a.GetBulkBegin();
    a.GetBulkEnd();
    EXPECT_FALSE(a.GetIsAggregateRow(0));
    EXPECT_THAT(a.GetAggregateRows(), IsEmpty());
    EXPECT_THAT(a.GetValidFields({CellRange(0, 0, 3, 3)}), IsEmpty());
    EXPECT_THAT(a.allCells(), IsEmpty());

    variant value = Int(5);
    a.GetCellValue(0, 0, value, 0);
    EXPECT_EQ(IntOf(value), 5);

    VisualOp op;
    op.entries.push_back({Cell(0, 0), Int(1)});
    a.SetCellValues(op);
    EXPECT_THAT(v.listener.events, IsEmpty());
}

TEST(DataAdapterTest, SourceReferencesAndRegistration)
{
    qor::counted_ref<DataSet> source(new MemoryTable(2, 2));
    qor::counted_ref<DataSet> other(new MemoryTable(1, 1));
    Viewed v;

    v.adapter->SetSourceDataSet(source.get());
    EXPECT_EQ(source->_refcount(), 3u);
    EXPECT_EQ(v.adapter->GetSourceDataSet(), source.get());
    EXPECT_THAT(v.listener.events, ElementsAre(AllEvent()));
    EXPECT_EQ(RelayEntries(*source, v), 1u);

    // The same source again: still one registration, still one all-changed.
    v.adapter->SetSourceDataSet(source.get());
    EXPECT_EQ(source->_refcount(), 3u);
    EXPECT_THAT(v.listener.events, ElementsAre(AllEvent()));
    EXPECT_EQ(RelayEntries(*source, v), 1u);

    // Another source: the first one gets both references back.
    v.adapter->SetSourceDataSet(other.get());
    EXPECT_EQ(source->_refcount(), 1u);
    EXPECT_EQ(other->_refcount(), 3u);
    EXPECT_THAT(v.listener.events, ElementsAre(AllEvent()));
    EXPECT_EQ(RelayEntries(*source, v), 0u);
    EXPECT_EQ(RelayEntries(*other, v), 1u);

    v.adapter->SetSourceDataSet(nullptr);
    EXPECT_EQ(other->_refcount(), 1u);
    EXPECT_EQ(v.adapter->GetSourceDataSet(), nullptr);
    EXPECT_THAT(v.listener.events, ElementsAre(AllEvent()));
    EXPECT_EQ(RelayEntries(*other, v), 0u);
}

TEST(DataAdapterTest, TheAdapterMayHoldTheLastReferences)
{
    bool destroyed = false;
    {
        Viewed v;
        v.adapter->SetSourceDataSet(new MemoryTable(1, 1, &destroyed));
        v.adapter->SetSourceDataSet(nullptr);
        EXPECT_TRUE(destroyed);

        destroyed = false;
        v.adapter->SetSourceDataSet(new MemoryTable(1, 1, &destroyed));
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(DataAdapterTest, DestroyedWhileTheSourceLives)
{
    qor::counted_ref<DataSet> source(new MemoryTable(2, 2));
    RecordingListener ownListener;
    {
        qor::counted_ref<DataAdapter> adapter(new DataAdapter);
        adapter->notifier.AddListener(&ownListener);
        adapter->SetSourceDataSet(source.get());
        ownListener.events.clear();
    }
    EXPECT_EQ(source->_refcount(), 1u);
    // Neither told when the adapter went, nor reached through a relay that is gone.
    source->notifier.NotifyAllChanged();
    source->SetCellValues(VisualOp());
    EXPECT_THAT(ownListener.events, IsEmpty());
}

TEST(DataAdapterTest, OperationsGoToTheSource)
{
    auto* table = new MemoryTable(3, 2);
    qor::counted_ref<DataSet> source(table);
    table->Put(1, 1, 11);
    table->AddFieldName(1, L"Second");
    Viewed v;
    v.adapter->SetSourceDataSet(table);
    DataAdapter& a = *v.adapter;

    EXPECT_EQ(a.GetNumRows(), 3u);
    EXPECT_EQ(a.GetNumFields(), 2u);
    EXPECT_EQ(a.GetNumStates(), 4u);
    qor::gtext text;
    ASSERT_TRUE(a.GetFieldText(1, text, 1));
    EXPECT_EQ(text, L"Second");
    unsigned n = 0;
    ASSERT_TRUE(a.FieldIdxToColKey(1, n));
    EXPECT_EQ(n, 101u);
    ASSERT_TRUE(a.ColKeyToFieldIdx(100, n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(a.GetStateDescription(0, text));

    variant value;
    a.GetCellValue(1, 1, value, 77);
    EXPECT_EQ(IntOf(value), 11);
    EXPECT_EQ(table->lastContext, 77u);

    a.GetBulkBegin();
    EXPECT_EQ(table->bulkDepth, 1);
    a.GetBulkEnd();
    EXPECT_EQ(table->bulkDepth, 0);

    table->edits = true;
    EXPECT_TRUE(a.HasEdits());
    EXPECT_TRUE(a.CommitEdits());
    EXPECT_EQ(table->commits, 1u);
    EXPECT_FALSE(a.HasEdits());
    a.CancelEdits();
    EXPECT_EQ(table->cancels, 1u);
    EXPECT_TRUE(a.GetIsAggregateRow(0));
    EXPECT_FALSE(a.GetIsAggregateRow(1));
    EXPECT_THAT(a.GetAggregateRows(), ElementsAre(0u));
    EXPECT_THAT(a.GetValidFields({CellRange(0, 0, 2, 1)}), ElementsAre(CellRange(Unbounded, 1, Unbounded, 1)));
    EXPECT_THAT(a.allCells(), ElementsAre(CellRange(0, 0, 2, 1)));
}

TEST(DataAdapterTest, OneCellEditReachesTheSourceAndComesBack)
{
    auto* table = new MemoryTable(3, 3);
    qor::counted_ref<DataSet> source(table);
    Viewed v;
    v.adapter->SetSourceDataSet(table);
    v.listener.events.clear();

    VisualOp op;
    op.operation = 12;
    op.entries.push_back({Cell(2, 1), Int(8)});
    v.adapter->SetCellValues(op);

    EXPECT_EQ(table->Value(2, 1), 8);
    EXPECT_THAT(table->operations, ElementsAre(12));
    EXPECT_THAT(v.listener.events, ElementsAre(CellsEvent({Cell(2, 1)}), EditsEvent(true)));
}

TEST(DataAdapterTest, SourceNotificationsAreRelayed)
{
    qor::counted_ref<DataSet> source(new MemoryTable(2, 2));
    Viewed v;
    v.adapter->SetSourceDataSet(source.get());
    v.listener.events.clear();

    DataSet::EditsInfo const info(true);
    source->notifier.NotifyCellsChanged({Cell(0, 1)});
    source->notifier.NotifyExtraChanged(&info);
    source->notifier.NotifyDeleted();
    source->notifier.NotifyAllChanged();
    EXPECT_THAT(v.listener.events, ElementsAre(CellsEvent({Cell(0, 1)}), EditsEvent(true), DeletedEvent(), AllEvent()));
    // The adapter's listeners get the adapter's own copy of the information.
    EXPECT_NE(v.listener.events[1].info, &info);
}

// Extra information that records how it was mapped and how many copies live.
class TaggedInfo : public DataListener::ExtraInfo {
public:
    explicit TaggedInfo(int tag, int* live) : tag(tag), live(live) { ++*live; }
    ~TaggedInfo() override { --*live; }
    std::unique_ptr<ExtraInfo> MapUpClone(DataAdapter const* adapter) const override
    {
        mappedBy = adapter;
        return std::make_unique<TaggedInfo>(tag + 1, live);
    }
    int tag;
    int* live;
    mutable DataAdapter const* mappedBy = nullptr;
};

class TagListener : public RecordingListener {
public:
    void onExtraChanged(ExtraInfo const* info) override
    {
        auto const* t = dynamic_cast<TaggedInfo const*>(info);
        tags.push_back(t ? t->tag : -1);
    }
    std::vector<int> tags;
};

TEST(DataAdapterTest, ExtraInformationIsMappedThroughTheAdapterAndFreed)
{
    qor::counted_ref<DataSet> source(new MemoryTable(1, 1));
    qor::counted_ref<DataAdapter> adapter(new DataAdapter);
    adapter->SetSourceDataSet(source.get());
    TagListener listener;
    adapter->notifier.AddListener(&listener);

    int live = 0;
    {
        TaggedInfo const info(1, &live);
        source->notifier.NotifyExtraChanged(&info);
        EXPECT_EQ(info.mappedBy, adapter.get());
        EXPECT_EQ(live, 1);
    }
    EXPECT_THAT(listener.tags, ElementsAre(2));
    EXPECT_EQ(live, 0);
    adapter->notifier.RemoveListener(&listener);
}

// An adapter that shows source rows 10.. as its rows 0.. and hides the rest.
class OffsetAdapter : public DataAdapter {
public:
    static constexpr std::uint32_t offset = 10;

    CellRanges mapUp(CellRanges const& ranges) const override
    {
        CellRanges up;
        for (CellRange r : ranges) {
            if (r.firstRow == Unbounded && r.lastRow == Unbounded) {
                up.push_back(r);
            } else if (r.firstRow >= offset && r.lastRow != Unbounded) {
                r.firstRow -= offset;
                r.lastRow -= offset;
                up.push_back(r);
            }
        }
        return up;
    }
    CellRanges mapDown(CellRanges const& ranges) const override
    {
        CellRanges down;
        for (CellRange r : ranges) {
            if (r.firstRow == Unbounded || r.lastRow == Unbounded)
                continue; // whole columns are not shown through this adapter
            r.firstRow += offset;
            r.lastRow += offset;
            down.push_back(r);
            // Each edited row also writes its mirror in the source's row 0 ... 9.
            if (mirror)
                down.push_back({r.firstRow - offset, r.firstField, r.firstRow - offset, r.lastField});
        }
        return down;
    }
    bool mirror = false;
};

TEST(DataAdapterTest, MappingsShapeEditsChangesAndValidFields)
{
    auto* table = new MemoryTable(20, 2);
    qor::counted_ref<DataSet> source(table);
    auto* offset = new OffsetAdapter;
    Viewed v(offset);
    v.adapter->SetSourceDataSet(table);
    v.listener.events.clear();

    // A change in the hidden rows maps to nothing: nothing reaches the listeners.
    source->notifier.NotifyCellsChanged({Cell(3, 0)});
    EXPECT_THAT(v.listener.events, IsEmpty());
    source->notifier.NotifyCellsChanged({Cell(3, 0), Cell(12, 1)});
    EXPECT_THAT(v.listener.events, ElementsAre(CellsEvent({Cell(2, 1)})));
    v.listener.events.clear();

    // Every mapped range becomes an entry with the value; the changes come back mapped up.
    offset->mirror = true;
    VisualOp op;
    op.operation = 3;
    op.entries.push_back({Cell(1, 0), Int(5)});
    v.adapter->SetCellValues(op);
    EXPECT_EQ(table->Value(11, 0), 5);
    EXPECT_EQ(table->Value(1, 0), 5);
    EXPECT_THAT(table->operations, ElementsAre(3, 3));
    EXPECT_THAT(v.listener.events, ElementsAre(CellsEvent({Cell(1, 0)}), EditsEvent(true)));
    v.listener.events.clear();

    // An edit that maps to nothing is not handed to the source at all.
    table->writes.clear();
    VisualOp column;
    column.entries.push_back({CellRange(Unbounded, 1, Unbounded, 1), Int(1)});
    v.adapter->SetCellValues(column);
    EXPECT_THAT(table->writes, IsEmpty());
    EXPECT_THAT(v.listener.events, IsEmpty());

    table->Put(15, 1, 1);
    table->Put(5, 0, 1);
    // Asked about the adapter's rows 3 to 9, the source looks at its rows 13 to 19.
    EXPECT_THAT(v.adapter->GetValidFields({CellRange(3, 0, 9, 1)}), ElementsAre(CellRange(Unbounded, 1, Unbounded, 1)));
}

TEST(DataListenerRelayTest, ForwardsToItsOwnerAndLeavesItsSource)
{
    struct Owner {
        void onCellsChanged(CellRanges const& r) { events.push_back(CellsEvent(r)); }
        void onExtraChanged(DataListener::ExtraInfo const* i)
        {
            auto const* e = dynamic_cast<DataSet::EditsInfo const*>(i);
            events.push_back(EditsEvent(e && e->hasEdits));
        }
        void onAllChanged() { events.push_back(AllEvent()); }
        void onDeleted() { events.push_back(DeletedEvent()); }
        std::vector<Event> events;
    } owner;

    qor::counted_ref<DataSet> source(new MemoryTable(1, 1));
    {
        DataListenerRelay<Owner> relay(&owner);
        EXPECT_EQ(relay.owner, &owner);
        relay.source = source;
        source->notifier.AddListener(&relay);
        EXPECT_EQ(source->_refcount(), 2u);
        source->SetCellValues(VisualOp());
        source->notifier.NotifyCellsChanged({Cell(0, 0)});
        source->notifier.NotifyAllChanged();
        source->notifier.NotifyDeleted();
    }
    EXPECT_EQ(source->_refcount(), 1u);
    source->notifier.NotifyAllChanged();
    EXPECT_THAT(owner.events, ElementsAre(EditsEvent(false), CellsEvent({Cell(0, 0)}), AllEvent(), DeletedEvent()));
}

// A source notifying on one thread, an adapter switched between two sources
// and none on another, and short-lived adapters made and destroyed on a third,
// some of them viewing the switched adapter. Run against a deadline, so that
// a deadlock fails the test instead of hanging it.
TEST(DataAdapterTest, SwitchingAndDestroyingWhileTheSourcesNotify)
{
    // Each iteration of the notifying thread writes a cell of its own.
    constexpr unsigned rows = 75, fields = 4, iterations = rows * fields;
    struct Race {
        qor::counted_ref<DataSet> sources[2] = {new MemoryTable(rows, fields), new MemoryTable(rows, fields)};
        Viewed viewed;
        std::latch start{3};
        qor::checked_mutex mutex;
        std::condition_variable ended;
        unsigned running GUT_GUARDED_BY(mutex) = 3;
        // Progress of the notifying and the switching thread: each keeps
        // within a step of the other, so that they overlap throughout.
        std::atomic<unsigned> notified{0};
        std::atomic<unsigned> switches{0};
        std::atomic<bool> abandoned{false};

        void Run(std::function<void()> const& body)
        {
            start.arrive_and_wait();
            body();
            qor::checked_lock lock(mutex);
            --running;
            ended.notify_all();
        }
        // Spins rather than blocks, so that it adds no lock the race could hide behind.
        void AwaitAtLeast(std::atomic<unsigned> const& progress, unsigned count) const
        {
            while (progress.load() < count && !abandoned.load())
                std::this_thread::yield();
        }
    };
    // Shared with the threads, so that on a deadlock they are left with what they use.
    auto race = std::make_shared<Race>();

    std::thread notifying([race] {
        race->Run([&] {
            for (unsigned i = 0; i < iterations; ++i) {
                race->AwaitAtLeast(race->switches, i);
                VisualOp op;
                op.operation = 1;
                op.entries.push_back({Cell(i / fields, i % fields), Int(int(i))});
                race->sources[i % 2]->SetCellValues(op);
                ++race->notified;
            }
        });
    });
    std::thread switching([race] {
        race->Run([&] {
            DataSet* const choices[] = {race->sources[0].get(), nullptr, race->sources[1].get(),
                                        race->sources[0].get()};
            for (unsigned i = 0; i < iterations; ++i) {
                race->AwaitAtLeast(race->notified, i);
                race->viewed.adapter->SetSourceDataSet(choices[i % 4]);
                ++race->switches;
            }
            race->viewed.adapter->SetSourceDataSet(nullptr);
            ++race->switches;
        });
    });
    std::thread destroying([race] {
        race->Run([&] {
            for (unsigned i = 0; i < iterations / 3; ++i) {
                race->AwaitAtLeast(race->notified, 3 * i);
                Viewed shortLived;
                DataSet* const choices[] = {race->sources[0].get(), race->sources[1].get(), race->viewed.adapter.get()};
                shortLived.adapter->SetSourceDataSet(choices[i % 3]);
                std::this_thread::yield();
            }
        });
    });

    bool finished = false;
    {
        qor::checked_lock lock(race->mutex);
        finished = race->ended.wait_for(lock.native(), std::chrono::seconds(20),
                                        [&]() GUT_REQUIRES(race->mutex) { return race->running == 0; });
    }
    race->abandoned = !finished;
    for (std::thread* t : {&notifying, &switching, &destroying})
        finished ? t->join() : t->detach();
    ASSERT_TRUE(finished) << "deadlock: the racing threads did not end";

    // One all-changed per switch; each change comes up as the one cell that
    // was written, in the order written, and only from a source the adapter
    // was bound to then. A switch moves the relay before it sends its
    // all-changed, so the cells between the all-changed of switch k and that
    // of switch k + 1 come from the source of switch k or of switch k + 1.
    // Cells of even index are the first source's.
    auto const fromAllowedSource = [&](int switchIndex, unsigned cell) {
        if (switchIndex < 0)
            return cell % 2 == 0;
        if (unsigned(switchIndex) >= iterations)
            return false; // after the last switch, to none
        switch (switchIndex % 4) {
        case 1:
            return cell % 2 == 1; // none, then the second
        case 2:
            return true; // the second, then the first
        default:
            return cell % 2 == 0; // the first, then the first or none
        }
    };
    int switchIndex = -1;
    int lastCell = -1;
    for (Event const& e : race->viewed.listener.events) {
        switch (e.kind) {
        case Event::all:
            ++switchIndex;
            break;
        case Event::cells: {
            ASSERT_EQ(e.ranges.size(), 1u);
            CellRange const& r = e.ranges.front();
            ASSERT_TRUE(r.firstRow == r.lastRow && r.firstField == r.lastField && r.lastRow < rows &&
                        r.lastField < fields);
            unsigned const cell = r.firstRow * fields + r.firstField;
            EXPECT_GT(int(cell), lastCell);
            EXPECT_TRUE(fromAllowedSource(switchIndex, cell)) << "cell " << cell << " after switch " << switchIndex;
            lastCell = int(cell);
            break;
        }
        case Event::extra:
            EXPECT_EQ(e.hasEdits, 1);
            break;
        case Event::deleted:
            ADD_FAILURE() << "no source was deleted";
            break;
        }
    }
    EXPECT_EQ(unsigned(switchIndex + 1), race->switches.load());

    // Every relay has left: the sources hold only the test's references and
    // reach no one.
    for (qor::counted_ref<DataSet>& source : race->sources) {
        EXPECT_EQ(source->_refcount(), 1u);
        EXPECT_EQ(RelayEntries(*source, race->viewed), 0u);
    }
    EXPECT_EQ(race->viewed.adapter->_refcount(), 1u);
}

} // namespace
