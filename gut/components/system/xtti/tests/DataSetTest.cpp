/*
 * Checks the base behaviour of DataSet and its DataNotifier: listener order and removal, reference
 * counting, range normalising, writing cells and finding fields that hold values. A typical test
 * registers a RecordingListener on a set's public notifier, sends a VisualOp through
 * SetCellValues, then compares two records: the row and field pairs that reached the set, and the
 * events that reached the listener. The subclasses defined here add behaviour that the shared
 * support types lack, such as blocking inside a callback or stopping a runaway loop. A listener
 * declared after its set dies first, so those tests remove it before they end.
 */
#include "system/xtti/data_set.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/tests/DataSetTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMetaMethod>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace dataset_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// As a first row or field this stands for 0, as a last one for the highest existing index; the
// Normalize cases below spell this out.
constexpr std::uint32_t Unlimited = CellRange::unbounded;

// Wraps each int in a variant and keeps the entries in the order given. That order shows in the
// tests, since they compare the sequence of writes exactly. The operation number travels with the
// edit to each SetCellValue call.
VisualOp Edit(std::initializer_list<std::pair<CellRange, int>> entries, int operation = 0)
{
    VisualOp op;
    op.operation = operation;
    for (auto const& [range, v] : entries)
        op.entries.push_back({range, Int(v)});
    return op;
}

// --- Notifier ---------------------------------------------------------------

TEST(DataNotifierTest, ListenersAreCalledInRegistrationOrderWithTheArguments)
{
    std::vector<std::string> order;
    // Both listeners append to one shared log, so the interleaving between them becomes visible;
    // their own event lists could not show it.
    RecordingListener a(&order, "a"), b(&order, "b");
    DataNotifier notifier;
    notifier.AddListener(&a);
    notifier.AddListener(&b);

    CellRanges const ranges{Cell(1, 2)};
    DataSet::EditsInfo const info(true);
    notifier.NotifyCellsChanged(ranges);
    notifier.NotifyExtraChanged(&info);
    notifier.NotifyAllChanged();
    notifier.NotifyDeleted();

    // Four notifications to two listeners give eight names. Strict alternation means that both
    // listeners heard one notification before the next began.
    EXPECT_THAT(order, ElementsAre("a", "b", "a", "b", "a", "b", "a", "b"));
    for (RecordingListener const* l : {&a, &b}) {
        EXPECT_THAT(l->events, ElementsAre(CellsEvent(ranges), EditsEvent(true), AllEvent(), DeletedEvent()));
        // Event equality ignores the info pointer, so this separate check is what proves that the
        // caller's own object was passed on. Index 1 is the NotifyExtraChanged call, the second of
        // the four.
        EXPECT_EQ(l->events[1].info, &info);
    }
}

TEST(DataNotifierTest, DoubleRegistrationIsCalledTwiceAndRemovedAtOnce)
{
    std::vector<std::string> order;
    RecordingListener a(&order, "a"), b(&order, "b");
    DataNotifier notifier;
    notifier.AddListener(&a);
    notifier.AddListener(&b);
    notifier.AddListener(&a);
    notifier.NotifyAllChanged();
    EXPECT_THAT(order, ElementsAre("a", "b", "a"));

    // A single removal drops both registrations: the list a, b, a becomes just b.
    notifier.RemoveListener(&a);
    order.clear();
    notifier.NotifyAllChanged();
    EXPECT_THAT(order, ElementsAre("b"));
    // Removing a listener that is not registered changes nothing.
    notifier.RemoveListener(&a);
    // The log is not cleared after the previous round, so this call adds a second "b" to the
    // first.
    notifier.NotifyAllChanged();
    EXPECT_THAT(order, ElementsAre("b", "b"));
}

TEST(DataNotifierTest, DestroyingTheDataSetCallsNoListener)
{
    // Declared outside the block so that it outlives the set. It is still registered when the set
    // goes, so a call made during destruction would reach a live object and be recorded.
    RecordingListener listener;
    {
        BareSet set;
        set.notifier.AddListener(&listener);
    }
    EXPECT_THAT(listener.events, IsEmpty());
}

// Holds the notifying thread inside onAllChanged until released.
class BlockingListener : public RecordingListener {
public:
    // Runs on the notifying thread. It replaces the recording version, so nothing lands in events
    // and calls is the count to check. The promise can be fulfilled once, so each object stands
    // for one blocked notification.
    void onAllChanged() override
    {
        entered.set_value();
        // The release future must be assigned before the first notification, because waiting on a
        // shared_future without shared state is undefined. The ten second limit lets a test that
        // never releases still come to an end.
        release.wait_for(std::chrono::seconds(10));
        ++calls;
    }
    std::promise<void> entered;
    std::shared_future<void> release;
    // Atomic because the notifying thread increments it while the test thread reads it.
    std::atomic<int> calls{0};
};

TEST(DataNotifierTest, RemovalFromAnotherThreadWaitsForTheRunningNotification)
{
    DataNotifier notifier;
    BlockingListener listener;
    std::promise<void> release;
    listener.release = release.get_future().share();
    std::future<void> entered = listener.entered.get_future();
    notifier.AddListener(&listener);

    std::thread notifying([&] { notifier.NotifyAllChanged(); });
    // Goes on once the callback is known to be running. Without this the removal could come first
    // and would find no notification to wait for.
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::atomic<bool> removed{false};
    std::thread removing([&] {
        notifier.RemoveListener(&listener);
        removed = true;
    });
    // Gives the removing thread time to reach RemoveListener, so that a removal which did not wait
    // would show up as removed being true.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed);
    // Has to come before the joins: the notifying thread sits in the callback until this is set or
    // its ten seconds run out, and the removing thread waits for that callback.
    release.set_value();
    notifying.join();
    removing.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(listener.calls, 1);
    // Once removed, never called again.
    notifier.NotifyAllChanged();
    EXPECT_EQ(listener.calls, 1);
}

// A listener that leaves the set it listens to from inside a notification.
class LeavingListener : public DataListener {
public:
    explicit LeavingListener(DataNotifier& n) : notifier(n) {}
    void onCellsChanged(CellRanges const&) override {}
    void onExtraChanged(ExtraInfo const*) override {}
    // Changes the listener list on the same thread that is walking it. Waiting for the
    // notification to finish, as a removal from another thread does, could not succeed here, so
    // the notifier traps instead.
    void onAllChanged() override { notifier.RemoveListener(this); }
    void onDeleted() override {}
    DataNotifier& notifier;
};

TEST(DataNotifierDeathTest, ChangingListenersFromInsideANotificationTraps)
{
    // The statement runs in a child process, so the trap ends that process and not the test run.
    // The capture is switched on inside the statement for the same reason, and the last argument
    // is matched against the child's error output.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            DataNotifier notifier;
            LeavingListener leaving(notifier);
            notifier.AddListener(&leaving);
            notifier.NotifyAllChanged();
        },
        "Trap: 'changedWhileNotifying' is TRUE");
}

// --- Defaults and shape -----------------------------------------------------

TEST(DataSetTest, BaseDefaults)
{
    // BareSet leaves the functions queried below to the base, so the values are those a new data
    // set gets when it overrides nothing more than it must.
    BareSet set;
    EXPECT_EQ(set.GetNumStates(), 1u);
    // An unknown row count is reported as the largest unsigned value. AllCells below shows the
    // result: the last row becomes 0xFFFFFFFE, one less than the count.
    EXPECT_EQ(set.GetNumRows(), 0xFFFFFFFFu);
    EXPECT_FALSE(set.HasEdits());
    EXPECT_TRUE(set.AreEditsValid());
    EXPECT_FALSE(set.CommitEdits());
    EXPECT_FALSE(set.GetIsAggregateRow(0));
    EXPECT_THAT(set.GetAggregateRows(), IsEmpty());
    EXPECT_TRUE(set.SetCellValue(0, 0, Int(1), 0));
    set.CancelEdits();
    set.GetBulkBegin();
    set.GetBulkEnd();
    EXPECT_EQ(set._refcount(), 0u);
}

TEST(DataSetTest, StateDescriptionAppendsTheLanguageTextWhenPresent)
{
    BareSet set;
    qor::gtext text(L"State: ");
    // Works out the expected text for whatever table the process has: null if there is no table,
    // if it has 605 entries or fewer, or if the entry itself is null. In those cases nothing is
    // appended.
    wchar_t const* const missing = _string_table && 605 < _string_table_size ? _string_table[605] : nullptr;
    ASSERT_TRUE(set.GetStateDescription(0, text));
    EXPECT_EQ(text, (qor::gtext(L"State: ") << (missing ? missing : L"")).c_str());

    // A language table that has the entry: it is appended.
    wchar_t const* rows[606] = {};
    rows[605] = L"<text 605>";
    // The table is a process-wide global and rows is a local array, so the old pointer and size
    // must be put back before this function returns.
    wchar_t const* const* const savedTable = _string_table;
    unsigned const savedSize = _string_table_size;
    _string_table = rows;
    _string_table_size = 606;
    text = qor::gtext(L"State: ");
    bool const ok = set.GetStateDescription(3, text);
    // A table too short to have it: nothing is appended.
    qor::gtext shortText(L"x");
    // With a size of 605 the last valid index is 604. Entry 605 still exists in the array, so the
    // size alone has to keep it from being used.
    _string_table_size = 605;
    bool const okShort = set.GetStateDescription(0, shortText);
    _string_table = savedTable;
    _string_table_size = savedSize;
    // The results were kept in locals and are checked after the globals are restored, so a failed
    // check cannot leave the substitute table in place.
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, L"State: <text 605>");
    EXPECT_TRUE(okShort);
    EXPECT_EQ(shortText, L"x");
}

TEST(DataSetTest, DataSetStateIsAnAliasOfUnsignedInt)
{
    // Checked first because two failed lookups would both give null and compare equal on the next
    // line.
    ASSERT_NE(xtti::find_type(22), nullptr);
    EXPECT_EQ(xtti::find_type(995), xtti::find_type(22));
}

TEST(DataSetTest, SharedThroughCountedRefAndDeletedWithTheLastReference)
{
    bool destroyed = false;
    auto* table = new MemoryTable(1, 1, &destroyed);
    // A new set starts with a count of 0. The first counted_ref makes it 1, the copy makes it 2,
    // and dropping the last reference deletes the table, so there is no delete here.
    EXPECT_EQ(table->_refcount(), 0u);
    {
        qor::counted_ref<DataSet> a(table);
        {
            qor::counted_ref<DataSet> b = a;
            EXPECT_EQ(table->_refcount(), 2u);
        }
        EXPECT_EQ(table->_refcount(), 1u);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(DataSetTest, QtShapeAndNoSignalsFromTheOperations)
{
    MemoryTable table(2, 2);
    QMetaObject const* meta = table.metaObject();
    // The object is a MemoryTable, yet the meta object is that of DataSet, because the subclass
    // declares no Q_OBJECT of its own.
    EXPECT_STREQ(meta->className(), "DataSet");
    EXPECT_GE(meta->indexOfSignal("allChanged()"), 0);
    int const cells = meta->indexOfSignal("cellsChanged(CellRanges)");
    ASSERT_GE(cells, 0);
    EXPECT_EQ(meta->method(cells).parameterMetaType(0), QMetaType::fromType<CellRanges>());
    EXPECT_STREQ(QMetaType::fromType<CellRanges>().name(), "CellRanges");

    int emitted = 0;
    QObject::connect(&table, &DataSet::allChanged, [&] { ++emitted; });
    QObject::connect(&table, &DataSet::cellsChanged, [&](CellRanges const&) { ++emitted; });
    table.SetCellValues(Edit({{Cell(0, 0), 5}}));
    table.notifier.NotifyAllChanged();
    // The edit and the explicit notification go through the notifier and its listeners. Neither
    // emits a Qt signal.
    EXPECT_EQ(emitted, 0);
    // Emitting by hand proves that the connection works, so the zero above is not just the result
    // of a failed connect.
    emit table.cellsChanged(CellRanges{Cell(1, 1)});
    EXPECT_EQ(emitted, 1);
}

// --- Normalize and allCells -------------------------------------------------

TEST(DataSetTest, NormalizeReplacesUnboundedBoundsAskingOnlyWhatItNeeds)
{
    // The two query counts are the expected numbers of GetNumRows and GetNumFields calls. An open
    // first bound becomes 0 without asking, while an open last bound needs the count: with 5 rows
    // it becomes 4. That is why {Unlimited, 0, 3, 0} costs no query at all.
    struct Case {
        CellRange in;
        CellRange out;
        unsigned rowQueries;
        unsigned fieldQueries;
    } const cases[] = {
        {{Unlimited, Unlimited, Unlimited, Unlimited}, {0, 0, 4, 2}, 1, 1},
        {{Unlimited, 1, Unlimited, 1}, {0, 1, 4, 1}, 1, 0},
        {{2, Unlimited, 3, Unlimited}, {2, 0, 3, 2}, 0, 1},
        {{1, 1, 2, 2}, {1, 1, 2, 2}, 0, 0},
        {{Unlimited, 0, 3, 0}, {0, 0, 3, 0}, 0, 0},
        {{3, 1, Unlimited, 1}, {3, 1, 4, 1}, 1, 0},
    };
    for (Case const& c : cases) {
        // A fresh table for each case keeps the counters from adding up across cases.
        MemoryTable table(5, 3);
        table.fieldCountQueries = 0;
        EXPECT_EQ(table.Normalize(c.in), c.out);
        EXPECT_EQ(table.rowCountQueries, c.rowQueries);
        EXPECT_EQ(table.fieldCountQueries, c.fieldQueries);
    }
}

TEST(DataSetTest, AllCells)
{
    EXPECT_THAT(MemoryTable(5, 3).allCells(), ElementsAre(CellRange(0, 0, 4, 2)));
    EXPECT_THAT(MemoryTable(0, 3).allCells(), IsEmpty());
    EXPECT_THAT(MemoryTable(5, 0).allCells(), IsEmpty());
    // With 0xFFFFFFFF rows the last row is 0xFFFFFFFE, just below the open-bound marker, so the
    // result still reads as a bounded range.
    EXPECT_THAT(BareSet(2).allCells(), ElementsAre(CellRange(0, 0, 0xFFFFFFFE, 1)));
}

// --- SetCellValues ----------------------------------------------------------

TEST(DataSetTest, DefaultSetCellValueReportsEveryAddressedCell)
{
    BareSet set;
    RecordingListener listener;
    set.notifier.AddListener(&listener);
    set.SetCellValues(Edit({{CellRange(0, 0, 1, 2), 7}, {Cell(5, 0), 7}}));
    // The six accepted cells of the first entry come back as one range. Cell (5,0) stays separate
    // because rows 2 to 4 lie between. The edit state is false since BareSet keeps the base's
    // answer.
    EXPECT_THAT(listener.events, ElementsAre(CellsEvent({CellRange(0, 0, 1, 2), Cell(5, 0)}), EditsEvent(false)));
    set.notifier.RemoveListener(&listener);
}

TEST(DataSetTest, SetCellValuesWritesEachCellAndReportsThoseThatTookIt)
{
    MemoryTable table(3, 3);
    table.readOnly = {1, 1};
    RecordingListener listener;
    table.notifier.AddListener(&listener);
    table.SetCellValues(Edit({{CellRange(0, 0, 1, 2), 9}, {Cell(2, 2), 4}}, 42));

    using Cells = std::vector<std::pair<unsigned, unsigned>>;
    // The refused cell (1,1) is in this list because MemoryTable logs a write before deciding on
    // it. The order is row by row within an entry, and entry by entry.
    EXPECT_EQ(table.writes, (Cells{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 2}}));
    EXPECT_THAT(table.operations, testing::Each(42));
    EXPECT_EQ(table.Value(0, 2), 9);
    // The refused cell was never filled, and an empty cell reads as -1.
    EXPECT_EQ(table.Value(1, 1), -1);
    EXPECT_EQ(table.Value(2, 2), 4);
    // The refused cell splits the row-major runs; the runs below it in field 2 still join.
    EXPECT_THAT(listener.events,
                ElementsAre(CellsEvent({CellRange(0, 0, 0, 2), Cell(1, 0), CellRange(1, 2, 2, 2)}), EditsEvent(true)));
    table.notifier.RemoveListener(&listener);
}

TEST(DataSetTest, SetCellValuesWithoutEntriesStillSendsTheEditState)
{
    MemoryTable table(2, 2);
    // Set by hand so that the event shows the set's current state, not merely the outcome of this
    // empty edit.
    table.edits = true;
    RecordingListener listener;
    table.notifier.AddListener(&listener);
    table.SetCellValues(VisualOp());
    EXPECT_THAT(listener.events, ElementsAre(EditsEvent(true)));

    // Nothing taken: no cell notification either.
    listener.events.clear();
    // Cell (9,9) lies outside the 2 by 2 table, so SetCellValue returns false and there is no
    // range to report. The edit state is still sent.
    table.SetCellValues(Edit({{Cell(9, 9), 1}}));
    EXPECT_THAT(listener.events, ElementsAre(EditsEvent(true)));
    table.notifier.RemoveListener(&listener);
}

TEST(DataSetTest, UnboundedRangesWriteTheRealRowsAndFields)
{
    MemoryTable table(4, 3);
    RecordingListener listener;
    table.notifier.AddListener(&listener);
    // Rows are open at both ends and the field is fixed: in a table of four rows this means rows 0
    // to 3 of field 1.
    table.SetCellValues(Edit({{CellRange(Unlimited, 1, Unlimited, 1), 3}}));
    using Cells = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(table.writes, (Cells{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    EXPECT_THAT(listener.events, ElementsAre(CellsEvent({CellRange(0, 1, 3, 1)}), EditsEvent(true)));

    table.writes.clear();
    listener.events.clear();
    table.SetCellValues(Edit({{CellRange(Unlimited, Unlimited, Unlimited, Unlimited), 5}}));
    EXPECT_EQ(table.writes.size(), 12u);
    EXPECT_THAT(listener.events, ElementsAre(CellsEvent({CellRange(0, 0, 3, 2)}), EditsEvent(true)));
    table.notifier.RemoveListener(&listener);

    // A set without rows or without fields has nothing to write.
    MemoryTable noRows(0, 3);
    // A count of 0 minus 1 wraps to 0xFFFFFFFF in unsigned arithmetic, so an empty table is where
    // a careless last index would start a huge walk. Not even one write may be tried.
    noRows.SetCellValues(
        Edit({{CellRange(Unlimited, 0, Unlimited, 0), 1}, {CellRange(Unlimited, Unlimited, Unlimited, Unlimited), 1}}));
    EXPECT_THAT(noRows.writes, IsEmpty());
    MemoryTable noFields(3, 0);
    noFields.SetCellValues(
        Edit({{CellRange(0, Unlimited, 0, Unlimited), 1}, {CellRange(Unlimited, Unlimited, Unlimited, Unlimited), 1}}));
    EXPECT_THAT(noFields.writes, IsEmpty());
}

// Records SetCellValue calls; fails loudly instead of looping for ever.
class CountingSet : public BareSet {
public:
    bool SetCellValue(unsigned row, unsigned field, variant const&, int) override
    {
        // The check comes before the push, so 101 calls are recorded and the 102nd throws.
        if (calls.size() > 100)
            throw std::runtime_error("runaway loop");
        calls.push_back({row, field});
        return true;
    }
    std::vector<std::pair<unsigned, unsigned>> calls;
};

// A set whose Normalize leaves ranges as they are.
class UnnormalizedSet : public CountingSet {
public:
    // Lets an open bound get through to the loops in SetCellValues, which the normal version would
    // have replaced.
    CellRange Normalize(CellRange const& range) override { return range; }
};

TEST(DataSetTest, LoopsEndAtTheHighestBounds)
{
    using Cells = std::vector<std::pair<unsigned, unsigned>>;
    CountingSet set;
    // A counter at 0xFFFFFFFE has one step left before it wraps, which makes this the highest
    // bound a loop can end on. Field 0xFFFFFFFE is far past the set's three fields and is passed
    // on all the same, so explicit bounds are not cut to the set's shape.
    set.SetCellValues(
        Edit({{CellRange(0xFFFFFFFE, 0, 0xFFFFFFFE, 1), 1}, {CellRange(0, 0xFFFFFFFE, 0, 0xFFFFFFFE), 1}}));
    EXPECT_EQ(set.calls, (Cells{{0xFFFFFFFE, 0}, {0xFFFFFFFE, 1}, {0, 0xFFFFFFFE}}));

    // A bound still 0xFFFFFFFF after Normalize is never walked up to.
    UnnormalizedSet raw;
    EXPECT_NO_THROW(
        raw.SetCellValues(Edit({{CellRange(0xFFFFFFFE, 0, Unlimited, 0), 1}, {CellRange(0, 0, 0, Unlimited), 1}})));
    // The range is skipped as a whole: even row 0xFFFFFFFE, which it names explicitly, gets no
    // call.
    EXPECT_THAT(raw.calls, IsEmpty());
}

// --- GetValidFields ---------------------------------------------------------

TEST(DataSetTest, GetValidFieldsGivesWholeColumnsOfFieldsWithValues)
{
    // Field 0 has a value in row 2, field 1 in row 3 and field 3 in row 0, while field 2 stays
    // empty. The expected results below follow from this layout.
    MemoryTable table(4, 4);
    table.Put(2, 0, 1);
    table.Put(3, 1, 1);
    table.Put(0, 3, 1);

    // A result is a whole column, open in its rows, for each field with a value inside the given
    // rows. Fields 0 to 2 over rows 0 to 3 give columns 0 and 1; over rows 0 and 1 they give
    // nothing, as the values sit lower. One open field bound is enough to mean all fields, even
    // with a last field of 0.
    struct Case {
        char const* what;
        CellRanges in;
        CellRanges out;
    } const cases[] = {
        {"unbounded rows are skipped",
         {CellRange(Unlimited, 0, Unlimited, 3), CellRange(0, 0, Unlimited, 3), CellRange(Unlimited, 0, 3, 3)},
         {}},
        {"a field named twice comes once",
         {CellRange(2, 0, 2, 0), CellRange(0, 0, 3, 0)},
         {CellRange(Unlimited, 0, Unlimited, 0)}},
        {"adjacent fields are not merged",
         {CellRange(0, 0, 3, 2)},
         {CellRange(Unlimited, 0, Unlimited, 0), CellRange(Unlimited, 1, Unlimited, 1)}},
        {"order found",
         {CellRange(0, 3, 0, 3), CellRange(0, 0, 3, 1)},
         {CellRange(Unlimited, 3, Unlimited, 3), CellRange(Unlimited, 0, Unlimited, 0),
          CellRange(Unlimited, 1, Unlimited, 1)}},
        {"unbounded fields are all fields",
         {CellRange(0, Unlimited, 3, 0)},
         {CellRange(Unlimited, 0, Unlimited, 0), CellRange(Unlimited, 1, Unlimited, 1),
          CellRange(Unlimited, 3, Unlimited, 3)}},
        {"cells without values", {CellRange(0, 0, 1, 2)}, {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(table.GetValidFields(c.in), c.out) << c.what;
    // The table starts with 0xFFFFFFFF here, so 0 shows that cells were read, and with context 0.
    EXPECT_EQ(table.lastContext, 0u);

    // A field already found is not read again; the search in a field stops at its first value.
    table.reads.clear();
    // The first range reads (2,0), finds a value and stops before row 3. The second names field 0
    // again and causes no read.
    table.GetValidFields({CellRange(2, 0, 3, 0), CellRange(0, 0, 3, 0)});
    using Cells = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(table.reads, (Cells{{2, 0}}));

    MemoryTable noFields(3, 0);
    EXPECT_THAT(noFields.GetValidFields({CellRange(0, Unlimited, 2, Unlimited)}), IsEmpty());
    EXPECT_THAT(noFields.reads, IsEmpty());
}

TEST(DataSetTest, GetValidFieldsEndsAtTheHighestRow)
{
    MemoryTable table(1, 1);
    // Both rows lie past the table's single row and read as empty, so the search cannot stop early
    // and has to end at the bound itself.
    table.GetValidFields({CellRange(0xFFFFFFFD, 0, 0xFFFFFFFE, 0)});
    using Cells = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(table.reads, (Cells{{0xFFFFFFFD, 0}, {0xFFFFFFFE, 0}}));
}

} // namespace
