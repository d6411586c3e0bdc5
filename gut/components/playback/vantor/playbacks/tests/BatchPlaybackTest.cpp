// The batch playbacks in a running playback cloud of this machine's
// console, on a show of batches: the members built from the show in order
// and once each, a task run on the batch and then on its members, which
// members take a release or a fader, the references moved on a rebind, the
// merged feedback, and the register that passes a member's change on to the
// batches that hold it, with batches that hold each other left out.

#include "playback/vantor/playbacks/pb_batch_membership.h"
#include "playback/vantor/playbacks/pb_batch_playback.h"
#include "playback/vantor/playbacks/pb_list_playback.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback_emitter.h"
#include "playback/vantor/tasks/pb_task_list.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/RecordingLogWriter.h"

#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/qorlib/thread_safety.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Named inside, since the unity build pools test files into one unit.
namespace {
namespace batch_test {

using testsupport::HostPlayback;
using testsupport::StyleOf;
using testsupport::TaskOf;

constexpr unsigned int BatchArray = Lumadex::Batch::ArrayId;

// Who went, in order, across every playback of a test.
qor::checked_mutex s_goesLock;
std::vector<std::uint32_t> s_goes GUT_GUARDED_BY(s_goesLock);

void NoteGo(pb::Playback const& playback)
{
    qor::checked_lock hold(s_goesLock);
    s_goes.push_back(playback.Descriptor().item.Value());
}

class Member : public HostPlayback {
public:
    explicit Member(pb::PlaybackCreateStruct const& create) : HostPlayback(create) {}
    void Go(unsigned int time, bool timed, unsigned int learned) override
    {
        NoteGo(*this);
        HostPlayback::Go(time, timed, learned);
    }
};

class TestBatch : public pb::BatchPlayback {
public:
    explicit TestBatch(pb::PlaybackCreateStruct const& create) : pb::BatchPlayback(create) {}
    void Go(unsigned int time, bool timed, unsigned int learned) override
    {
        NoteGo(*this);
        pb::BatchPlayback::Go(time, timed, learned);
    }
};

class BatchPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A: list 4 twice and scene 2; B holds C, C holds scene 2; D and E
        // hold each other; F holds itself.
        Batch(1, {{2, 4}, {2, 4}, {5, 2}});
        Batch(2, {{BatchArray, 3}});
        Batch(3, {{5, 2}});
        Batch(4, {{BatchArray, 5}, {2, 4}});
        Batch(5, {{BatchArray, 4}});
        Batch(6, {{BatchArray, 6}, {5, 2}});
        // G: chase lists 7 and 8 and scene 2.
        Batch(7, {{2, 7}, {5, 2}, {2, 8}});
        for (unsigned int chase : {7u, 8u}) {
            auto* const list = new Lumadex::Cuelist();
            list->options.flags = pb::CListPlayback::Chase;
            m_show.Store(2, chase, list);
        }
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        // The batches' show, current in place of the console's own.
        m_show.Open();
        Lumadex::Cuelist::parray = m_show.Array(2);
        pb::CListPlayback::SetTapClock(m_host.Clock().Monotonic());
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            if (create.descriptor.type == Lumadex::PlayBackType_Batch)
                return new TestBatch(create);
            if (create.descriptor.type == Lumadex::PlayBackType_List && create.descriptor.item.GetObjectId() >= 7)
                return new pb::CListPlayback(create);
            return new Member(create);
        };
        qor::checked_lock hold(s_goesLock);
        s_goes.clear();
    }

    void TearDown() override
    {
        pb::CListPlayback::SetTapClock(Os::MonotonicClock());
        Lumadex::Cuelist::parray = {};
    }

    void Batch(unsigned int id, std::vector<std::pair<unsigned int, unsigned int>> const& members)
    {
        auto* const batch = new Lumadex::Batch();
        for (auto const& [array, object] : members)
            batch->m_showItemIds.push_back(Lumadex::ShowItemId(array, object));
        m_show.Store(BatchArray, id, batch);
    }
    static cloud::HObject<pb::BatchPlayback> BatchPlayback(unsigned int id)
    {
        return cloud::HObject<pb::BatchPlayback>(pb::Playback::FindOrCreate(BatchArray, id, false));
    }
    static cloud::HObject<Member> MemberPlayback(unsigned int array, unsigned int id)
    {
        return cloud::HObject<Member>(pb::Playback::FindOrCreate(array, id, false));
    }
    static std::vector<std::uint32_t> Items(pb::BatchPlayback const& batch)
    {
        std::vector<std::uint32_t> items;
        for (pb::HPlayback const& member : batch.MemberPlaybacks())
            items.push_back(member->Descriptor().item.Value());
        return items;
    }
    static std::uint32_t Item(unsigned int array, unsigned int id) { return Lumadex::ShowItemId(array, id).Value(); }
    static std::vector<std::uint32_t> Goes()
    {
        qor::checked_lock hold(s_goesLock);
        return s_goes;
    }
    int Run(pb::BatchPlayback& batch, std::uint32_t command, pb::ControlData& data)
    {
        return batch.DoTask(m_mapping, TaskOf(command), data);
    }

    // Gone last, after the console's show.
    testsupport::CurrentShow m_show{{1, 2, 5, BatchArray}};
    testsupport::ControlPlaybackHost m_host;
    Lumadex::ControlMapping m_mapping;
};

// List 4 twice and scene 2 give [list 4, scene 2], in the show's order.
TEST_F(BatchPlaybackTest, MembersAreTheShowsItemsInOrderEachOnce)
{
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(1);
    ASSERT_TRUE(batch.IsValid());
    EXPECT_EQ(batch->type, pb::ObjBatchPlayback);
    std::vector<std::uint32_t> ids;
    for (Lumadex::ShowItemId const& id : batch->MemberShowItemIds())
        ids.push_back(id.Value());
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{Item(2, 4), Item(5, 2)}));
    EXPECT_EQ(Items(*batch), ids);
    EXPECT_TRUE(batch->BatchRef());
    EXPECT_TRUE(batch->RememberFaderPos());
    // The register knows the batch for each member.
    pb::BatchMembership::Batches const holders = pb::BatchMembership::Get().BatchesOf(MemberPlayback(2, 4));
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ((*holders.begin())->guid, batch->guid);
    // A clone copies both sets.
    pb::BatchPlayback const clone(*batch);
    EXPECT_EQ(Items(clone), ids);
}

// A go runs the batch's own go first, then list 4's and scene 2's, and
// reports the latest-playback and go-refresh flags.
TEST_F(BatchPlaybackTest, AGoRunsTheBatchThenEachMemberInOrder)
{
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(1);
    ASSERT_TRUE(batch.IsValid());
    pb::ButtonControlData go(Lumadex::PlayBackControl_CLICK);
    EXPECT_EQ(Run(*batch, 0, go), 6);
    EXPECT_EQ(Goes(), (std::vector<std::uint32_t>{Item(BatchArray, 1), Item(2, 4), Item(5, 2)}));
}

// A rate reaches the members only; the batch's own stays at 100 %.
TEST_F(BatchPlaybackTest, ARateChangesTheMembersOnly)
{
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(1);
    ASSERT_TRUE(batch.IsValid());
    pb::ValueControlData rate(Lumadex::PlayBackControl_FADER, 0x8000);
    Run(*batch, 16, rate);
    EXPECT_EQ(batch->Rate(), 0x10000);
    EXPECT_EQ(MemberPlayback(2, 4)->Rate(), 0x8000);
    EXPECT_EQ(MemberPlayback(5, 2)->Rate(), 0x8000);
    EXPECT_TRUE(Goes().empty());
}

// The release a batch gives itself as its last reference goes skips a
// member that a page holds; any other release reaches every member.
TEST_F(BatchPlaybackTest, ASelfReleaseSkipsAMemberAPageHolds)
{
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(1);
    ASSERT_TRUE(batch.IsValid());
    cloud::HObject<Member> const list = MemberPlayback(2, 4);
    cloud::HObject<Member> const scene = MemberPlayback(5, 2);
    list->AddRef(pb::ObjPage, batch->guid, 0);
    ASSERT_EQ(list->RefCount(pb::ObjPage), 1);
    struct Case {
        std::uint32_t flags;
        bool listReleased;
    };
    for (Case const c : {Case{2, false}, Case{0, true}}) {
        SCOPED_TRACE(c.flags);
        list->ClearCalls();
        scene->ClearCalls();
        pb::ReleaseButtonControlData release(c.flags, 500);
        Run(*batch, 2, release);
        EXPECT_EQ(!list->Calls().empty(), c.listReleased);
        EXPECT_FALSE(scene->Calls().empty());
    }
}

// A fader move reaches a member only when the member captures it, unless
// the move's second flag says it is not a pick-up.
TEST_F(BatchPlaybackTest, AFaderMoveReachesOnlyMembersThatCaptureIt)
{
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(1);
    ASSERT_TRUE(batch.IsValid());
    cloud::HObject<Member> const list = MemberPlayback(2, 4);
    cloud::HObject<Member> const scene = MemberPlayback(5, 2);
    auto const style = StyleOf(static_cast<Lumadex::PlayBackCommand>(12));
    list->UseStyle(style);
    scene->UseStyle(style);
    list->_InitFaderPos(0x3800);
    scene->_InitFaderPos(0x10000);
    struct Case {
        char const* name;
        bool second;
        unsigned int listIntensity;
        unsigned int sceneIntensity;
    };
    for (Case const c : {Case{"pick-up", false, 0x4000, 0x10000}, Case{"forced", true, 0x4000, 0x4000}}) {
        SCOPED_TRACE(c.name);
        list->SetIntensity(0x10000, true, false);
        scene->SetIntensity(0x10000, true, false);
        pb::FaderControlData move(0x4000, 0x3000, true, c.second);
        Run(*batch, 12, move);
        EXPECT_EQ(list->Intensity(), c.listIntensity);
        EXPECT_EQ(scene->Intensity(), c.sceneIntensity);
    }
}

// On the authority a rebind gives each member one reference of the batch
// and takes it from a member the show's batch no longer lists.
TEST_F(BatchPlaybackTest, ARebindMovesTheBatchsReferences)
{
    ASSERT_TRUE(pb::CTaskList::IsAuthority());
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(1);
    ASSERT_TRUE(batch.IsValid());
    cloud::HObject<Member> const list = MemberPlayback(2, 4);
    cloud::HObject<Member> const scene = MemberPlayback(5, 2);
    batch->OnRebind(true);
    EXPECT_EQ(list->RefCount(pb::ObjBatchPlayback), 1);
    EXPECT_EQ(scene->RefCount(pb::ObjBatchPlayback), 1);

    auto* const edited = new Lumadex::Batch();
    edited->m_showItemIds.push_back(Lumadex::ShowItemId(5, 2));
    ASSERT_TRUE(m_show.Array(BatchArray)->UpdateObject(1, Comm::ObjectRef<Comm::Object>(edited), throw_off));
    batch->OnRebind(true);
    EXPECT_EQ(Items(*batch), std::vector<std::uint32_t>{Item(5, 2)});
    EXPECT_EQ(list->RefCount(pb::ObjBatchPlayback), 0);
    EXPECT_EQ(scene->RefCount(pb::ObjBatchPlayback), 1);
    // A reference to the batch is one to each member.
    batch->OnAddRef(pb::ObjPage, list->guid);
    EXPECT_EQ(scene->RefCount(pb::ObjPage), 1);
    batch->OnRemoveRef(pb::ObjPage, list->guid);
    EXPECT_EQ(scene->RefCount(pb::ObjPage), 0);
}

// The batch's feedback ORs its members' flags; the last member decides the
// cue, and the fades of all are merged.
TEST_F(BatchPlaybackTest, TheFeedbackMergesTheMembers)
{
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(1);
    ASSERT_TRUE(batch.IsValid());
    cloud::HObject<Member> const list = MemberPlayback(2, 4);
    cloud::HObject<Member> const scene = MemberPlayback(5, 2);
    pb::fb::ActiveFades listFades;
    listFades.push_back(pb::fb::ActiveFadeData{});
    listFades.back().id = 7;
    pb::fb::ActiveFades sceneFades;
    sceneFades.push_back(pb::fb::ActiveFadeData{});
    sceneFades.back().id = 9;
    list->Script(0x4000 | 0x1, 3, listFades);
    scene->Script(0x4000 | 0x20, 5, sceneFades);
    PlaybackDataElement element(batch->guid);
    int mask = 0;
    batch->FixupFeedback(element, mask);
    EXPECT_EQ(element.data.flags, 0x4000u | 0x21u);
    EXPECT_EQ(element.data.cue, 5u);
    EXPECT_EQ(element.fades.size(), 2u);
}

// A member's change reaches the batches that hold it, climbing through
// nested batches, unless it is a feedback refresh's.
TEST_F(BatchPlaybackTest, AMemberChangeReachesItsBatchesUnlessARefresh)
{
    cloud::HObject<pb::BatchPlayback> const outer = BatchPlayback(2);
    ASSERT_TRUE(outer.IsValid());
    cloud::HObject<pb::BatchPlayback> const inner = BatchPlayback(3);
    ASSERT_TRUE(inner.IsValid());
    // Heard as a set: the register's own slot passes the change up before
    // later slots hear the member's.
    std::multiset<std::pair<cloud::Guid, int>> heard;
    QMetaObject::Connection const connection =
        QObject::connect(&pb::PlaybackQtEmitter::Get(), &pb::PlaybackQtEmitter::txPlaybackChanged,
                         [&](pb::HPlayback const& playback, int code) { heard.emplace(playback->guid, code); });
    cloud::HObject<Member> const scene = MemberPlayback(5, 2);
    struct Case {
        int code;
        bool passed;
    };
    for (Case const c : {Case{0x80, false}, Case{0x100, false}, Case{0x4, true}}) {
        SCOPED_TRACE(c.code);
        heard.clear();
        emit pb::PlaybackQtEmitter::Get().txPlaybackChanged(pb::HPlayback(scene), c.code);
        std::multiset<std::pair<cloud::Guid, int>> expected = {{scene->guid, c.code}};
        if (c.passed) {
            expected.emplace(inner->guid, c.code);
            expected.emplace(outer->guid, c.code);
        }
        EXPECT_EQ(heard, expected);
    }
    QObject::disconnect(connection);
}

// Batches that hold each other, or themselves, leave each other out with a
// Warning, and a change passed round a cycle the register was given ends.
TEST_F(BatchPlaybackTest, BatchesThatHoldEachOtherAreLeftOut)
{
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    cloud::HObject<pb::BatchPlayback> const d = BatchPlayback(4);
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(Items(*d), std::vector<std::uint32_t>{Item(2, 4)});
    // Each build of the members says so: the creation's and the link's.
    EXPECT_GE(log->Count(Os::Log::Warning, "Batch 4: member batch 5 leads back to it, left out"), 1u);
    cloud::HObject<pb::BatchPlayback> const e = BatchPlayback(5);
    ASSERT_TRUE(e.IsValid());
    EXPECT_TRUE(Items(*e).empty());
    cloud::HObject<pb::BatchPlayback> const f = BatchPlayback(6);
    ASSERT_TRUE(f.IsValid());
    EXPECT_EQ(Items(*f), std::vector<std::uint32_t>{Item(5, 2)});

    // Given a cycle all the same, each batch hears a change once.
    pb::BatchPlayback::Members holdsE;
    holdsE.insert(pb::HPlayback(e));
    pb::BatchPlayback::Members holdsD;
    holdsD.insert(pb::HPlayback(d));
    pb::BatchMembership::Get().RegisterMembership(d, holdsE);
    pb::BatchMembership::Get().RegisterMembership(e, holdsD);
    int heard = 0;
    QMetaObject::Connection const connection =
        QObject::connect(&pb::PlaybackQtEmitter::Get(), &pb::PlaybackQtEmitter::txPlaybackChanged,
                         [&](pb::HPlayback const&, int) { ++heard; });
    emit pb::PlaybackQtEmitter::Get().txPlaybackChanged(pb::HPlayback(e), 0x4);
    EXPECT_EQ(heard, 2);
    QObject::disconnect(connection);
    pb::BatchMembership::Get().ClearMembership(d);
    pb::BatchMembership::Get().ClearMembership(e);
    EXPECT_TRUE(pb::BatchMembership::Get().BatchesOf(pb::HPlayback(d)).empty());
}

// Member changes passed on from two other threads, as the delivery thread
// and the engine's play-message thread give them, while this thread
// refreshes the batch's feedback and rebuilds its members: every change
// reaches the batch once, and nothing waits on a lock the other holds.
TEST_F(BatchPlaybackTest, ChangesFromOtherThreadsMeetTheRefresh)
{
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(1);
    ASSERT_TRUE(batch.IsValid());
    cloud::HObject<Member> const list = MemberPlayback(2, 4);
    cloud::HObject<Member> const scene = MemberPlayback(5, 2);
    list->Script(0x4000 | 0x1, 3);
    scene->Script(0x4000 | 0x20, 5);
    std::atomic<int> batchHeard{0};
    // Direct: the changes are counted on the threads that pass them on.
    QMetaObject::Connection const connection = QObject::connect(
        &pb::PlaybackQtEmitter::Get(), &pb::PlaybackQtEmitter::txPlaybackChanged, &pb::PlaybackQtEmitter::Get(),
        [&](pb::HPlayback const& playback, int code) {
            if (playback->guid == batch->guid && code == 0x2000)
                ++batchHeard;
        },
        Qt::DirectConnection);
    constexpr int Changes = 500;
    std::atomic<bool> go{false};
    auto const changes = [&](cloud::HObject<Member> const& member) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < Changes; ++i)
            emit pb::PlaybackQtEmitter::Get().txPlaybackChanged(pb::HPlayback(member), 0x2000);
    };
    std::thread delivery(changes, list);
    std::thread engine(changes, scene);
    go = true;
    for (int i = 0; i < 200; ++i) {
        batch->RefreshFeedback();
        if (i % 20 == 0)
            batch->OnRebind(true);
    }
    delivery.join();
    engine.join();
    QObject::disconnect(connection);
    EXPECT_EQ(batchHeard.load(), 2 * Changes);
    PlaybackDataElement element(batch->guid);
    int mask = 0;
    batch->FixupFeedback(element, mask);
    EXPECT_EQ(element.data.flags, 0x4000u | 0x21u);
}

// Tap sync on two chase members: the first tap arms, the second 500 ms
// later sets both to 120 a minute, the third 600 ms later averages 0xD555
// with each one's rate; a tap in the same millisecond is not taken, and a
// tap reaches no member but through the batch.
TEST_F(BatchPlaybackTest, TapSyncSetsEveryChaseMembersRate)
{
    cloud::HObject<pb::BatchPlayback> const batch = BatchPlayback(7);
    ASSERT_TRUE(batch.IsValid());
    cloud::HObject<pb::CListPlayback> const first(pb::Playback::FindOrCreate(2, 7, false));
    cloud::HObject<pb::CListPlayback> const second(pb::Playback::FindOrCreate(2, 8, false));
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(second.IsValid());
    ASSERT_TRUE(first->CheckSourceOptions(pb::CListPlayback::Chase));
    second->SetRate(0x8000, true, true, true, false);
    pb::TapSyncButtonControlData tap(false, false, pb::CListPlayback::NoHandler, Os::TimeMs(0));
    auto const press = [&](Os::ClockMs after) {
        m_host.Clock().Advance(after);
        return Run(*batch, 47, tap);
    };
    EXPECT_EQ(press(1), 1);
    EXPECT_TRUE(tap.m_armed);
    EXPECT_TRUE(tap.m_first);
    EXPECT_EQ(first->Rate(), 0x10000);
    EXPECT_EQ(second->Rate(), 0x8000);

    EXPECT_EQ(press(500), 1);
    EXPECT_EQ(first->Rate(), 0x10000);
    EXPECT_EQ(second->Rate(), 0x10000);
    EXPECT_FALSE(tap.m_first);

    second->SetRate(0x8000, true, true, true, false);
    EXPECT_EQ(press(600), 1);
    EXPECT_EQ(first->Rate(), (0x10000 + 0xD555) / 2);
    EXPECT_EQ(second->Rate(), (0x8000 + 0xD555) / 2);

    std::int32_t const rate = first->Rate();
    EXPECT_EQ(press(0), 0);
    EXPECT_EQ(first->Rate(), rate);
    EXPECT_EQ(batch->Rate(), 0x10000);
    EXPECT_EQ(MemberPlayback(5, 2)->Rate(), 0x10000);
}

} // namespace batch_test
} // namespace
