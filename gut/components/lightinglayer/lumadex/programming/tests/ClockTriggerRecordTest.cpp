/*
 * Tests the record that keeps the clock triggers of cues in one list, through its static calls
 * Update, Remove and Get. Update and Remove write to the edit session that is currently selected,
 * while Get reads the committed record, so a test selects a session, edits, commits and then reads
 * back. The remaining tests cover a missing record, a different object in its place, edits with no
 * session selected, and copying.
 */
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"

#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_exception.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Lumadex;

// Sets the cue and the start time and leaves the other members as the constructor made them.
ClockTrigger ClockTriggerOf(unsigned int cue, std::uint32_t start = 1000)
{
    ClockTrigger t;
    t.m_cueObjectId = cue;
    t.m_time = UtcTime(start);
    return t;
}

// The current show, its record of array 0 holding triggers for the cues
// given, or `stored` in place of a record.
class ClockTriggerRecordTest : public ::testing::Test {
protected:
    // Triggers are appended in the order given, without sorting, so callers list the cues in
    // ascending order. When `stored` is given, the cues are ignored.
    void Open(std::vector<unsigned int> const& cues, Comm::Object* stored = nullptr)
    {
        if (!stored) {
            auto* record = new ClockTriggerRecord;
            for (unsigned int cue : cues)
                record->clockTriggers.push_back(new ClockTrigger(ClockTriggerOf(cue)));
            stored = record;
        }
        m_show.Store(0, ClockTriggerRecord::ObjectId, stored);
        m_show.Open();
    }
    // The cue ids of the committed record, in list order.
    std::vector<unsigned int> Committed() const
    {
        std::vector<unsigned int> cues;
        // The cast yields null for an object of another type, and the result is then an empty
        // list.
        auto const* record = dynamic_cast<ClockTriggerRecord const*>(
            m_show.Array(0)->GetObject(ClockTriggerRecord::ObjectId, throw_off).GetObject());
        if (record)
            for (ClockTrigger const& t : record->clockTriggers)
                cues.push_back(t.m_cueObjectId);
        return cues;
    }
    // With throw_off a failed commit comes back as false, which the tests assert on.
    bool Commit(Comm::EditSession& session) { return session.Commit(throw_off, Task::NullProgress); }

    testsupport::ScopedLogRecorder m_log;
    // One test expects the same message three times, so repeats must not be held back.
    testsupport::ScopedNoFloodControl const m_flood;
    testsupport::CurrentShow m_show{0};
};

// The three new cues land in the middle, at the end and at the front of {3, 9}, which covers each
// place an insertion can happen.
TEST_F(ClockTriggerRecordTest, UpdateKeepsTheListInCueOrder)
{
    Open({3, 9});
    Comm::EditSession session(m_show.Database());
    // Makes this the session that the static calls write to; without it Update traps, as a later
    // test shows.
    session.Select();
    ClockTriggerRecord::Update(ClockTriggerOf(5));
    ClockTriggerRecord::Update(ClockTriggerOf(12));
    ClockTriggerRecord::Update(ClockTriggerOf(1));
    // Get reads what is committed, not the edit in progress.
    ClockTrigger seen = ClockTriggerOf(77, 42);
    EXPECT_FALSE(ClockTriggerRecord::Get(5, seen));
    // A failed Get leaves the caller's trigger as it was, so 77 is still there.
    EXPECT_EQ(seen.m_cueObjectId, 77u);
    EXPECT_EQ(Committed(), (std::vector<unsigned int>{3, 9}));
    ASSERT_TRUE(Commit(session));
    // Each update builds on the one before within the session. If each started from the committed
    // {3, 9}, the last one alone would survive and give {1, 3, 9}.
    EXPECT_EQ(Committed(), (std::vector<unsigned int>{1, 3, 5, 9, 12}));
    EXPECT_TRUE(ClockTriggerRecord::Get(5, seen));
    EXPECT_EQ(seen.m_cueObjectId, 5u);
}

// The cue is the key of the list: updating cue 5 replaces its trigger and adds no second one.
TEST_F(ClockTriggerRecordTest, UpdateOfAStoredCueReplacesEveryFieldInPlace)
{
    Open({3, 5, 9});
    ClockTrigger changed = ClockTriggerOf(5, 123456);
    changed.m_isRecurring = true;
    changed.m_recurrancePattern = ClockRecurrancePattern_Weekly;
    // Bits 1 and 5, Monday and Friday, counting Sunday as bit 0.
    changed.m_weeklyDOW = 0x22;
    changed.m_everyNumeral = 2;
    changed.m_startType = ClockStartType_Sunrise;
    changed.m_hourly = HMSTime(1, 2, 3);
    changed.m_month = ClockRecurranceMonths_April;
    changed.m_dow = ClockRecurranceDaysOfWeek_Friday;
    changed.m_interval = ClockRecurranceMonthlyInterval_Third;
    changed.m_monthlyType = ClockRecurranceMonthlyType_Conditional;
    changed.m_yearlyType = ClockRecurranceYearlyType_Conditional;
    {
        Comm::EditSession session(m_show.Database());
        session.Select();
        ClockTriggerRecord::Update(changed);
        ASSERT_TRUE(Commit(session));
    }
    EXPECT_EQ(Committed(), (std::vector<unsigned int>{3, 5, 9}));
    ClockTrigger back;
    ASSERT_TRUE(ClockTriggerRecord::Get(5, back));
    // Compares through the type's registration instead of naming each field here; 0 means equal.
    xtti::type_reg const& reg = xtti::TypeReg(ClockTrigger::TypeCode);
    EXPECT_EQ(reg.compare(&back, &changed, reg), 0);
}

// Cue 4 has no trigger, yet removing it still puts the record among the session's pending objects.
// The list itself stays the same until cue 5 is removed.
TEST_F(ClockTriggerRecordTest, RemoveTakesOnlyTheCuesTriggerAndAlwaysRecordsTheRecord)
{
    Open({3, 5, 9});
    Comm::EditSession session(m_show.Database());
    session.Select();
    ClockTriggerRecord::Remove(4);
    Comm::ObjectMap const* pending = session.GetObjectMap(0);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->count(ClockTriggerRecord::ObjectId), 1u);
    ClockTriggerRecord::Remove(5);
    ASSERT_TRUE(Commit(session));
    EXPECT_EQ(Committed(), (std::vector<unsigned int>{3, 9}));
    // The time 7 is a marker: it must survive a Get that finds nothing.
    ClockTrigger untouched = ClockTriggerOf(1, 7);
    EXPECT_FALSE(ClockTriggerRecord::Get(5, untouched));
    EXPECT_EQ(untouched.m_time.time, 7u);
}

// A ShowItem sits under the record's id. Update, Remove and Get each report it once, hence the
// count of 3, and no edit is left pending that would overwrite it.
TEST_F(ClockTriggerRecordTest, AnotherObjectInPlaceIsReportedAndLeftAlone)
{
    Open({}, new ShowItem);
    Comm::EditSession session(m_show.Database());
    session.Select();
    ClockTriggerRecord::Update(ClockTriggerOf(5));
    ClockTriggerRecord::Remove(5);
    ClockTrigger t;
    EXPECT_FALSE(ClockTriggerRecord::Get(5, t));
    EXPECT_FALSE(session.HasOutstandingEdits());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Clock trigger record object is not a ClockTriggerRecord"), 3u);
}

// Stands outside the fixture because the fixture's Open stores an object under the record's id.
// Update and Remove log the missing record and return, whereas Get throws.
TEST(ClockTriggerRecordAloneTest, AMissingRecordIsReportedOrThrown)
{
    testsupport::ScopedLogRecorder log;
    testsupport::ScopedNoFloodControl const flood;
    testsupport::CurrentShow show{0};
    show.Open();
    Comm::EditSession session(show.Database());
    session.Select();
    ClockTriggerRecord::Update(ClockTriggerOf(5));
    ClockTriggerRecord::Remove(5);
    EXPECT_FALSE(session.HasOutstandingEdits());
    EXPECT_EQ(log->Count(Os::Log::Error, "Clock trigger record not found"), 2u);
    ClockTrigger t;
    EXPECT_THROW(ClockTriggerRecord::Get(5, t), Comm::not_ready);
}

// EXPECT_DEATH runs the block in a child process and matches its error output, so the capture and
// the show are set up inside. The record is present, which leaves the missing session as the cause
// of the trap.
TEST(ClockTriggerRecordAloneTest, EditsWithoutASelectedSessionTrap)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            testsupport::CurrentShow show{0};
            show.Store(0, ClockTriggerRecord::ObjectId, new ClockTriggerRecord);
            show.Open();
            ClockTriggerRecord::Update(ClockTriggerOf(5));
        },
        "Trap: '!pSession' is TRUE");
}

// The copy must own triggers of its own. They carry their list links in themselves, so one trigger
// cannot sit in two lists, and the differing addresses prove that it does not.
TEST(ClockTriggerRecordAloneTest, ACopyDuplicatesEveryTrigger)
{
    ClockTriggerRecord record;
    record.clockTriggers.push_back(new ClockTrigger(ClockTriggerOf(3)));
    record.clockTriggers.push_back(new ClockTrigger(ClockTriggerOf(8)));
    xtti::type_reg const& reg = xtti::TypeReg(ClockTriggerRecord::TypeCode);
    std::unique_ptr<ClockTriggerRecord> const copy(static_cast<ClockTriggerRecord*>(reg.cpyctor(&record, reg)));
    ASSERT_EQ(copy->clockTriggers.size(), 2u);
    EXPECT_NE(&copy->clockTriggers.front(), &record.clockTriggers.front());
    EXPECT_EQ(copy->clockTriggers.back().m_cueObjectId, 8u);
}

} // namespace
