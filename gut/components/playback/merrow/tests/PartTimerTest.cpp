/*
 * Checks the arithmetic of the fade timer and the list that stores such timers. In the position
 * tests, Init sets the start and the rates, rate changes or manual moves adjust the timer, and
 * Refresh turns a frame time into m_position, which is compared. Rates are 16.16 fixed point, so
 * 0x10000 is real time, and times are unsigned 32-bit milliseconds that may wrap. In the list
 * tests Make hands out the timers, one Refresh on the list moves them together, and keys with use
 * counts decide when a timer is freed.
 */
#include "playback/merrow/parttimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace {

// One row of the position table: a timer starts at `start`, `before` may change its rates, and a
// refresh at `now` must give `position` within `tolerance`. A tolerance of 0 asks for the exact
// value.
struct PositionCase {
    char const* name;
    std::uint32_t start;
    // What happens to the timer before the frame at `now`.
    std::function<void(PartTimer&)> before;
    std::uint32_t now;
    std::int32_t position;
    // The fixed-point products may cut one millisecond.
    std::int32_t tolerance = 0;
};

TEST(PartTimerTest, PositionsAtFrameTimes)
{
    // A rate change keeps the position reached so far and applies the new rate only from then on.
    // Slowed to half at 1000 and read at 3000, the timer gives 1000 + 2000 / 2 = 2000; doubled at
    // 1000 and read at 1500, it gives 1000 + 500 x 2 = 2000.
    PositionCase const cases[] = {
        {"real time", 1000, {}, 1500, 500},
        {"before its start", 1000, {}, 900, 0},
        {"the start itself", 1000, {}, 1000, 0},
        {"started above the wrap, now below it", 0xFFFF0100, {}, 0x100, 65536},
        {"half speed from the start", 0, [](PartTimer& t) { t.ChangeRate(0, 0x8000); }, 3000, 1500, 1},
        {"slowed at 1000: the position there holds", 0, [](PartTimer& t) { t.ChangeRate(1000, 0x8000); }, 1000, 1000,
         1},
        {"slowed at 1000, then 2000 more at half", 0, [](PartTimer& t) { t.ChangeRate(1000, 0x8000); }, 3000, 2000, 1},
        {"sped up at 1000, then 500 more at double", 0, [](PartTimer& t) { t.ChangeRate(1000, 0x20000); }, 1500, 2000,
         1},
        {"master rate 0 at 1000 freezes it", 0, [](PartTimer& t) { t.ChangeMasterRate(1000, 0); }, 9000, 1000},
        {"master halved at 1000", 0, [](PartTimer& t) { t.ChangeMasterRate(1000, 0x8000); }, 3000, 2000, 1},
        {"resumed after a pause", 0,
         [](PartTimer& t) {
             // The pause keeps the 1000 already run, and the 4000 ms up to the resume add nothing.
             // One more second at real time makes 2000 at 6000.
             t.ChangeMasterRate(1000, 0);
             t.ChangeMasterRate(5000, 0x10000);
         },
         6000, 2000, 1},
        {"a negative master runs it back", 0, [](PartTimer& t) { t.ChangeMasterRate(1000, -0x10000); }, 1400, 600, 1},
        {"a negative master holds it at 0", 0, [](PartTimer& t) { t.ChangeMasterRate(1000, -0x10000); }, 5000, 0},
    };
    for (PositionCase const& c : cases) {
        PartTimerList list;
        PartTimer timer(list);
        // The length of 0 does not cap the position: the first row still reaches 500.
        timer.Init(c.start, 0x10000, 7, FADE_IN, 0);
        // Rows with {} leave `before` empty, and calling an empty std::function throws.
        if (c.before)
            c.before(timer);
        timer.Refresh(c.now);
        EXPECT_NEAR(timer.m_position, c.position, c.tolerance) << c.name;
    }
}

TEST(PartTimerTest, ANegativeMasterHeldAtZeroStaysThere)
{
    PartTimerList list;
    PartTimer timer(list);
    timer.Init(0, 0x10000, 7, FADE_IN, 0);
    timer.ChangeMasterRate(1000, -0x10000);
    // The timer stands at 1000, then runs back and reaches 0 at 2000. The remaining frames up to
    // 8000 would take it to -6000 if the hold worked for one refresh only.
    for (std::uint32_t now = 1000; now <= 8000; now += 250) {
        timer.Refresh(now);
        EXPECT_GE(timer.m_position, 0) << now;
    }
    EXPECT_EQ(timer.m_position, 0);
    // The stored offset is held as well as the position derived from it.
    EXPECT_GE(timer.m_offset, 0);
}

TEST(PartTimerTest, InitSetsEveryField)
{
    PartTimerList list;
    PartTimer timer(list);
    // These fields are dirtied first, so that their checks below prove a reset and not just fresh
    // values from the constructor.
    timer.m_persist = true;
    timer.m_useCount = 3;
    timer.m_offset = 9;
    timer.Init(42, 0x8000, 12, FADE_MARK, 3000);
    EXPECT_EQ(timer.m_start, 42u);
    EXPECT_EQ(timer.m_masterRate, 0x8000);
    EXPECT_EQ(timer.m_itemId, 12u);
    EXPECT_EQ(timer.m_fadeType, FADE_MARK);
    EXPECT_EQ(timer.m_length, 3000u);
    EXPECT_EQ(timer.m_rate, 0x10000);
    EXPECT_EQ(timer.m_position, 0);
    EXPECT_EQ(timer.m_offset, 0);
    EXPECT_EQ(timer.m_masterOffset, 0);
    // Init clears the use count, so it has to run before a key or a playel takes the timer;
    // afterwards it would forget their uses.
    EXPECT_EQ(timer.m_useCount, 0u);
    EXPECT_FALSE(timer.m_persist);
    // The values the feedback reports.
    EXPECT_EQ(int(FADE_IN), 0);
    EXPECT_EQ(int(FADE_RELEASE), 3);
    EXPECT_EQ(int(FADE_MANUAL_RELEASE), 9);
}

TEST(PartTimerTest, ManualMovesStopAtBothEndsAndARunningTimerOnlyLosesPersist)
{
    PartTimerList list;
    PartTimer timer(list);
    timer.Init(100, 0x10000, PartTimer::NoItem, FADE_MANUAL, PartTimer::ManualLength);
    // Rate 0 stops the clock's share of the position, leaving the manual offset as the only thing
    // that moves it.
    timer.ChangeRate(100, 0);
    struct Move {
        int delta;
        bool persist;
        std::int32_t offset;
    };
    // Each row starts from the offset the previous one left. The travel is held to 0 to 65536:
    // 60000 + 10000 stops at 65536, and 65536 - 70000 stops at 0. The largest int deltas land on
    // the ends in the same way.
    Move const moves[] = {{-5, false, 0},         {30000, true, 30000},      {30000, false, 60000},
                          {10000, true, 65536},   {-70000, false, 0},        {0x7FFFFFFF, false, 65536},
                          {-0x7FFFFFFF, true, 0}, {0x7FFFFFFF, false, 65536}};
    for (Move const& m : moves) {
        timer.DoManual(m.delta, m.persist);
        EXPECT_EQ(timer.m_offset, m.offset) << m.delta;
        EXPECT_EQ(timer.m_persist, m.persist) << m.delta;
        // 99900 ms after the start the position still equals the offset, because no time is added
        // at rate 0.
        timer.Refresh(100000);
        EXPECT_EQ(timer.m_position, m.offset) << "the position is the travel";
    }

    PartTimer running(list);
    running.Init(0, 0x10000, PartTimer::NoItem, FADE_IN, 1000);
    running.m_persist = true;
    // On a timer running at real time the move is ignored: the offset stays 0, and persist is
    // cleared even though the call asks for it.
    running.DoManual(500, true);
    EXPECT_FALSE(running.m_persist);
    EXPECT_EQ(running.m_offset, 0);
}

TEST(PartTimerTest, ExtendingNeverShortens)
{
    PartTimerList list;
    PartTimer timer(list);
    timer.Init(0, 0x10000, 1, FADE_IN, 2000);
    timer.CheckExtendLength(1000);
    EXPECT_EQ(timer.m_length, 2000u);
    // The comparison has to be unsigned. Read as a signed number, 0xFFFFFFF0 would be -16 and the
    // extension would be refused.
    timer.CheckExtendLength(0xFFFFFFF0);
    EXPECT_EQ(timer.m_length, 0xFFFFFFF0u);
}

TEST(PartTimerTest, TheLastKeyFreesATimerThatNobodyElseHolds)
{
    PartTimerList list;
    PartTimer* const alone = list.Make();
    {
        // A key adds a use when it is made and gives it back when it is destroyed. If that was the
        // last use, the timer leaves the list and `alone` must not be dereferenced any more.
        PartTimerKey const key(alone);
        EXPECT_EQ(alone->m_useCount, 1u);
    }
    EXPECT_TRUE(list.empty()) << "freed with its key";

    PartTimer* const held = list.Make();
    {
        PartTimerKey const key(held);
        // With the first key, this use and the second key the count is 3. Both keys go at the end
        // of the scope and leave 1, so the timer stays alive.
        held->AddUse(); // a playel takes it
        PartTimerKey const second(held);
        EXPECT_EQ(held->m_useCount, 3u);
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(held->m_useCount, 1u);
    // The playel completes: the timer stays listed for the collation.
    held->Release();
    // A plain Release only counts, unlike the end of a key: at 0 the timer remains in the list,
    // and a further release stops at 0 instead of going below it.
    held->Release();
    EXPECT_EQ(held->m_useCount, 0u);
    EXPECT_EQ(list.size(), 1u);
}

} // namespace

namespace {

TEST(PartTimerTest, ItsWrapTestIsCircsOrder)
{
    // The times sit around the wrap, the half circle and the 16-bit borders, and all 144 pairs are
    // tried. Half a circle apart is the delicate case: 0 - 0x80000000 and 0x80000000 - 0 are the
    // same number, so the difference alone cannot order the two.
    std::uint32_t const times[] = {0,          1,          0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                   0x80000001, 0xFFFEFFFF, 0xFFFF0000, 0xFFFFFF00, 0xFFFFFFFF, 16};
    for (std::uint32_t const now : times)
        for (std::uint32_t const start : times)
            EXPECT_EQ(PartTimer::Earlier(now - start, now, start), circ(now) < circ(start)) << now << " " << start;
}

// The list's refresh reaches every listed timer once, across chunks and
// after erasures, and a freed slot is taken again before the list grows,
// its clock started afresh.
TEST(PartTimerTest, TheRefreshReachesEveryListedTimerAndFreedSlotsAreTakenAgain)
{
    PartTimerList list;
    std::vector<PartTimer*> made;
    // Past the first chunk, its doubles and two chunks of the largest size.
    for (unsigned i = 0; i < 300; ++i) {
        made.push_back(list.Make());
        made.back()->Init(i, PartTimer::RealTime, i, FADE_IN, 0);
    }
    EXPECT_EQ(&list.front(), made.back()) << "newest first";
    std::set<PartTimer*> freed;
    // Every third timer goes, 100 of 300, which leaves gaps among the slots in use. The erased
    // pointers are kept only as addresses to recognise the slots later.
    for (unsigned i = 0; i < made.size(); i += 3) {
        freed.insert(made[i]);
        list.erase(PartTimerList::iterator(made[i]));
    }
    // Each timer's position after a refresh at `now` is now - start, its
    // item being its start.
    auto const refreshedAll = [&list](std::uint32_t now) {
        list.Refresh(now);
        std::size_t right = 0;
        for (PartTimer const& timer : list)
            right += timer.m_position == static_cast<std::int32_t>(now - timer.m_start);
        return right == list.size();
    };
    EXPECT_EQ(list.size(), 200u);
    EXPECT_TRUE(refreshedAll(1000));

    for (std::size_t i = 0; i < freed.size(); ++i) {
        PartTimer* const again = list.Make();
        EXPECT_TRUE(freed.count(again)) << "a freed slot, not a new chunk";
        EXPECT_EQ(again->m_position, 0) << "a fresh clock";
        EXPECT_EQ(again->m_rate, PartTimer::RealTime);
        // The new starts are 500 to 599, so the refresh at 2000 still lies after every start in
        // the list.
        again->Init(500 + static_cast<unsigned>(i), PartTimer::RealTime, 0, FADE_IN, 0);
    }
    EXPECT_EQ(list.size(), 300u);
    EXPECT_TRUE(refreshedAll(2000));
}

// The first timers' clocks sit inside the list, side by side, and the
// refresh reaches them whether the slots in use run from the first or have
// gaps; a timer made outside a list keeps a clock of its own.
TEST(PartTimerTest, TheFirstClocksLieInTheListSideBySide)
{
    PartTimerList list;
    std::vector<PartTimer*> made;
    for (unsigned i = 0; i < 20; ++i) {
        made.push_back(list.Make());
        made.back()->Init(100 + i, PartTimer::RealTime, i, FADE_IN, 0);
    }
    // Compares the addresses as integers, since ordering pointers into unrelated objects with <
    // gives no specified result. Only the list object itself counts as inside, not the memory it
    // allocates.
    auto const inList = [&list](void const* field) {
        auto const at = reinterpret_cast<std::uintptr_t>(field);
        auto const begin = reinterpret_cast<std::uintptr_t>(&list);
        return at >= begin && at < begin + sizeof(list);
    };
    EXPECT_TRUE(inList(&made[0]->m_position));
    // Index 15 is the last clock inside the list and 16 the first outside, so the list itself
    // holds 16 clocks.
    EXPECT_TRUE(inList(&made[15]->m_position));
    EXPECT_FALSE(inList(&made[16]->m_position)) << "past the first slots, a chunk of their own";
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&made[1]->m_position) -
                  reinterpret_cast<std::uintptr_t>(&made[0]->m_position),
              sizeof(PartTimerClock))
        << "the clocks side by side";
    // One gap is made among the clocks inside the list and one in the separate chunk, so the
    // refresh must cope with both.
    list.erase(PartTimerList::iterator(made[3]));
    list.erase(PartTimerList::iterator(made[17]));
    // The higher index is removed first; taking out 3 first would shift the timer at 17 down to
    // 16.
    made.erase(made.begin() + 17);
    made.erase(made.begin() + 3);
    list.Refresh(1000);
    for (PartTimer const* timer : made)
        EXPECT_EQ(timer->m_position, static_cast<std::int32_t>(1000 - timer->m_start)) << timer->m_itemId;

    // The constructor takes the list but does not give the timer one of its slots, so this timer
    // is refreshed by itself below: 1000 - 400 = 600.
    PartTimer own(list);
    EXPECT_FALSE(inList(&own.m_position)) << "its own clock";
    own.Init(400, PartTimer::RealTime, 0, FADE_IN, 0);
    own.Refresh(1000);
    EXPECT_EQ(own.m_position, 600);
}

} // namespace
