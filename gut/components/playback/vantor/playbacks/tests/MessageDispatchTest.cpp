// The console's message dispatch in a running playback cloud of the test's
// own: which local messages it takes, the keys of a master and its choose
// state, the console-wide keys, learned timing, the thruster over the
// selection, fader moves from the controller gates and wing surfaces.

#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/misc/lumadex_wing_detector.h"
#include "lightinglayer/lumadex/misc/lumadex_wing_status_message.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "system/keyinput/fid.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/playback/ScopedControllerGates.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace {

using testsupport::HostPlayback;
using Style = Comm::ConstObjectRef<Lumadex::MasterDescriptor>;

// The value Key sends unless a test passes another. It has to differ from 0 and 1, which some keys
// read as a choice: CHOOSE adds to the selection on 0 and selects alone on 1 or on this value.
constexpr std::uint32_t Panel = 0xFFFFFFFF;

// Only the pointer is compared. No cloud is started and no set-up call is made here, so the hook
// has to be filled before the test body runs.
TEST(MessageDispatchHookTest, TheLibraryFillsThePlaybackStatesHook)
{
    EXPECT_EQ(pb::HookTable().handleMessage, &pb::GutHandleMessage);
}

// A wing whose raw fader moves are noted with their capture mode.
class RecordingWing : public pb::Surface {
public:
    using pb::Surface::Surface;
    // Replaces the base method without calling it, so a move ends in the list. The mode is stored
    // as an int so that a test can compare whole tuples with plain numbers.
    void DispatchFaderMoveRAW(int index, unsigned int gate, CaptureMode mode) const override
    {
        qor::checked_lock hold(m_movesLock);
        m_moves.emplace_back(index, gate, static_cast<int>(mode));
    }
    // Returns a copy made under the lock, so a test can index and count the moves after the lock
    // is released.
    std::vector<std::tuple<int, unsigned int, int>> Moves() const
    {
        qor::checked_lock hold(m_movesLock);
        return m_moves;
    }

private:
    mutable qor::checked_mutex m_movesLock;
    // Mutable because the overridden method is const and still has to append.
    mutable std::vector<std::tuple<int, unsigned int, int>> m_moves GUT_GUARDED_BY(m_movesLock);
};

// Gives each test a running host of its own and the console's surface 1. The dispatch keeps its
// state in static maps that outlive a fixture, so they are emptied on the way in and finalized on
// the way out.
class MessageDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but gtest still calls TearDown, so
        // Finalize also runs after a host that was never started.
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        m_console = m_host.Cloud().Console();
        m_surface = m_console->Surface(1);
        ASSERT_TRUE(m_surface.IsValid());
        // Tests count entries of these maps, for example one for 0x1003 and none for 0, so entries
        // left by an earlier test would change the results.
        pb::GutMessageDispatch::s_mmap.clear();
        pb::GutMessageDispatch::s_ltMap = {};
    }
    void TearDown() override { pb::GutMessageDispatch::Finalize(); }

    // A control playback with the cuelist master's keys, on a slot of the
    // console's own surface (master 0x1002 + slot).
    cloud::HObject<HostPlayback> OnSlot(int slot, unsigned int number)
    {
        cloud::HObject<HostPlayback> const playback(m_host.Cloud().PlaybackOn(slot, number));
        // An invalid handle is passed on to the caller without a style. Callers assert IsValid
        // before they use it.
        if (playback.IsValid())
            playback->UseStyle(Style(Lumadex::MasterDescSchema::defaultCueListMaster()));
        return playback;
    }
    // Returns whether the dispatch consumed the message, which says nothing about whether the key
    // acted. Tests check the effect separately.
    static bool Key(std::uint32_t fid, std::uint32_t master, std::uint32_t value = Panel)
    {
        return pb::GutHandleMessage(FunctionalMessage(static_cast<FID>(fid), master, value));
    }
    // Counts recorded calls that begin with "Go " including the space, so a longer name with the
    // same start does not count. The total runs from the playback's creation, so later checks in a
    // test expect the sum: 1, still 1, then 2.
    static int GoCount(cloud::HObject<HostPlayback> const& playback)
    {
        int count = 0;
        for (std::string const& call : playback->Calls())
            count += call.rfind("Go ", 0) == 0 ? 1 : 0;
        return count;
    }
    // Keeps the posts with this message id whose target is the Desktop, in the order they were
    // posted.
    std::vector<std::pair<Gut::Message, SystemObjectID>> DesktopPosts(std::uint32_t id)
    {
        std::vector<std::pair<Gut::Message, SystemObjectID>> posts;
        for (auto const& post : m_host.Cloud().Application().Elsewhere())
            if (post.first.GetMID() == id && post.second == Desktop)
                posts.push_back(post);
        return posts;
    }
    // The console takes up the new choice with a delay, so this waits until it reads back. Without
    // the wait a following key on master 0 could still go to the old master. A failed assertion
    // leaves this helper only, not the calling test.
    void Choose(std::uint32_t master)
    {
        m_console->ChooseMasterId(master);
        ASSERT_TRUE(testsupport::Eventually([&] { return m_console->ChosenMasterId() == master; }, 5000, 5));
    }

    // Declared first and so destroyed last: the console and surface handles below are gone before
    // the host and its cloud.
    testsupport::ControlPlaybackHost m_host;
    pb::HConsole m_console;
    pb::HSurface m_surface;
};

// No playback is put on a master here, so a true result shows that the message was taken even
// where there was nothing to act on.
TEST_F(MessageDispatchTest, OnlyThePlaybackFunctionRangeAndTheRoutedIdsAreConsumed)
{
    struct Row {
        Gut::Message message;
        bool consumed;
    };
    Row const rows[] = {
        {FunctionalMessage(static_cast<FID>(384), 0x1002), false},
        {FunctionalMessage(static_cast<FID>(442), 0x1002), false},
        {FunctionalMessage(FID_PLAYBACK_SETPAGE, 0x1002, 0xFFFF), true},
        {FunctionalMessage(FID_PLAYBACK_GO, 0x1009), true},
        {FunctionalMessage(FID_PLAYBACK_MASTER_BACK_UP, 0x1002), true},
        {Gut::Message(Gut::MID_LEARNTIMING, 0x1007, 5), true},
        {Gut::Message(Gut::MID_CAPTURE_PAGE_ACTIVITY, 0, 0), true},
        {Gut::Message(Gut::MID_GRAB_WING_EVENTS, 0, 0), true},
        {Gut::Message(Gut::MID_CCONTROLLER, 7, 0x1002), true},
        {Gut::Message(Gut::MID_FUNCTIONAL + 1, 0, 0), false},
    };
    for (Row const& row : rows)
        EXPECT_EQ(pb::GutHandleMessage(row.message), row.consumed)
            << row.message.GetMID() << " 0x" << std::hex << row.message.GetData1();
    // Every id of the range is consumed, whether or not it acts.
    for (std::uint32_t fid = FID_PLAYBACK_SETPAGE; fid <= FID_PLAYBACK_MASTER_BACK_UP; ++fid)
        EXPECT_TRUE(Key(fid, 0x100B)) << fid;
}

// Two playbacks are set up so that a go on the wrong master shows as a count on the first one.
TEST_F(MessageDispatchTest, AGoOnMasterZeroGoesOnTheChosenMasterAndRefreshesIt)
{
    auto const first = OnSlot(0, 31);
    auto const second = OnSlot(1, 32);
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    Choose(0x1003);
    EXPECT_TRUE(Key(FID_PLAYBACK_GO, 0));
    EXPECT_EQ(GoCount(second), 1);
    EXPECT_EQ(GoCount(first), 0);
    // The chosen master's state, where it stands.
    ASSERT_EQ(pb::GutMessageDispatch::s_mmap.count(0x1003), 1u);
    // The state is filed under the resolved master, not under the 0 that the message carried. The
    // surface index is the slot: 0x1003 - 0x1002 = 1.
    EXPECT_EQ(pb::GutMessageDispatch::s_mmap.count(0), 0u);
    EXPECT_EQ(pb::GutMessageDispatch::s_mmap.at(0x1003).m_surfaceIndex, 1);
    // Result 6: the latest playback, and the master's forced go.
    EXPECT_EQ(pb::CPlayback::LatestId(), second->guid);
    EXPECT_EQ(m_surface->ForceGo(1), 1u);
    EXPECT_EQ(m_surface->ForceGo(0), 0u);
}

// The sequence is down, go, go with value 1, up, down, go with value 1. The first go sets the used
// mark, the second is consumed but not carried out, and after the new down the last one counts,
// which gives two goes.
TEST_F(MessageDispatchTest, AKeyWhileChooseIsHeldMarksItUsedUntilTheNextChooseDown)
{
    auto const playback = OnSlot(2, 33);
    ASSERT_TRUE(playback.IsValid());
    EXPECT_TRUE(Key(FID_PLAYBACK_CHOOSE_DOWN, 0x1004));
    EXPECT_TRUE(pb::GutMessageDispatch::s_mmap.at(0x1004).m_chooseDown);
    EXPECT_EQ(DesktopPosts(Gut::MID_FUNCTIONAL).size(), 1u);
    EXPECT_TRUE(Key(FID_PLAYBACK_GO, 0x1004));
    EXPECT_EQ(GoCount(playback), 1);
    EXPECT_TRUE(pb::GutMessageDispatch::s_mmap.at(0x1004).m_chooseUsed);
    // A value of 1 is ignored while the mark stands, a panel key is not.
    EXPECT_TRUE(Key(FID_PLAYBACK_GO, 0x1004, 1));
    EXPECT_EQ(GoCount(playback), 1);
    EXPECT_TRUE(Key(FID_PLAYBACK_CHOOSE_UP, 0x1004));
    EXPECT_FALSE(pb::GutMessageDispatch::s_mmap.at(0x1004).m_chooseDown);
    EXPECT_TRUE(Key(FID_PLAYBACK_CHOOSE_DOWN, 0x1004));
    EXPECT_FALSE(pb::GutMessageDispatch::s_mmap.at(0x1004).m_chooseUsed);
    EXPECT_TRUE(Key(FID_PLAYBACK_GO, 0x1004, 1));
    EXPECT_EQ(GoCount(playback), 2);
}

// The down leaves neither a map entry nor a post, so the single entry and the single post found at
// the end both come from the up.
TEST_F(MessageDispatchTest, ChooseUpOnAMasterWithoutPlaybackStillReachesTheDesktop)
{
    EXPECT_TRUE(Key(FID_PLAYBACK_CHOOSE_DOWN, 0x1008));
    // No playback: the down is not acted on, the up is.
    EXPECT_EQ(pb::GutMessageDispatch::s_mmap.count(0x1008), 0u);
    EXPECT_TRUE(Key(FID_PLAYBACK_CHOOSE_UP, 0x1008));
    ASSERT_EQ(pb::GutMessageDispatch::s_mmap.count(0x1008), 1u);
    EXPECT_FALSE(pb::GutMessageDispatch::s_mmap.at(0x1008).m_chooseDown);
    auto const posts = DesktopPosts(Gut::MID_FUNCTIONAL);
    ASSERT_EQ(posts.size(), 1u);
    // The first data word holds the function id in its upper 16 bits and the master in its lower
    // 16. The id is widened to 32 bits before the shift.
    EXPECT_EQ(posts[0].first.GetData1(), std::uint32_t{FID_PLAYBACK_CHOOSE_UP} << 16 | 0x1008);
}

TEST_F(MessageDispatchTest, ChooseSelectsAloneOrAddsByTheValue)
{
    struct Row {
        std::uint32_t master;
        std::uint32_t value;
        std::set<std::uint32_t> selection;
    };
    // The rows build on each other: each expected set starts from the selection the row before
    // left. 0x1003 joins 0x1002, 0x1004 then replaces both, and the last row has to leave 0x1004
    // as it was.
    Row const rows[] = {
        {0x1002, Panel, {0x1002}},
        {0x1003, 0, {0x1002, 0x1003}},
        {0x1004, 1, {0x1004}},
        // Master 0 chooses nothing.
        {0, Panel, {0x1004}},
    };
    for (Row const& row : rows) {
        EXPECT_TRUE(Key(FID_PLAYBACK_CHOOSE, row.master, row.value));
        EXPECT_TRUE(testsupport::Eventually(
            [&] {
                // The console applies the selection with a delay, so it is fetched again on each
                // poll and copied into a std::set for the comparison.
                pb::MasterIdSet const selected = m_console->GetSelectedMasters();
                return std::set<std::uint32_t>(selected.begin(), selected.end()) == row.selection;
            },
            5000, 5))
            << std::hex << row.master;
    }
    EXPECT_TRUE(testsupport::Eventually([&] { return m_console->ChosenMasterId() == 0x1004; }, 5000, 5));
}

TEST_F(MessageDispatchTest, HaltAllAndReleaseAllTouchEveryPlaybackOfTheStore)
{
    auto const onMaster = OnSlot(0, 34);
    // Created without a slot, so a search through the surface's masters alone would miss it.
    auto const offMaster = m_host.NewPlayback(35);
    ASSERT_TRUE(onMaster.IsValid() && offMaster.IsValid());
    EXPECT_TRUE(Key(FID_PLAYBACK_HALTALL, 0));
    for (auto const& playback : {onMaster, offMaster}) {
        std::vector<std::string> const calls = playback->Calls();
        // Exactly one plain halt each, so a playback that is both in the store and on a master
        // must not be halted twice.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Halt plain"), 1);
    }
    m_host.ClearSent();
    EXPECT_TRUE(Key(FID_PLAYBACK_RELEASEALL, 0));
    // A set, because neither the order of the releases nor a repeat matters here. Command 7 is the
    // one collected as a release.
    std::set<cloud::Guid> released;
    for (testsupport::SentPlay const& sent : m_host.Sent())
        if (sent.command == 7)
            released.insert(sent.playset);
    EXPECT_EQ(released, (std::set<cloud::Guid>{onMaster->guid, offMaster->guid}));
}

TEST_F(MessageDispatchTest, ReleaseAllListsLeavesPhysicalMastersAndOtherKinds)
{
    // Cuelists of the library's class beside the host's playbacks.
    auto const savedNew = pb::HookTable().playbackNew;
    // FindOrCreate builds through this hook, so for the next two calls it yields cuelists of the
    // library's class. The hook is put back before NewPlayback, which leaves the third playback of
    // the host's kind.
    pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        return new pb::CListPlayback(create);
    };
    pb::HPlayback const listOnMaster = pb::Playback::FindOrCreate(2, 41, false);
    pb::HPlayback const listAlone = pb::Playback::FindOrCreate(2, 42, false);
    pb::HookTable().playbackNew = savedNew;
    auto const other = m_host.NewPlayback(43);
    ASSERT_TRUE(listOnMaster.IsValid() && listAlone.IsValid() && other.IsValid());
    m_surface->SetPlayback(3, listOnMaster, false, false, false, false, false);
    // A precondition for the result: the list has to count as being on a physical master, or its
    // absence from the releases would prove nothing.
    ASSERT_TRUE(listOnMaster->OnPhysicalMaster());
    m_host.ClearSent();
    EXPECT_TRUE(Key(FID_PLAYBACK_RELEASEALL_LIST, 0));
    EXPECT_TRUE(Key(FID_PLAYBACK_RELEASEALL_SCENE, 0));
    // A vector instead of a set, so a second release of the same list would fail. Both keys
    // together give one release, that of the list on no master.
    std::vector<cloud::Guid> released;
    for (testsupport::SentPlay const& sent : m_host.Sent())
        if (sent.command == 7)
            released.push_back(sent.playset);
    EXPECT_EQ(released, std::vector<cloud::Guid>{listAlone->guid});
}

// The message carries the master and the time. The time is then looked up by playback, so the link
// between the two has to be renewed whenever the master gets another playback.
TEST_F(MessageDispatchTest, LearnedTimingFollowsTheMastersPlayback)
{
    auto const first = OnSlot(0, 36);
    auto const second = m_host.NewPlayback(37);
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    second->UseStyle(Style(Lumadex::MasterDescSchema::defaultCueListMaster()));
    EXPECT_TRUE(pb::GutHandleMessage(Gut::Message(Gut::MID_LEARNTIMING, 0x1002, 2500)));
    EXPECT_EQ(pb::GutMessageDispatch::LearnedTime(first), 2500u);
    EXPECT_TRUE(Key(FID_PLAYBACK_GO, 0x1002));
    // The learned time is the last word of the recorded go, so the text from the last space on is
    // compared, here " 2500".
    std::string const go = first->Calls().back();
    EXPECT_EQ(go.substr(go.rfind(' ')), " 2500") << go;

    // The master's playback changed: the link moves, the old one's goes.
    m_surface->SetPlayback(0, second, false, false, false, false, false);
    EXPECT_TRUE(pb::GutHandleMessage(Gut::Message(Gut::MID_LEARNTIMING, 0x1002, 700)));
    EXPECT_EQ(pb::GutMessageDispatch::LearnedTime(second), 700u);
    // 0xFFFFFFFF is the answer for a playback without a learned time. The size check below shows
    // that the old link was erased and not just hidden by the new one.
    EXPECT_EQ(pb::GutMessageDispatch::LearnedTime(first), 0xFFFFFFFFu);
    EXPECT_EQ(pb::GutMessageDispatch::s_ltMap.byGuid.size(), 1u);

    // No playback on the master: the links go, the time stays.
    m_surface->SetPlayback(0, pb::HPlayback(), false, false, false, false, false);
    EXPECT_TRUE(pb::GutHandleMessage(Gut::Message(Gut::MID_LEARNTIMING, 0x1002, 900)));
    EXPECT_TRUE(pb::GutMessageDispatch::s_ltMap.byGuid.empty());
    EXPECT_TRUE(pb::GutMessageDispatch::s_ltMap.byMaster.empty());
    // Still 700 and not 900: with no playback on the master the new time is not stored, while the
    // master's own entry survives the loss of its links.
    EXPECT_EQ(pb::GutMessageDispatch::s_mmap.at(0x1002).m_learnedTime, 700);
}

TEST_F(MessageDispatchTest, TheThrusterWheelActsOnEverySelectedMasterInOrder)
{
    auto const a = OnSlot(0, 38);
    auto const b = OnSlot(4, 39);
    auto const unselected = OnSlot(2, 40);
    ASSERT_TRUE(a.IsValid() && b.IsValid() && unselected.IsValid());
    // A master without playback in the selection is skipped.
    m_console->SetSelectedMasters(pb::MasterIdSet{0x1006, 0x1002, 0x1009});
    // The wheel works from the console's selection, which changes with a delay, so all three
    // masters have to be in it before the key is sent.
    ASSERT_TRUE(testsupport::Eventually([&] { return m_console->GetSelectedMasters().size() == 3; }, 5000, 5));
    m_host.ClearSent();
    // Mode 0 (rate), four steps up.
    EXPECT_TRUE(Key(FID_PLAYBACK_THRUSTER, 0xFFFF, 4));
    std::vector<cloud::Guid> order;
    for (testsupport::SentRate const& rate : m_host.Rates())
        order.push_back(rate.playback);
    EXPECT_EQ(order, (std::vector<cloud::Guid>{a->guid, b->guid}));
    EXPECT_GT(a->RateMod(), 0);
    // Both playbacks get the same step from one turn of the wheel, and the one on 0x1004, outside
    // the selection, keeps a modifier of 0.
    EXPECT_EQ(a->RateMod(), b->RateMod());
    EXPECT_EQ(unselected->RateMod(), 0);
}

TEST_F(MessageDispatchTest, TheThrustStepAndItsBounds)
{
    struct Row {
        unsigned int value;
        std::int32_t step;
    };
    // Low 8 bits signed, 1/400 a step in 16.16, toward zero; no cache yet
    // or the default setting: sensitivity 1.
    Row const rows[] = {{0, 0}, {1, 163}, {0xFF, -163}, {0x1FF, -163}, {0x7F, 20807}, {0x80, -20971}};
    // The transponder is static and SetUp does not touch it, so it is dropped here to test the
    // step without one.
    pb::GutMessageDispatch::s_rateTransponder.reset();
    for (Row const& row : rows)
        EXPECT_EQ(pb::GutMessageDispatch::ThrustStep(row.value), row.step) << row.value;

    auto const playback = OnSlot(0, 44);
    ASSERT_TRUE(playback.IsValid());
    cloud::HObject<pb::CPositionalPlayback> const positional(playback);
    // Never above 2000 %, never below 0.
    for (int i = 0; i < 200; ++i)
        pb::GutMessageDispatch::HandleThrusterWheel(playback, 0, 0x7F);
    EXPECT_EQ(playback->Rate() + playback->RateMod(), pb::CPositionalPlayback::MaxRate);
    for (int i = 0; i < 300; ++i)
        pb::GutMessageDispatch::HandleThrusterWheel(playback, 0, 0x80);
    // The bound applies to the sum of rate and modifier, so at the bottom the modifier is the
    // negative of the rate.
    EXPECT_EQ(playback->Rate() + playback->RateMod(), 0);
    // An exact value stays where it is.
    EXPECT_EQ(pb::CPositionalPlayback::AdjustUp(0x10000, 100), 0x10000);
    EXPECT_FALSE(pb::GutMessageDispatch::IsChase(positional));
}

TEST_F(MessageDispatchTest, FaderMovesReachTheSurfaceWithTheirCaptureMode)
{
    // Has to exist before a gate is written and stay until the end of the test. It is named
    // because a temporary would be destroyed at the end of this statement.
    testsupport::ScopedControllerGates const connected;
    cloud::HObject<RecordingWing> const wing(pb::Cloud()->Push(
        new RecordingWing(3, 11, false, true, true, pb::ObjSurface), cloud::Cloud::DirectMode, true, false));
    ASSERT_TRUE(wing.IsValid());
    m_console->AddSurface(pb::HSurface(wing));
    // The surface is added with a delay. A fader message sent before the console knows surface 3
    // would have no wing to reach.
    ASSERT_TRUE(testsupport::Eventually([&] { return m_console->Surface(3).Get() == wing.Get(); }, 5000, 5));
    // The value goes into the gate first, because the controller message below carries only the
    // type and the id. In 0x3004 the 3 is the surface and the 4 gives fader index 2, as 0x1002
    // gives index 0 on surface 1.
    CController::SetValue(CControllerFader, 0x3004, 200);
    EXPECT_TRUE(pb::GutHandleMessage(CControllerMessage(CControllerFader, 0x3004)));
    // A code outside the gates' table is dropped, and so is an unknown type.
    EXPECT_TRUE(pb::GutHandleMessage(CControllerMessage(CControllerFader, 0x3FFF)));
    EXPECT_TRUE(pb::GutHandleMessage(Gut::Message(Gut::MID_CCONTROLLER, 9, 0x3004)));
    // All three messages are consumed, but only the first one may leave a move.
    ASSERT_EQ(wing->Moves().size(), 1u);
    EXPECT_EQ(wing->Moves()[0], std::make_tuple(2, 200u, 6));

    // The positions sent again: every fader of every surface, mode 7.
    pb::GutMessageDispatch::DispatchFaderPositions(pb::HSurface(wing));
    std::vector<std::tuple<int, unsigned int, int>> const moves = wing->Moves();
    // One move from before plus one for each of the wing's 11 faders. The positions start at
    // moves[1] with index 0, so index 2 is at moves[3].
    ASSERT_EQ(moves.size(), 12u);
    EXPECT_EQ(std::get<2>(moves[1]), 7);
    EXPECT_EQ(moves[3], std::make_tuple(2, 200u, 7));
}

TEST_F(MessageDispatchTest, WingStatusMakesAndRemovesWingSurfaces)
{
    // Tests count wings from 1 while the message counts from 0, so wing 2 is sent as 1.
    auto const status = [](int wing, std::uint8_t type, std::uint8_t variant, bool attached) {
        UsbWingMessage::WingStatusMessage const message(0x77, type, static_cast<std::uint8_t>(wing - 1), variant,
                                                        attached);
        return pb::GutHandleMessage(message);
    };
    // Looks for a surface of the wing type on this node, apart from the console's own list, which
    // follows later.
    auto const find = [](int wing) { return pb::Surface::Find(pb::NodeId(), pb::SurfaceType::Wing, wing); };
    struct Row {
        int wing;
        std::uint8_t type;
        std::uint8_t variant;
        bool refusesVirtual;
        bool motorized;
    };
    // The type alone does not settle the flags: type 2 refuses virtual moves in variant 1 but not
    // in variant 2. Motorized faders appear here with types 4 and 12.
    Row const rows[] = {{2, 4, 0, true, true},   {3, 12, 3, true, true},  {4, 2, 1, true, false},
                        {5, 2, 2, false, false}, {6, 6, 0, false, false}, {7, 9, 0, true, false}};
    for (Row const& row : rows) {
        EXPECT_TRUE(status(row.wing, row.type, row.variant, true));
        // The surface can be found as soon as the message returns, so there is no wait here. The
        // console learns of it later and is polled below.
        pb::HSurface const surface = find(row.wing);
        ASSERT_TRUE(surface.IsValid()) << row.wing;
        EXPECT_EQ(surface->NumMasters(), 11);
        EXPECT_EQ(surface->NoVirtualFaderMoves(), row.refusesVirtual) << row.wing;
        EXPECT_EQ(surface->AreFadersMotorized(), row.motorized) << row.wing;
        EXPECT_TRUE(testsupport::Eventually([&] { return m_console->Surface(row.wing).IsValid(); }, 5000, 5));
    }
    // A known wing again makes nothing new.
    pb::HSurface const known = find(2);
    EXPECT_TRUE(status(2, 4, 0, true));
    // The pointers are compared, so replacing the surface with an equal new one would fail.
    EXPECT_EQ(find(2).Get(), known.Get());
    // Wings 15 and 16 never make a surface.
    EXPECT_TRUE(status(15, 4, 0, true));
    EXPECT_TRUE(status(16, 4, 0, true));
    EXPECT_FALSE(find(15).IsValid());
    EXPECT_FALSE(find(16).IsValid());
    // A detach removes the surface.
    EXPECT_TRUE(status(3, 12, 3, false));
    EXPECT_FALSE(find(3).IsValid());
    EXPECT_TRUE(testsupport::Eventually([&] { return !m_console->Surface(3).IsValid(); }, 5000, 5));

    // Wing 1 is the console's own surface: its motor flag follows the
    // attach, except for the motorised types.
    m_surface->SetFadersMotorized(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_surface->AreFadersMotorized(); }, 5000, 5));
    EXPECT_TRUE(status(1, 2, 0, true));
    EXPECT_TRUE(testsupport::Eventually([&] { return !m_surface->AreFadersMotorized(); }, 5000, 5));
    EXPECT_TRUE(status(1, 4, 0, false));
    EXPECT_TRUE(status(1, 4, 0, true));
    // Type 4 leaves the flag alone: after its detach and attach it is still the false that type 2
    // set.
    EXPECT_FALSE(m_surface->AreFadersMotorized());
    EXPECT_FALSE(find(1).IsValid());
    // The process's wing detector saw them all, under the one wing id: its
    // detach leaves none for the tests after this one.
    EXPECT_TRUE(pb::WingDetector::Get().Z4WingPresent());
    // The detector outlives this test, so the last attach has to be undone here.
    EXPECT_TRUE(status(1, 4, 0, false));
    EXPECT_FALSE(pb::WingDetector::Get().Z4WingPresent());
}

// A page whose grand master is a cuelist of the library's class.
class GrandMasterPage : public testsupport::BoundPage {
public:
    using testsupport::BoundPage::BoundPage;
    GrandMasterPage(GrandMasterPage const& other) : testsupport::BoundPage(other) {}
    // Each page of this class answers with the same static handle, so the test can set the grand
    // master after the cloud has made its page.
    pb::HPlayback GMPlayback() const override { return s_gm; }
    static inline pb::HPlayback s_gm;
};

TEST(MessageDispatchPageTest, GrandMasterUpOnACuelistReachesTheDesktopTwice)
{
    testsupport::ConsoleCloud cloud;
    if (!cloud.Error().empty())
        GTEST_SKIP() << cloud.Error();
    // The test passes its own page maker, which is why it starts a cloud itself instead of using
    // the fixture.
    ASSERT_TRUE(cloud.Start([]() -> pb::Page* { return new GrandMasterPage(); }));
    // Declared after the cloud and so destroyed before it: the static handle and the dispatch's
    // state are released while the cloud still exists, even when an assertion ends the test early.
    struct Forget {
        ~Forget()
        {
            GrandMasterPage::s_gm.Reset();
            pb::GutMessageDispatch::Finalize();
        }
    } const forget;
    auto const savedNew = pb::HookTable().playbackNew;
    pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
        return new pb::CListPlayback(create);
    };
    GrandMasterPage::s_gm = pb::Playback::FindOrCreate(2, 51, false);
    pb::HookTable().playbackNew = savedNew;
    ASSERT_TRUE(GrandMasterPage::s_gm.IsValid());
    pb::GutMessageDispatch::s_mmap.clear();
    // Counts the posts to the Desktop for one function id, read from the upper 16 bits of the
    // first data word. Each match adds 1, and the total covers the whole test.
    auto const gmPosts = [&](std::uint32_t fid) {
        std::size_t count = 0;
        for (auto const& [message, target] : cloud.Application().Elsewhere())
            count += message.GetMID() == Gut::MID_FUNCTIONAL && message.GetData1() >> 16 == fid && target == Desktop;
        return count;
    };
    EXPECT_TRUE(pb::GutHandleMessage(FunctionalMessage(FID_PLAYBACK_GM_DOWN, 0)));
    // The message names master 0, but the state is filed under the console's grand master id.
    EXPECT_TRUE(pb::GutMessageDispatch::s_mmap.at(pb::Console::GrandMaster).m_chooseDown);
    EXPECT_EQ(gmPosts(FID_PLAYBACK_GM_DOWN), 1u);
    EXPECT_TRUE(pb::GutHandleMessage(FunctionalMessage(FID_PLAYBACK_GM_UP, 0)));
    EXPECT_FALSE(pb::GutMessageDispatch::s_mmap.at(pb::Console::GrandMaster).m_chooseDown);
    // One up gives two posts where the down gave one, so the count has to be exact and not just
    // above zero.
    EXPECT_EQ(gmPosts(FID_PLAYBACK_GM_UP), 2u);
}

} // namespace
