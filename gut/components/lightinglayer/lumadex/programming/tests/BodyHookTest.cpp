/*
 * Runs one set of tests over cue bodies and scene bodies, checking that edits to a body keep the
 * index of plot references in step with it. Each test opens a show in memory, edits bodies through
 * an edit session and looks in two places. The session's pending objects tell, before the commit,
 * whether the edit touched the index, and the show's own array tells, after the commit, what the
 * index holds. The log is recorded as well, since some outcomes show up as a message or as
 * silence.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/IdPairs.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using namespace Lumadex;
using Ref = Comm::ObjectRef<Comm::Object>;
using Pairs = testsupport::IdPairs;
using testsupport::IdPairsOf;

// A kind bundles what differs between the two runs: the body type, its index type, the index
// member that lists items, and the log context.
struct CueKind {
    using Body = CueBody;
    using Index = CuePlotRefIndex;
    // A pointer to a data member, so that the fixture can read cueRefs or sceneRefs with the same
    // expression.
    static constexpr auto items = &CuePlotRefIndex::cueRefs;
    static constexpr char const* context = "Lumadex.CueBody";
};

struct SceneKind {
    using Body = SceneBody;
    using Index = ScenePlotRefIndex;
    static constexpr auto items = &ScenePlotRefIndex::sceneRefs;
    static constexpr char const* context = "Lumadex.SceneBody";
};

// A show in memory with the item and body arrays of one kind and, unless
// told, its index.
template <class K>
class BodyHookTest : public ::testing::Test {
protected:
    using Body = typename K::Body;
    using Index = typename K::Index;

    // The index is stored before the show opens. With false the show has no index object, and
    // Items and Plots must then not be called, because they dereference it.
    void Open(bool withIndex = true)
    {
        if (withIndex)
            m_show.Store(Index::ArrayId, Index::IndexObject, new Index);
        m_show.Open();
    }
    // Fetched anew on each call, so a check after a commit sees the committed index and not an
    // older object.
    Comm::ConstObjectRef<Index> Stored() const
    {
        return Comm::ConstObjectRef<Index>(m_show.Array(Index::ArrayId)->GetObject(Index::IndexObject, throw_off));
    }
    Pairs Items() const { return IdPairsOf((*Stored()).*K::items); }
    Pairs Plots() const { return IdPairsOf(Stored()->plotRefs); }
    // Looks at the edits pending in the session, so it is asked before Commit. The map pointer is
    // null when the session holds nothing for that array, which counts as not written.
    static bool WroteIndex(Comm::EditSession const& session)
    {
        Comm::ObjectMap const* items = session.GetObjectMap(Index::ArrayId);
        return items && items->count(Index::IndexObject) != 0;
    }
    // Returns a bare pointer that Add wraps in a Ref. An empty list gives a body whose look has no
    // elements.
    static Body* BodyOf(std::initializer_list<Lkel> elements)
    {
        auto* body = new Body;
        body->look = testsupport::LookOf(elements);
        return body;
    }
    static bool Add(Comm::EditSession& session, unsigned int id, Body* body)
    {
        Comm::object_reference at;
        at.id = id;
        return session.AddObject(Body::ArrayId, at, Ref(body), throw_off);
    }
    // The stored body with another look, for an update.
    bool Update(Comm::EditSession& session, unsigned int id, std::initializer_list<Lkel> elements) const
    {
        // Starts from the body in the show's array, not from one pending in the session, so the
        // body must have been committed first. The change is made on a clone, which leaves the
        // stored object as it was.
        Comm::ConstObjectRef<Body> const stored(m_show.Array(Body::ArrayId)->GetObject(id, throw_off));
        auto* body = static_cast<Body*>(stored->Clone());
        body->look = testsupport::LookOf(elements);
        return session.UpdateObject(Body::ArrayId, id, Ref(body), throw_off);
    }
    bool Commit(Comm::EditSession& session) { return session.Commit(throw_on, Task::NullProgress); }

    // The comma calls Index::Log() first and drops its result; the mask then applies to
    // K::context. Debug messages have to be let through because the removal test counts one.
    testsupport::ScopedLogMask const m_debug{(Index::Log(), K::context), Os::Log::All};
    testsupport::ScopedLogRecorder m_log;
    // Declared last, so the show is destroyed before the log recorder and the mask.
    testsupport::CurrentShow m_show{{Index::ArrayId, Body::ArrayId}};
};

using Kinds = ::testing::Types<CueKind, SceneKind>;
TYPED_TEST_SUITE(BodyHookTest, Kinds);

// Body 5 has a value element and no plot, so the index stays out of the edit. Body 6 refers to
// plots 9 and 4, and both must be recorded.
TYPED_TEST(BodyHookTest, AnAddWithoutPlotsLeavesTheIndexAndOneWithPlotsRecordsThemAll)
{
    this->Open();
    {
        Comm::EditControl edit(this->m_show.Database());
        ASSERT_TRUE(this->Add(edit, 5, this->BodyOf({testsupport::ValueElement(1, 1, 0, 5)})));
        EXPECT_FALSE(this->WroteIndex(edit));
        ASSERT_TRUE(this->Commit(edit));
    }
    EXPECT_TRUE(this->Items().empty());
    {
        Comm::EditControl edit(this->m_show.Database());
        ASSERT_TRUE(
            this->Add(edit, 6, this->BodyOf({testsupport::PlotElement(1, 2, 9), testsupport::PlotElement(2, 2, 4)})));
        EXPECT_TRUE(this->WroteIndex(edit));
        ASSERT_TRUE(this->Commit(edit));
    }
    EXPECT_EQ(this->Items(), (Pairs{{6, {4, 9}}}));
    // The index is kept in both directions: item 6 lists plots 4 and 9, and each of these plots
    // lists item 6.
    EXPECT_EQ(this->Plots(), (Pairs{{4, {6}}, {9, {6}}}));
}

// The steps build on each other. Bodies 5 and 6 share plot 4 and body 7 has none, so the index
// shrinks from two items to one to none, and body 7 leaves it alone.
TYPED_TEST(BodyHookTest, UpdatesAndRemovalsWriteTheIndexOnlyForIndexedItems)
{
    using Index = typename TestFixture::Index;
    this->Open();
    {
        Comm::EditControl edit(this->m_show.Database());
        ASSERT_TRUE(this->Add(edit, 5, this->BodyOf({testsupport::PlotElement(1, 2, 4)})));
        ASSERT_TRUE(this->Add(edit, 6, this->BodyOf({testsupport::PlotElement(1, 2, 4)})));
        ASSERT_TRUE(this->Add(edit, 7, this->BodyOf({})));
        ASSERT_TRUE(this->Commit(edit));
    }
    {
        // Dropping its plots takes the item out and writes the index.
        Comm::EditControl edit(this->m_show.Database());
        ASSERT_TRUE(this->Update(edit, 5, {testsupport::ValueElement(1, 1, 0, 5)}));
        EXPECT_TRUE(this->WroteIndex(edit));
        ASSERT_TRUE(this->Commit(edit));
    }
    EXPECT_EQ(this->Items(), (Pairs{{6, {4}}}));
    // Plot 4 keeps its entry after item 5 has gone, because item 6 still refers to it.
    EXPECT_EQ(this->Plots(), (Pairs{{4, {6}}}));
    {
        // Messages from the earlier edits are dropped, so that the count of one belongs to this
        // removal.
        this->m_log->Clear();
        Comm::EditControl edit(this->m_show.Database());
        ASSERT_TRUE(edit.RemoveObject(TypeParam::Body::ArrayId, 6, throw_off));
        EXPECT_TRUE(this->WroteIndex(edit));
        ASSERT_TRUE(this->Commit(edit));
        EXPECT_EQ(this->m_log->Count(Os::Log::Debug, std::string("OnRemove: ") + Index::ItemWord + " id=6 removed"),
                  1u);
    }
    EXPECT_TRUE(this->Items().empty());
    // With its last item gone, plot 4 loses its entry instead of keeping an empty one.
    EXPECT_TRUE(this->Plots().empty());
    {
        // A body the index does not know is removed without a word.
        this->m_log->Clear();
        Comm::EditControl edit(this->m_show.Database());
        ASSERT_TRUE(edit.RemoveObject(TypeParam::Body::ArrayId, 7, throw_off));
        EXPECT_FALSE(this->WroteIndex(edit));
        ASSERT_TRUE(this->Commit(edit));
        EXPECT_TRUE(this->m_log->Texts().empty());
    }
}

// A missing index must not block work on the bodies: each hook reports an error and the edit goes
// through.
TYPED_TEST(BodyHookTest, WithoutTheIndexEachEditIsLoggedAndStillCommits)
{
    this->Open(false);
    Comm::EditControl edit(this->m_show.Database());
    ASSERT_TRUE(this->Add(edit, 5, this->BodyOf({testsupport::PlotElement(1, 2, 4)})));
    ASSERT_TRUE(this->Commit(edit));
    EXPECT_TRUE(this->m_show.Array(TypeParam::Body::ArrayId)->GetObject(5, throw_off));
    // Needs the commit above, since Update clones the committed body. This update and the removal
    // are counted below without another commit, so their hooks have run by the time the edit calls
    // return.
    ASSERT_TRUE(this->Update(edit, 5, {}));
    ASSERT_TRUE(edit.RemoveObject(TypeParam::Body::ArrayId, 5, throw_off));
    // The hooks must not create an index of their own when there is none.
    EXPECT_FALSE(this->m_show.Array(TypeParam::Index::ArrayId)->GetObject(TypeParam::Index::IndexObject, throw_off));
    for (char const* hook : {"OnAdd", "OnUpdate", "OnRemove"})
        EXPECT_EQ(this->m_log->Count(Os::Log::Error, std::string(hook) + ": Plot reference index object not found"), 1u)
            << hook;
}

} // namespace
