/*
 * Tests the edit session, which keeps adds, updates and removals pending beside a database's
 * arrays until they are cancelled or undone. Each test starts from one array with objects 1, 2 and
 * 3 in storage and compares what the session shows with what the array holds. Selecting a session
 * on a thread makes the array's own edit calls and the edit iterators work on it. Hooks that
 * record or change objects reveal when, and on which object, a session calls them.
 */
#include "system/comm/database/comm_edit_session.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "system/qorlib/text.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace commtest {
namespace {

using Comm::EditControl;
using Comm::EditSession;
using Comm::ObjectMap;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int EditSessionCues = 17;
// An array that holds nothing.
constexpr unsigned int EditSessionLists = 18;

// A fixture that writes down the session hooks called on it; registered,
// so that the session's clones are Hooked too.
struct Hooked : Fixture {
    // The code is returned by GetTypeCode_private and used again in the registration at the end,
    // and it has to differ from that of Doubling.
    static constexpr xtti::type_code Code = 60405;
    Hooked() = default;
    explicit Hooked(int l) : Fixture(l) {}
    xtti::type_code GetTypeCode_private() const override { return Code; }
    static xtti::member_map const member_list;
    void OnAdd(Comm::EditSession&, unsigned int id) const override { calls.push_back("add " + std::to_string(id)); }
    void OnUpdate(Comm::EditSession&, unsigned int id) const override
    {
        calls.push_back("update " + std::to_string(id));
    }
    void OnRemove(Comm::EditSession&, unsigned int id) const override
    {
        calls.push_back("remove " + std::to_string(id));
    }
    // Static because a session may call a hook on a clone; a list in each object would scatter the
    // calls. Being shared by all tests, it has to be cleared before each.
    static std::vector<std::string> calls;
};
std::vector<std::string> Hooked::calls;
xtti::member_map const Hooked::member_list =
    XTTI_MEMBERS(Hooked, XTTI_BASE(commtest::Fixture, FixtureCode, 8, L"commtest::Fixture"));

// A fixture whose update hook doubles its level, in the object it is called on.
struct Doubling : Fixture {
    static constexpr xtti::type_code Code = 60404;
    using Fixture::Fixture;
    xtti::type_code GetTypeCode_private() const override { return Code; }
    // The hook is const, hence the cast. Writing to the very object it is called on lets a test
    // see which copy the session handed to it.
    void OnUpdate(Comm::EditSession&, unsigned int) const override { const_cast<Doubling*>(this)->level *= 2; }
    static xtti::member_map const member_list;
};
xtti::member_map const Doubling::member_list =
    XTTI_MEMBERS(Doubling, XTTI_BASE(commtest::Fixture, FixtureCode, 7, L"commtest::Fixture"));

// Builds an object as storage would hold it, with a given sequence and version 1. The returned
// reference takes over the new object.
Ref Object(int level, Comm::sequence_num sequence)
{
    auto* h = new Hooked(level);
    h->SetSequence(sequence);
    h->SetVersion(1);
    return Ref(h);
}

// The text of the database exception an edit throws, or "" when it throws none.
template <class F>
std::string Thrown(F&& edit)
{
    // Only Comm::Exception is turned into text; an exception of another kind leaves the function
    // and fails the test.
    try {
        edit();
    } catch (Comm::Exception const& e) {
        return Narrow(e.gwhat());
    }
    return "";
}

class EditSessionTest : public ::testing::Test {
protected:
    EditSessionTest()
    {
        Comm::SchemaRef cues(new Comm::Schema(EditSessionCues, L"Cues"));
        // Ids given to new objects start at 100, so in the tests they cannot collide with the
        // stored 1 to 3.
        cues->SetSimpleIdMapper(100);
        cues->SetArchiveSize(200);
        m_database->RegisterSchema(cues);
        Comm::SchemaRef lists(new Comm::Schema(EditSessionLists, L"Lists"));
        lists->SetSimpleIdMapper(100);
        m_database->RegisterSchema(lists);
        // The sequences 10, 11 and 12 belong to the objects 1, 2 and 3, and they reappear in the
        // expected map texts. Schemas and rows are in place before Initialize, and the array is
        // fetched after it.
        m_database->stored[EditSessionCues] = {{1, Object(1, 10)}, {2, Object(2, 11)}, {3, Object(3, 12)}};
        EXPECT_TRUE(m_database->Initialize(Task::NullProgress));
        m_array = m_database->GetArray(EditSessionCues);
        // 3 is known only by id.
        m_array->MergeObjects({{3, Marker(false)}});
        // Drops what earlier tests or the setup left in the shared list.
        Hooked::calls.clear();
    }

    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(0, false)};
    Comm::ArrayRef m_array;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"EditSessionTest"};
};

TEST_F(EditSessionTest, EditsArePendingUntilCancelled)
{
    EditSession session(*m_database);
    EXPECT_FALSE(session.HasOutstandingEdits());
    EXPECT_EQ(&session.GetDatabase(), m_database.get());
    EXPECT_EQ(Narrow(session.GetArrayName(EditSessionCues)), "Cues");
    EXPECT_TRUE(session.GetArrayName(99).empty());
    ASSERT_TRUE(session.UpdateObject(EditSessionCues, 1, Object(9, 10), throw_on));
    EXPECT_TRUE(session.HasOutstandingEdits());
    ASSERT_NE(session.GetObjectMap(EditSessionCues), nullptr);
    // Cancelling the only edit removes the array's whole map, so GetObjectMap goes back to null
    // and not to an empty map.
    session.CancelObject(EditSessionCues, 1);
    EXPECT_FALSE(session.HasOutstandingEdits());
    EXPECT_EQ(session.GetObjectMap(EditSessionCues), nullptr);

    ASSERT_TRUE(session.RemoveObject(EditSessionCues, 2, throw_on));
    session.Cancel();
    EXPECT_FALSE(session.HasOutstandingEdits());
}

TEST_F(EditSessionTest, SelectionsNestPerThread)
{
    EditSession a(*m_database);
    EditSession b(*m_database);
    EXPECT_EQ(EditSession::GetSelected(*m_database), nullptr);
    a.Select();
    b.Select();
    EXPECT_EQ(EditSession::GetSelected(*m_database), &b);
    // Starts as a pointer that is not null, so the null found after the join must have been
    // written by the other thread.
    EditSession* seenElsewhere = &a;
    std::thread([&] { seenElsewhere = EditSession::GetSelected(*m_database); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);
    // Selections form a stack: removing b brings back a, which was selected before it.
    b.Deselect();
    EXPECT_EQ(EditSession::GetSelected(*m_database), &a);

    // Selected twice, deselected once: still selected, still handing out its own copies.
    ASSERT_TRUE(a.UpdateObject(EditSessionCues, 1, Object(9, 10), throw_on));
    a.Select();
    // The second Select needs a Deselect of its own. While one selection is left, the session
    // hands out its copy for writing in place; after the last one, the same read returns a
    // reference that copies on write.
    a.Deselect();
    EXPECT_EQ(EditSession::GetSelected(*m_database), &a);
    EXPECT_FALSE(a.GetObject(EditSessionCues, 1, throw_on).GetCopyOnWrite());
    a.Deselect();
    EXPECT_EQ(EditSession::GetSelected(*m_database), nullptr);
    EXPECT_TRUE(a.GetObject(EditSessionCues, 1, throw_on).GetCopyOnWrite());

    {
        EditControl control(*m_database);
        EXPECT_EQ(EditSession::GetSelected(*m_database), &control);
        // Constructed with false, the control does not select itself, so the earlier one stays on
        // top.
        EditControl idle(false, *m_database);
        EXPECT_EQ(EditSession::GetSelected(*m_database), &control);
        control.Select();
    }
    // Its end takes every selection of it.
    EXPECT_EQ(EditSession::GetSelected(*m_database), nullptr);
}

// An undo puts back every pending entry it saw change, the objects changed in
// place among them, and leaves the rest.
TEST_F(EditSessionTest, AnUndoPutsThePendingEditsBackAsItFoundThem)
{
    EditControl control(*m_database);
    ASSERT_TRUE(control.UpdateObject(EditSessionCues, 1, Object(9, 10), throw_on));
    ASSERT_TRUE(control.RemoveObject(EditSessionCues, 2, throw_on));
    // Only the address is kept, to tell later whether the restored entry is the same object.
    Comm::Object const* const pendingOne = control.GetObjectMap(EditSessionCues)->at(1).GetObject();
    {
        EditSession::Undo undo(control);
        Comm::object_reference added;
        added.id = Comm::invalid_object_id;
        ASSERT_TRUE(control.AddObject(EditSessionCues, added, Object(4, 0), throw_on));
        ASSERT_TRUE(control.UpdateObject(EditSessionCues, 3, Object(33, 12), throw_on));
        // The pending copy of 1, changed in place through the session and
        // through the array, then removed; the removal of 2 cancelled.
        static_cast<Fixture*>(control.GetObject(EditSessionCues, 1, throw_on).operator->())->level = 55;
        // The array hands out the session's pending copy of 1, so the level goes from 55 to 56 in
        // the same object.
        static_cast<Fixture*>(m_array->get_multi_mod(1, throw_on).operator->())->level += 1;
        ASSERT_TRUE(control.RemoveObject(EditSessionCues, 1, throw_on));
        control.CancelObject(EditSessionCues, 2);
        // Three entries: the added object, the update of 3 and the removal of 1. The entry for 2
        // went with its cancellation.
        EXPECT_EQ(control.GetObjectMap(EditSessionCues)->size(), 3u);
    }
    ObjectMap const* pending = control.GetObjectMap(EditSessionCues);
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(pending->size(), 2u);
    ASSERT_TRUE(pending->at(1).bool_isvalid());
    EXPECT_EQ(static_cast<Fixture const*>(pending->at(1).GetObject())->level, 9);
    // The undo puts back another object with the old level 9. A raw pointer taken from the pending
    // map before an undo must therefore not be used after it.
    EXPECT_NE(pending->at(1).GetObject(), pendingOne);
    EXPECT_FALSE(pending->at(1).GetCopyOnWrite());
    EXPECT_TRUE(pending->at(2).IsDeleted());

    // Kept, and nested: the inner keeps what it did for the outer, whose end
    // puts back both.
    {
        EditSession::Undo undo(control);
        ASSERT_TRUE(control.UpdateObject(EditSessionCues, 3, Object(34, 12), throw_on));
        // After Keep the end of the scope restores nothing, so the update of 3 to level 34 stays
        // and the map has three entries.
        undo.Keep();
    }
    EXPECT_EQ(control.GetObjectMap(EditSessionCues)->size(), 3u);
    {
        EditSession::Undo outer(control);
        {
            EditSession::Undo inner(control);
            ASSERT_TRUE(control.RemoveObject(EditSessionCues, 3, throw_on));
            inner.Keep();
        }
        EXPECT_TRUE(control.GetObjectMap(EditSessionCues)->at(3).IsDeleted());
        // Turns the pending removal of 2 into an update. The outer undo has to reverse this as
        // well as the removal of 3 that the inner one kept, which leads back to 34 for object 3
        // and a removal for 2.
        ASSERT_TRUE(control.UpdateObject(EditSessionCues, 2, Object(22, 11), throw_on));
    }
    pending = control.GetObjectMap(EditSessionCues);
    ASSERT_EQ(pending->size(), 3u);
    EXPECT_EQ(static_cast<Fixture const*>(pending->at(3).GetObject())->level, 34);
    EXPECT_TRUE(pending->at(2).IsDeleted());
}

// While selected, code inside the edit changes the session's copy in place.
TEST_F(EditSessionTest, ASelectedSessionsCopiesAreWrittenInPlace)
{
    EditControl control(*m_database);
    Ref pending = m_array->GetObject(1, throw_on);
    // Gives the test a private copy. The session records that same object, as the comparison of
    // addresses below shows, so the write of 77 through one reference is seen through the other.
    pending.clone();
    ASSERT_TRUE(control.UpdateObject(EditSessionCues, 1, pending, throw_on));
    Ref inside = control.GetObject(EditSessionCues, 1, throw_on);
    EXPECT_FALSE(inside.GetCopyOnWrite());
    static_cast<Fixture*>(inside.operator->())->level = 77;
    EXPECT_EQ(inside.GetObject(), pending.GetObject());
    EXPECT_EQ(static_cast<Fixture const*>(control.GetObject(EditSessionCues, 1, throw_on).get())->level, 77);
    // The array's object is untouched.
    EXPECT_EQ(static_cast<Fixture const*>(m_array->GetObject(1, throw_on).get())->level, 1);
}

TEST_F(EditSessionTest, AnAddedObjectGetsItsIdAndSequenceAndCanBeAddedAgainOnlyAfterItsRemoval)
{
    EditSession session(*m_database);
    Comm::object_reference ref;
    Ref const added = Object(5, 0);
    ASSERT_TRUE(session.AddObject(EditSessionCues, ref, added, throw_on));
    // The first id of the mapper. The new sequence is written both to the caller's reference and
    // to the object itself, which was passed in with 0.
    EXPECT_EQ(ref.id, 100u);
    EXPECT_EQ(ref.sequence, 3u);
    EXPECT_EQ(added->GetSequence(), 3u);
    EXPECT_EQ(Hooked::calls, std::vector<std::string>{"add 100"});
    // The session records the object it was given, not a copy.
    EXPECT_EQ(session.GetObject(EditSessionCues, 100, throw_on).GetObject(), added.GetObject());

    // Asks for an id explicitly. 100 is refused while the session has a pending add for it and
    // accepted once that has been removed.
    Comm::object_reference again{100, 0};
    EXPECT_EQ(Thrown([&] { session.AddObject(EditSessionCues, again, Object(6, 0), throw_on); }),
              "Object 100 already exists in session");
    EXPECT_EQ(m_log->Texts().back(), "Object 100 already exists in session");
    ASSERT_TRUE(session.RemoveObject(EditSessionCues, 100, throw_on));
    Comm::object_reference third{100, 0};
    EXPECT_TRUE(session.AddObject(EditSessionCues, third, Object(7, 0), throw_on));

    // An id the array holds is the database's to refuse.
    Comm::object_reference held{1, 0};
    // Under throw_off the refusal is a false result and a log text; the object with id 1 is
    // already in the array.
    EXPECT_FALSE(session.AddObject(EditSessionCues, held, Object(8, 0), throw_off));
    EXPECT_EQ(m_log->Texts().back(), "Unable to allocate object ID for array ID 17");
}

TEST_F(EditSessionTest, RemovalsAndTouchesAsTheSessionSeesThem)
{
    EditSession session(*m_database);
    ASSERT_TRUE(session.RemoveObject(EditSessionCues, 2, throw_on));
    EXPECT_TRUE(session.GetObject(EditSessionCues, 2, throw_on).IsDeleted());
    // Removing again what the session has already removed returns false and does not throw, even
    // under throw_on.
    EXPECT_FALSE(session.RemoveObject(EditSessionCues, 2, throw_on));
    EXPECT_FALSE(session.RemoveObject(EditSessionCues, 9, throw_off));
    // The result is false because 2 was removed before, but 1 is removed all the same: a false
    // from RemoveObjects does not mean that nothing happened.
    EXPECT_FALSE(session.RemoveObjects(EditSessionCues, {1, 2}, throw_off));
    EXPECT_TRUE(session.GetObject(EditSessionCues, 1, throw_on).IsDeleted());

    // The second touch finds the object already pending and changes nothing, which is why the hook
    // list at the end has a single "update 3".
    ASSERT_TRUE(session.TouchObject(EditSessionCues, 3, throw_on));
    ASSERT_TRUE(session.TouchObject(EditSessionCues, 3, throw_on));
    // The array's own object, loaded for it, unchanged: a copy, which the
    // update hook may change without the array seeing it.
    Comm::ConstObjectRef<Fixture> const touched(session.GetObject(EditSessionCues, 3, throw_on));
    ASSERT_TRUE(touched);
    // The array knew 3 only by id, so the touch had to load it; sequence 12 and level 3 are the
    // stored values.
    EXPECT_EQ(touched->GetSequence(), 12u);
    EXPECT_EQ(touched->level, 3);
    // Touching a removal changes nothing.
    EXPECT_TRUE(session.TouchObject(EditSessionCues, 2, throw_on));
    EXPECT_TRUE(session.GetObject(EditSessionCues, 2, throw_on).IsDeleted());
    // One entry for each edit that took effect. The repeated removal, the unknown id 9, the second
    // touch and the touch of a removed object called no hook.
    EXPECT_EQ(Hooked::calls, (std::vector<std::string>{"remove 2", "remove 1", "update 3"}));
}

TEST_F(EditSessionTest, TheCacheAsTheSessionSeesIt)
{
    EditSession session(*m_database);
    Ref const changed = Object(21, 10);
    changed->SetVersion(2);
    ASSERT_TRUE(session.UpdateObject(EditSessionCues, 1, changed, throw_on));
    ASSERT_TRUE(session.RemoveObject(EditSessionCues, 2, throw_on));
    Comm::object_reference added;
    ASSERT_TRUE(session.AddObject(EditSessionCues, added, Object(30, 0), throw_on));
    Comm::object_reference dropped;
    ASSERT_TRUE(session.AddObject(EditSessionCues, dropped, Object(31, 0), throw_on));
    ASSERT_TRUE(session.RemoveObject(EditSessionCues, dropped.id, throw_on));

    // The session's copy for 1, an empty entry for each removal.
    ObjectMap all;
    session.GetCache(EditSessionCues, all, throw_on);
    // Each entry reads id:sequence:version. Nothing after the first colon marks a removal, and
    // "(not loaded)" an object known only by id, since GetCache does not load.
    EXPECT_EQ(MapText(all), "1:10:2, 2:, 3:(not loaded), 100:3:1, 101:");
    // The keys already in the map limit the answer to those ids, while an empty map asks for
    // everything.
    ObjectMap some{{1, Ref()}, {3, Ref()}};
    session.GetCache(EditSessionCues, some, throw_on);
    EXPECT_EQ(MapText(some), "1:10:2, 3:(not loaded)");
    // After the array loaded what it held only by id.
    ObjectMap loaded{{1, Ref()}, {3, Ref()}};
    // Unlike GetCache, this call loads what is missing, so 3 now shows its stored sequence and
    // version.
    EXPECT_TRUE(session.GetObjects(EditSessionCues, loaded, throw_on));
    EXPECT_EQ(MapText(loaded), "1:10:2, 3:12:1");

    std::set<unsigned int> ids{999};
    EXPECT_TRUE(session.GetObjectIds(EditSessionCues, ids, throw_on));
    // The set is replaced, so 999 is gone. Ids with a pending removal, 2 and 101, are still
    // listed, which means that an id from here may have no object behind it.
    EXPECT_EQ(ids, (std::set<unsigned int>{1, 2, 3, 100, 101}));
}

// An uncommitted removal hides the object from the session's own reads, as
// an uncommitted add or change shows it, whether the array held it loaded,
// knew it only by id or never had it; given a state again, it shows that.
TEST_F(EditSessionTest, TheSessionsRemovalsHoldNoObjectInItsViewOfAnArray)
{
    EditSession session(*m_database);
    ASSERT_TRUE(session.RemoveObject(EditSessionCues, 2, throw_on));
    // Loaded for the removal, which the array knew only by id.
    ASSERT_TRUE(session.RemoveObject(EditSessionCues, 3, throw_on));
    ASSERT_TRUE(session.RemoveObject(EditSessionCues, 1, throw_on));
    // An update after a removal gives 1 a state again, so it is seen as 1:10:1 and not as an empty
    // entry.
    ASSERT_TRUE(session.UpdateObject(EditSessionCues, 1, Object(21, 10), throw_on));
    Comm::object_reference readded;
    ASSERT_TRUE(session.AddObject(EditSessionCues, readded, Object(30, 0), throw_on));
    ASSERT_TRUE(session.RemoveObject(EditSessionCues, readded.id, throw_on));
    // The reference still holds id 100 from the first add, so the object comes back under it. It
    // gets a new sequence, 4 after the first add's 3.
    ASSERT_TRUE(session.AddObject(EditSessionCues, readded, Object(31, 0), throw_on));
    Comm::object_reference kept;
    // The two arrays number ids separately but share the sequence: this object is 100 in its own
    // array and follows the 4 above with 5.
    ASSERT_TRUE(session.AddObject(EditSessionLists, kept, Object(40, 0), throw_on));
    Comm::object_reference dropped;
    ASSERT_TRUE(session.AddObject(EditSessionLists, dropped, Object(41, 0), throw_on));
    ASSERT_TRUE(session.RemoveObject(EditSessionLists, dropped.id, throw_on));

    struct Case {
        char const* name;
        unsigned int array;
        // The ids asked for, else every one.
        std::vector<unsigned int> wanted;
        char const* seen;
    };
    Case const cases[] = {
        {"every object", EditSessionCues, {}, "1:10:1, 2:, 3:, 100:4:1"},
        {"the ids asked for", EditSessionCues, {2, 3, 100}, "2:, 3:, 100:4:1"},
        {"an array that held nothing", EditSessionLists, {}, "100:5:1, 101:"},
        {"an asked id the session removed", EditSessionLists, {101}, "101:"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectMap wanted;
        for (unsigned int id : c.wanted)
            wanted.emplace(id, Ref());
        // Both calls fill the map they are given, so each gets a fresh copy of the wanted ids.
        ObjectMap cached = wanted;
        session.GetCache(c.array, cached, throw_on);
        EXPECT_EQ(MapText(cached), c.seen);
        ObjectMap loaded = wanted;
        // Loading adds nothing here: every id in the expected texts has a pending entry in the
        // session, so both calls must give the same text.
        EXPECT_TRUE(session.GetObjects(c.array, loaded, throw_on));
        EXPECT_EQ(MapText(loaded), c.seen);
    }
}

// Every id a walk visits.
std::vector<Comm::ObjectId> EditWalk(Comm::Array& array)
{
    std::vector<Comm::ObjectId> visited;
    // The invalid id stands for the position before the first object; each successful call moves
    // the cursor to the id it returns. The guard ends the loop after 100 steps if the cursor
    // should ever stop advancing.
    Comm::ObjectId cursor = Comm::invalid_object_id;
    for (int guard = 0; guard < 100 && array.get_next_edit(cursor, throw_off); ++guard)
        visited.push_back(cursor);
    return visited;
}

TEST_F(EditSessionTest, TheArrayAsTheSelectedSessionSeesIt)
{
    EXPECT_EQ(EditWalk(*m_array), (std::vector<Comm::ObjectId>{1, 2, 3}));
    // The walk above loaded 3, so it is marked as known only by id again for the next walk to
    // load.
    m_array->MergeObjects({{3, Marker(false)}});

    EditControl control(*m_database);
    ASSERT_TRUE(control.RemoveObject(EditSessionCues, 1, throw_on));
    // The first call makes a copy for the selected session, different from the array's object; a
    // repeated call returns that same copy.
    Ref const changed = m_array->get_multi_mod(2, throw_on);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed.GetObject(), m_array->GetObject(2, throw_on).GetObject());
    EXPECT_EQ(m_array->get_multi_mod(2, throw_on).GetObject(), changed.GetObject());
    Comm::object_reference added;
    ASSERT_TRUE(m_array->multi_add(added, Object(40, 0), throw_on));
    EXPECT_EQ(added.id, 100u);

    // The removal passed over, the session's copy, the object loaded, the new one.
    EXPECT_EQ(EditWalk(*m_array), (std::vector<Comm::ObjectId>{2, 3, 100}));
    // The cursor need not name a visible object: starting from the removed 1, the next one found
    // is 2.
    Comm::ObjectId cursor = 1;
    EXPECT_EQ(m_array->get_next_edit(cursor, throw_on).GetObject(), changed.GetObject());
    cursor = 100;
    EXPECT_THROW(m_array->get_next_edit(cursor, throw_on), Comm::call_fail);
    // The cursor is moved to the end even when the call throws.
    EXPECT_EQ(cursor, Comm::Array::EndId);

    EXPECT_EQ(m_array->get_edit(2, throw_on).GetObject(), changed.GetObject());
    // An object without a pending edit is the array's own and not a copy, so a caller must not
    // write to it.
    EXPECT_EQ(m_array->get_edit(3, throw_on).GetObject(), m_array->GetObject(3, throw_on).GetObject());
    // For a removed object throw_off returns the deleted entry itself, while throw_on turns the
    // same state into an exception.
    EXPECT_TRUE(m_array->get_edit(1, throw_off).IsDeleted());
    EXPECT_THROW(m_array->get_edit(1, throw_on), Comm::not_ready);

    EXPECT_TRUE(m_array->multi_remove(100, throw_on));
    m_array->cancel(1);
    // Removing the pending 100 takes it out of the walk, and cancelling the removal of 1 brings
    // that back.
    EXPECT_EQ(EditWalk(*m_array), (std::vector<Comm::ObjectId>{1, 2, 3}));
    control.Deselect();
    // Without a selection the edits are the session's own business.
    EXPECT_EQ(m_array->get_edit(2, throw_on).GetObject(), m_array->GetObject(2, throw_on).GetObject());
}

TEST_F(EditSessionTest, IteratorsWalkTheArrayAsItHoldsItOrAsTheSessionSeesIt)
{
    Comm::ObjectNotEmpty const any;
    struct Walked {
        std::vector<Comm::ObjectId> ids;
        std::vector<int> levels;
    };
    // Takes the iterator as a forwarding reference, so a named one is left at its end for further
    // checks and a temporary can be passed too. A position without an object would show as level
    // -1.
    auto const walk = [&](auto&& iterator, Comm::FindCondition const& condition) {
        Walked walked;
        for (int guard = 0; guard < 100 && iterator.next(condition, throw_off); ++guard) {
            walked.ids.push_back(iterator.GetId());
            walked.levels.push_back(iterator ? iterator->level : -1);
        }
        // A walk that ends leaves the iterator at EndId and holding nothing; hitting the guard
        // would fail here.
        EXPECT_EQ(iterator.GetId(), Comm::Array::EndId);
        EXPECT_FALSE(iterator);
        return walked;
    };
    Comm::ConstIterator<Fixture> all(m_array);
    Walked const plain = walk(all, any);
    EXPECT_EQ(plain.ids, (std::vector<Comm::ObjectId>{1, 2, 3}));
    EXPECT_EQ(plain.levels, (std::vector<int>{1, 2, 3}));
    try {
        all.next(any, throw_on);
        ADD_FAILURE() << "no exception";
    } catch (Comm::not_ready const& e) {
        // The id in the text is the end position at which the iterator stands after the walk.
        EXPECT_EQ(Narrow(e.gwhat()), "Unable to retrieve object for ID 4294967295 from array ID 17");
    }
    EXPECT_FALSE(all.next(any, throw_off));
    EXPECT_TRUE(walk(Comm::ConstIterator<Fixture>(m_array), Comm::ObjectIsType<Holder>()).ids.empty());

    EditControl control(*m_database);
    ASSERT_TRUE(control.RemoveObject(EditSessionCues, 1, throw_on));
    Comm::EditIterator<Fixture> two(m_array, 2);
    Comm::ObjectRef<Fixture> copy = two.get_multi_mod();
    ASSERT_TRUE(copy);
    copy->level = 22;
    // The session removed 1 and changed its own copy of 2 to 22, while 3 comes from the array.
    EXPECT_EQ(walk(Comm::EditIterator<Fixture>(m_array), Comm::ObjectIsType<Fixture>()).levels,
              (std::vector<int>{22, 3}));
    // The plain view is the array's.
    EXPECT_EQ(walk(Comm::ConstIterator<Fixture>(m_array), any).levels, (std::vector<int>{1, 2, 3}));

    // A seek to an id the array lacks keeps the current id.
    EXPECT_TRUE(two.seek(3, throw_on));
    // The failed seek returns false even under throw_on. It keeps id 3 but drops the object, so
    // refresh has to fetch it again before the iterator is used.
    EXPECT_FALSE(two.seek(9, throw_on));
    EXPECT_EQ(two.GetId(), 3u);
    EXPECT_FALSE(two);
    EXPECT_TRUE(two.refresh(throw_on));
    EXPECT_EQ(two->level, 3);

    // An iterator without an array is allowed: next and seek return false, and refresh throws when
    // asked to.
    Comm::EditIterator<Fixture> nowhere{Comm::ArrayRef()};
    EXPECT_FALSE(nowhere.next(any, throw_off));
    EXPECT_FALSE(nowhere.seek(1, throw_off));
    EXPECT_THROW(nowhere.refresh(throw_on), Comm::not_ready);
}

TEST_F(EditSessionTest, AnEditListRefreshesOnlyTheIteratorsThatHoldNothing)
{
    Comm::edit_list list;
    list.emplace_back(m_array, 1);
    list.emplace_back(m_array, 2);
    EditControl control(*m_database);
    Ref const before = list.back();
    ASSERT_TRUE(control.UpdateObject(EditSessionCues, 2, Object(9, 11), throw_on));
    // The iterator for 2 still holds the object from before the update, so get_ready passes it
    // over. It takes refresh to pick up the session's new one.
    EXPECT_TRUE(list.get_ready(throw_off));
    EXPECT_EQ(list.back().GetObject(), before.GetObject());
    list.refresh(throw_off);
    EXPECT_NE(list.back().GetObject(), before.GetObject());

    ASSERT_TRUE(control.RemoveObject(EditSessionCues, 1, throw_on));
    // After the removal this iterator holds nothing. get_ready then tries it again, finds no
    // object and returns false for the list.
    list.front().refresh(throw_off);
    EXPECT_FALSE(list.get_ready(throw_off));
}

TEST_F(EditSessionTest, AnEditInTheSelectedSessionNeedsOne)
{
    // multi_remove works on the session selected on the calling thread, and none is selected here.
    // That is a fatal error and not a refusal, so throw_off does not soften it.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            m_array->multi_remove(1, throw_off);
        },
        "Trap: '!pSession' is TRUE");
}

TEST_F(EditSessionTest, EditsOfNoArrayOrNoObjectAreRefused)
{
    EditSession session(*m_database);
    ObjectMap map;
    std::set<unsigned int> ids;
    struct Case {
        char const* name;
        std::function<void(exception_action)> edit;
        std::string thrown;
        std::string logged;
    };
    Case const cases[] = {
        {"get", [&](exception_action a) { session.GetObject(99, 1, a); }, "Invalid array ID",
         "No array found for ID 99"},
        {"ids", [&](exception_action a) { session.GetObjectIds(99, ids, a); }, "Invalid array ID",
         "No array found for ID 99"},
        {"cache", [&](exception_action a) { session.GetCache(99, map, a); }, "Invalid array ID",
         "No array found for ID 99"},
        {"objects", [&](exception_action a) { session.GetObjects(99, map, a); }, "Invalid array ID",
         "No array found for ID 99"},
        {"touch", [&](exception_action a) { session.TouchObject(99, 1, a); }, "Invalid array ID",
         "No array found for ID 99"},
        // The array's own refusal comes first under throw_on.
        {"touch of nothing", [&](exception_action a) { session.TouchObject(EditSessionCues, 9, a); },
         "Unable to retrieve object for ID 9 from Cues array", "No object for ID 9 found in array ID 17"},
        {"update of no array",
         [&](exception_action a) { session.UpdateObject(Comm::invalid_object_id, 1, Object(1, 10), a); },
         "Invalid array ID", ""},
        {"update of no object",
         [&](exception_action a) { session.UpdateObject(EditSessionCues, Comm::invalid_object_id, Object(1, 10), a); },
         "Invalid object ID", ""},
        {"removal of no object",
         [&](exception_action a) { session.RemoveObject(EditSessionCues, Comm::invalid_object_id, a); },
         "Invalid object ID", ""},
        {"an empty object", [&](exception_action a) { session.UpdateObject(EditSessionCues, 1, Ref(), a); },
         "Invalid object ID", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        // Each case runs twice. Under throw_off it must return normally and leave exactly the
        // expected log, which is empty for invalid object ids and an empty object; the throw_on
        // run is judged by its exception text alone.
        c.edit(throw_off);
        EXPECT_EQ(m_log->Texts(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
        EXPECT_EQ(Thrown([&] { c.edit(throw_on); }), c.thrown);
    }
    // None of the refused edits left a pending entry behind.
    EXPECT_FALSE(session.HasOutstandingEdits());
}

TEST_F(EditSessionTest, TheUpdateHookChangesAPrivateObjectOnly)
{
    // A raw pointer only until the merge below wraps it in a reference, which then owns it.
    auto* doubling = new Doubling(3);
    doubling->SetSequence(20);
    doubling->SetVersion(1);
    Comm::object_reference const added{7, 20};
    m_array->MergeObjects({{added.id, Ref(doubling)}});
    // Another holder of the array's object.
    Comm::ConstObjectRef<Doubling> const other(m_array->GetObject(added.id, throw_on));
    ASSERT_TRUE(other);

    EditSession session(*m_database);
    // The array and other share this object, so the session clones it before calling the hook. The
    // clone goes from 3 to 6, and the shared one stays at 3.
    ASSERT_TRUE(session.UpdateObject(EditSessionCues, added.id, m_array->GetObject(added.id, throw_on), throw_on));
    Comm::ConstObjectRef<Doubling> const recorded(session.GetObject(EditSessionCues, added.id, throw_on));
    EXPECT_EQ(recorded->level, 6);
    EXPECT_NE(recorded.get(), other.get());
    EXPECT_EQ(other->level, 3);
    EXPECT_EQ(static_cast<Doubling const*>(m_array->GetObject(added.id, throw_on).get())->level, 3);

    // The caller's own copy, held by nobody else, is the one changed and recorded.
    Ref own = m_array->GetObject(added.id, throw_on);
    // Now the test is the only holder of the copy, so the session needs no clone: it changes and
    // records this very object.
    own.clone();
    ASSERT_TRUE(session.UpdateObject(EditSessionCues, added.id, own, throw_on));
    EXPECT_EQ(session.GetObject(EditSessionCues, added.id, throw_on).get(), own.get());
    EXPECT_EQ(static_cast<Doubling const*>(own.get())->level, 6);
    // The session's own record, handed back, is changed where it is.
    Comm::Object const* const recordedObject = own.get();
    // Leaves the session as the holder of the recorded object; recordedObject is only an address
    // to compare with.
    own = Ref();
    Ref const again = session.GetObject(EditSessionCues, added.id, throw_on);
    ASSERT_TRUE(session.UpdateObject(EditSessionCues, added.id, again, throw_on));
    EXPECT_EQ(session.GetObject(EditSessionCues, added.id, throw_on).get(), recordedObject);
    // Doubled in place from 6 to 12. The session recognises its own record, although again holds a
    // reference to it too.
    EXPECT_EQ(static_cast<Doubling const*>(again.get())->level, 12);
    EXPECT_EQ(other->level, 3);
    EXPECT_EQ(static_cast<Doubling const*>(m_array->GetObject(added.id, throw_on).get())->level, 3);
}

} // namespace
} // namespace commtest

// The registration lets a clone of a Doubling be a Doubling again; without that its update hook
// would not run on the session's copy.
XTTI_CLASS(commtest_Doubling, commtest::Doubling, commtest::Doubling::Code, "commtest::Doubling",
           commtest::Doubling::member_list, lifecycle);
XTTI_CLASS(commtest_Hooked, commtest::Hooked, commtest::Hooked::Code, "commtest::Hooked", commtest::Hooked::member_list,
           lifecycle);
