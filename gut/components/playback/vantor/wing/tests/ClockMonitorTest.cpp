// The clock monitor over a show in memory: which triggers make its schedule,
// which cues and cuelists it watches, and the messages their changes post.

#include "playback/vantor/wing/clock_monitor.h"

#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace Lumadex;

constexpr std::uint32_t Now = 1700000000;

// The schedule and the refreshes, as a host sees them.
class HostMonitor : public ClockMonitor {
public:
    void MonitorRefresh() override { ++refreshes; }
    // (time, cue, cuelist) in schedule order.
    std::vector<std::vector<std::int64_t>> Schedule() const
    {
        std::vector<std::vector<std::int64_t>> rows;
        for (auto const& [time, item] : m_items)
            rows.push_back({time - std::int64_t(Now), item.cueId, item.cuelistId, item.time - std::int64_t(Now)});
        return rows;
    }
    int refreshes = 0;
};

Cue* CueOf(unsigned int cuelist, TriggerType type = TriggerType_Clock, bool attic = false)
{
    auto* cue = new Cue;
    cue->cuelistId = CuelistId(cuelist);
    cue->trigger.type = type;
    if (attic)
        cue->Attic();
    return cue;
}

Cuelist* ListOf(bool attic = false)
{
    auto* list = new Cuelist;
    if (attic)
        list->Attic();
    return list;
}

// A trigger that fires once, `after` seconds from now.
ClockTrigger* Once(unsigned int cue, std::uint32_t after)
{
    auto* trigger = new ClockTrigger;
    trigger->m_cueObjectId = cue;
    trigger->m_time = UtcTime(Now + after);
    return trigger;
}

// Cuelist 1 live, 2 in the attic. Cues: 10 and 11 by the clock at the same
// moment, 17 before them, 12 by a wait, 13 in the attic, 14 on the attic's
// list, 15 on no list, 16 missing; one trigger names no cue.
class ClockMonitorTest : public ::testing::Test {
protected:
    ClockMonitorTest()
    {
        m_show.Store(CUELIST_ID_SPACE, 1, ListOf());
        m_show.Store(CUELIST_ID_SPACE, 2, ListOf(true));
        m_show.Store(CUE_ID_SPACE, 10, CueOf(1));
        m_show.Store(CUE_ID_SPACE, 11, CueOf(1));
        m_show.Store(CUE_ID_SPACE, 12, CueOf(1, TriggerType_Wait));
        m_show.Store(CUE_ID_SPACE, 13, CueOf(1, TriggerType_Clock, true));
        m_show.Store(CUE_ID_SPACE, 14, CueOf(2));
        m_show.Store(CUE_ID_SPACE, 15, CueOf(Comm::invalid_object_id));
        m_show.Store(CUE_ID_SPACE, 17, CueOf(1));
        auto* record = new ClockTriggerRecord;
        for (auto const& [cue, after] :
             std::vector<std::pair<unsigned int, std::uint32_t>>{{Comm::invalid_object_id, 5},
                                                                 {10, 60},
                                                                 {11, 60},
                                                                 {12, 30},
                                                                 {13, 30},
                                                                 {14, 30},
                                                                 {15, 30},
                                                                 {16, 30},
                                                                 {17, 20}})
            record->clockTriggers.push_back(Once(cue, after));
        m_show.Store(0, ClockTriggerRecord::ObjectId, record);
        m_show.Open();
        Cue::parray = m_show.Array(CUE_ID_SPACE);
        Cuelist::parray = m_show.Array(CUELIST_ID_SPACE);
    }
    ~ClockMonitorTest() override
    {
        Cue::parray = Comm::ArrayRef();
        Cuelist::parray = Comm::ArrayRef();
    }

    // Posts since the last call that name the monitor: (kind, data 2).
    std::vector<std::pair<unsigned int, unsigned int>> Posted(ClockMonitor const& monitor)
    {
        std::vector<std::pair<unsigned int, unsigned int>> posted;
        for (Gut::Message const& m : m_application.Pending())
            if (m.GetMID() == Gut::MID_TARGET_EVENT && (m.GetData1() >> 16) == monitor.GetHandlerId())
                posted.emplace_back(m.GetData1() & 0xFFFF, m.GetData2());
        m_application.ClearQueue(Self);
        return posted;
    }
    void Replace(unsigned int array, unsigned int id, Comm::Object* object)
    {
        Comm::ObjectRef<Comm::Object> const replaced(object);
        Comm::ArrayRef const target = m_show.Array(array);
        Comm::ObjectRef<Comm::Object> const current = target->GetObject(id, throw_off);
        if (current) {
            object->SetSequence(current->GetSequence());
            object->SetVersion(current->GetVersion());
        }
        ASSERT_TRUE(target->UpdateObject(id, replaced, throw_off));
    }

    testsupport::TestApplication m_application{L"clocks"};
    testsupport::CurrentShow m_show{0, CUE_ID_SPACE, CUELIST_ID_SPACE};
};

} // namespace

TEST_F(ClockMonitorTest, TheScheduleHoldsLiveClockCuesInTimeThenRecordOrder)
{
    HostMonitor monitor;
    monitor.IntializeMonitorData(static_cast<std::int32_t>(Now));
    std::vector<std::vector<std::int64_t>> const expected{{20, 17, 1, 20}, {60, 10, 1, 60}, {60, 11, 1, 60}};
    EXPECT_EQ(expected, monitor.Schedule());

    // No moment: an empty schedule; the same data again gives the same schedule.
    monitor.IntializeMonitorData(0);
    EXPECT_TRUE(monitor.Schedule().empty());
    monitor.IntializeMonitorData(-1);
    EXPECT_TRUE(monitor.Schedule().empty());
    monitor.IntializeMonitorData(static_cast<std::int32_t>(Now));
    EXPECT_EQ(expected, monitor.Schedule());
    // After every trigger has fired there is nothing left to schedule.
    monitor.IntializeMonitorData(static_cast<std::int32_t>(Now + 100));
    EXPECT_TRUE(monitor.Schedule().empty());
}

TEST_F(ClockMonitorTest, ChangesOfTheRecordAndOfWatchedCuesAndCuelistsPostTheirKind)
{
    HostMonitor monitor;
    Posted(monitor);
    using Posts = std::vector<std::pair<unsigned int, unsigned int>>;

    // Watched whatever their trigger or attic: 10 to 14 and 17 on lists 1 and 2.
    for (unsigned int cue : {12u, 13u, 14u, 17u}) {
        Replace(CUE_ID_SPACE, cue, CueOf(1, TriggerType_Halt));
        EXPECT_EQ((Posts{{ClockMonitor::CueChanged, cue}}), Posted(monitor)) << cue;
    }
    // On no list, or named by no trigger: nothing.
    Replace(CUE_ID_SPACE, 15, CueOf(1));
    Replace(CUE_ID_SPACE, 18, CueOf(1));
    EXPECT_TRUE(Posted(monitor).empty());

    Replace(CUELIST_ID_SPACE, 2, ListOf());
    EXPECT_EQ((Posts{{ClockMonitor::CuelistChanged, 2}}), Posted(monitor));
    Replace(CUELIST_ID_SPACE, 3, ListOf());
    EXPECT_TRUE(Posted(monitor).empty());

    // The record: the watched sets follow it only when told to.
    auto* record = new ClockTriggerRecord;
    record->clockTriggers.push_back(Once(15, 30));
    Replace(0, ClockTriggerRecord::ObjectId, record);
    EXPECT_EQ((Posts{{ClockMonitor::RecordChanged, ClockTriggerRecord::ObjectId}}), Posted(monitor));
    Replace(CUE_ID_SPACE, 15, CueOf(1));
    EXPECT_TRUE(Posted(monitor).empty());
    monitor.SetTranspondersFromTriggerRecords();
    Replace(CUE_ID_SPACE, 15, CueOf(1));
    EXPECT_EQ((Posts{{ClockMonitor::CueChanged, 15}}), Posted(monitor));
    Replace(CUE_ID_SPACE, 10, CueOf(1));
    EXPECT_TRUE(Posted(monitor).empty());
}

TEST_F(ClockMonitorTest, ItsOwnMessagesReachTheRefreshAndNothingElseDoes)
{
    HostMonitor monitor;
    for (Gut::TargettedMessageType kind :
         {ClockMonitor::RecordChanged, ClockMonitor::CuelistChanged, ClockMonitor::CueChanged})
        EXPECT_TRUE(monitor.HandleMessage(Gut::TargettedMessage(monitor, kind, 99)));
    EXPECT_EQ(3, monitor.refreshes);
    EXPECT_FALSE(monitor.HandleMessage(Gut::TargettedMessage(monitor, 5, 0)));
    EXPECT_FALSE(monitor.HandleMessage(Gut::TargettedMessage(monitor, 9, 0)));
    EXPECT_FALSE(monitor.HandleMessage(Gut::Message(Gut::MID_TARGET_EVENT + 1, ClockMonitor::CueChanged, 0)));
    EXPECT_EQ(3, monitor.refreshes);
}
