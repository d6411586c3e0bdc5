/*
 * Exercises the cue state cache against a small in-memory show: how a state is merged from the
 * cues before it, which changes drop it, and who is told. The fixture fills the show, points the
 * static cue, body and cuelist arrays at it and then initialises the cache, which from there on
 * follows commits to those arrays. Tests commit replacement objects, ask for states again and
 * compare pointers, merged values and recorded log lines. A new pointer means the state was
 * rebuilt, so the tests hold on to the old state while they compare.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cue_state_test {

using namespace Lumadex;
using testsupport::MiniShow;
using Ref = Comm::ObjectRef<Comm::Object>;
// Each entry's cue and merge position.
using Entries = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Lines = std::vector<std::string>;
using Ids = std::vector<Comm::ObjectId>;

constexpr unsigned int List = 1;
constexpr unsigned int CueCount = 5;

Entries EntriesOf(CueState const& state)
{
    Entries entries;
    for (CueStateEntry const& entry : state.entries)
        entries.emplace_back(entry.cueId, entry.mergeIndex);
    return entries;
}

// The intensity each entry's first element sets, in entry order.
std::vector<unsigned int> ValuesOf(CueState const& state)
{
    std::vector<unsigned int> values;
    // Takes the first element without a check, so each entry's look must hold at least one; BodyOf
    // gives exactly one.
    for (CueStateEntry const& entry : state.entries)
        values.push_back(entry.look.begin()->GetSetting(Lkel::Value::Data));
    return values;
}

// The cue is on cuelist 1 whatever its type. Its number is separate from the id it is stored
// under, which lets a test renumber cue 4 to 7 without moving it.
Cue* CueOf(unsigned int number, CueType type = CueType_LOOK)
{
    auto* cue = type == CueType_LINK ? new Cue(CueType_LINK, 1) : new Cue;
    cue->type = type;
    cue->number = decimal(static_cast<std::uint16_t>(number), 0);
    cue->cuelistId = List;
    return cue;
}

// The body of cue `id` sets its own fixture to `value`, fading in `fade` ms.
CueBody* BodyOf(unsigned int id, unsigned int value, unsigned int fade = 0)
{
    auto* body = new CueBody;
    // The fixture differs from cue to cue, so no cue overrides another's value and each entry can
    // be told apart in the merged state.
    Lkel const element = testsupport::ValueElement(id, MiniShow::Intensity, 0, value);
    body->look = testsupport::LookOf({fade ? testsupport::TimedElement(element, fade) : element});
    return body;
}

Cuelist* ListOf(Ids const& ids)
{
    auto* list = new Cuelist;
    // The order of the ids is the order of the cues. An id is not checked against the cue array,
    // so a test can list a cue that does not exist.
    for (Comm::ObjectId id : ids)
        list->cues.m_list.push_back(ShowItemId(CUE_ID_SPACE, id));
    return list;
}

// The object, as the next version of the one it replaces.
bool Replace(Comm::ArrayRef const& array, unsigned int id, Comm::Object* object)
{
    // Takes the reference first, so the new object has an owner even if the update fails.
    Ref const replaced(object);
    Ref const current = array->GetObject(id, throw_off);
    if (current) {
        // Carries over the sequence and version of the stored object; with nothing stored under
        // the id, the object goes in with its own.
        object->SetSequence(current->GetSequence());
        object->SetVersion(current->GetVersion());
    }
    return array->UpdateObject(id, replaced, throw_off);
}

// A handler that notes the ids it is told.
struct Told : CueState::StateChangeHandler {
    // Keeps the order of the calls and any repeats, so a handler told twice for one id shows up as
    // two entries.
    void OnStateChanged(Comm::ObjectId id) override { ids.push_back(id); }
    Ids ids;
};

// Cuelist 1 of the mini show lists cues 1 to 5, look cues numbered as their
// ids, whose bodies set fixture `id` to `id`, fading in (6 - id) seconds.
// The cache follows the show; Debug lines of "CueState" are recorded.
class CueStateTest : public ::testing::Test {
protected:
    // The show is filled before the cache is initialised, so these first stores are not changes
    // the cache has to hear. The static arrays must be set before Initialise and before any
    // GetState.
    CueStateTest()
        : m_mini({1, CUELIST_ID_SPACE, CUE_ID_SPACE, CueBody::ArrayId}, [](testsupport::CurrentShow& show) {
              show.Store(CUE_ID_SPACE, CuePlotRefIndex::IndexObject, new CuePlotRefIndex);
              Ids ids;
              for (unsigned int id = 1; id <= CueCount; ++id) {
                  show.Store(CUE_ID_SPACE, id, CueOf(id));
                  // Times fall from 5000 ms for cue 1 to 1000 ms for cue 5, so a longest time
                  // taken over earlier cues by mistake would differ from the cue's own.
                  show.Store(CueBody::ArrayId, id, BodyOf(id, id, (6 - id) * 1000));
                  ids.push_back(id);
              }
              show.Store(CUELIST_ID_SPACE, List, ListOf(ids));
          })
    {
        Cue::parray = m_mini.Show().Array(CUE_ID_SPACE);
        CueBody::parray = m_mini.Show().Array(CueBody::ArrayId);
        Cuelist::parray = m_mini.Show().Array(CUELIST_ID_SPACE);
        CueState::Initialise();
    }
    ~CueStateTest() override
    {
        // The cache lets go while the show and the static arrays still exist; the members, the
        // show among them, are destroyed only after this body.
        CueState::Cleanup();
        Cue::parray = Comm::ArrayRef();
        CueBody::parray = Comm::ArrayRef();
        Cuelist::parray = Comm::ArrayRef();
    }

    Lines CueStateLines(Os::Log::Severity severity) const
    {
        Lines lines;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == "Lumadex.CueState" && r.severity == severity)
                lines.push_back(r.text);
        return lines;
    }
    // A failed assertion here marks the test as failed but returns only from this helper, so the
    // test itself runs on. The same holds for Remove and Add.
    void Update(unsigned int array, unsigned int id, Comm::Object* object)
    {
        ASSERT_TRUE(Replace(m_mini.Show().Array(array), id, object));
    }
    void Remove(unsigned int array, unsigned int id)
    {
        ASSERT_TRUE(m_mini.Show().Array(array)->RemoveObject(id, throw_off));
    }
    void Add(unsigned int array, unsigned int id, Comm::Object* object)
    {
        // Asks for a given id rather than the next free one, so a removed cue or body can come
        // back under its old id.
        Comm::object_reference at;
        at.id = id;
        ASSERT_TRUE(m_mini.Show().Array(array)->AddObject(at, Ref(object), throw_off));
    }
    // The states of cues 1 to 5, built in order.
    std::vector<CueStateRef> BuildAll()
    {
        // The returned references keep the old states alive, so a rebuilt state cannot get the
        // same address and Rebuilt can compare plain pointers.
        std::vector<CueStateRef> states;
        for (unsigned int id = 1; id <= CueCount; ++id)
            states.push_back(CueState::GetState(id, true));
        return states;
    }
    // The cues whose states are no longer those given.
    Ids Rebuilt(std::vector<CueStateRef> const& states)
    {
        // GetState builds what was dropped, so this call also fills the cache again; a second call
        // with the same states gives the same answer.
        Ids rebuilt;
        for (unsigned int id = 1; id <= CueCount; ++id)
            if (CueState::GetState(id, true).get() != states[id - 1].get())
                rebuilt.push_back(id);
        return rebuilt;
    }
    // The cache is given the address of `told`, so a test calls RemoveAll before its local handler
    // goes out of scope.
    void InstallAll(Told& told)
    {
        for (unsigned int id = 1; id <= CueCount; ++id)
            CueState::InstallChangeHandler(id, &told);
    }
    void RemoveAll(Told& told)
    {
        for (unsigned int id = 1; id <= CueCount; ++id)
            CueState::RemoveChangeHandler(id, &told);
    }

    // The context is made before its mask is set.
    Os::Log::Context const& m_context = CueStateLogContext();
    // Members are built in this order and destroyed in reverse: the recorder and the mask are in
    // place before the show is made and outlast it.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_flood;
    testsupport::ScopedLogMask const m_debug{"Lumadex.CueState", 31};
    MiniShow m_mini;
};

// The first build starts from an empty cache and walks back to cue 1; the second starts at the
// state of cue 3 and adds only cues 4 and 5. The requested cue's own look is merged without a log
// line.
TEST_F(CueStateTest, AStateMergesFromTheNearestCachedCueOn)
{
    CueStateRef const third = CueState::GetState(3, true);
    ASSERT_TRUE(third);
    EXPECT_EQ(EntriesOf(*third), (Entries{{1, 0}, {2, 1}, {3, 2}}));
    EXPECT_EQ(ValuesOf(*third), (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(CueStateLines(Os::Log::Debug), (Lines{"Generating cue state for ID 3", "Merging in look for cue number 1",
                                                    "Merging in look for cue number 2"}));
    // The own cue's time, not the longer ones of the cues before.
    EXPECT_EQ(third->longestTime, 3000u);

    // Cue 3 is cached, cue 4 is not: its look keeps its times.
    m_log->Clear();
    CueStateRef const fifth = CueState::GetState(5, true);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(EntriesOf(*fifth), (Entries{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}));
    EXPECT_EQ(CueStateLines(Os::Log::Debug),
              (Lines{"Generating cue state for ID 5", "Found previously built state for cue number 3",
                     "Merging in look for cue number 4"}));
    // Cue 5 fades in (6 - 5) * 1000 = 1000 ms; cue 4, merged in the same build, has 2000 ms and
    // must not count.
    EXPECT_EQ(fifth->longestTime, 1000u);

    // The first cue merges only its own look.
    m_log->Clear();
    CueStateRef const first = CueState::GetState(1, false);
    EXPECT_EQ(EntriesOf(*first), (Entries{{1, 0}}));
    EXPECT_EQ(CueStateLines(Os::Log::Debug), (Lines{"Generating cue state for ID 1"}));

    // The same state again, whatever the flag.
    m_log->Clear();
    // The test still holds this state, so equal pointers prove it came from the cache.
    EXPECT_EQ(CueState::GetState(3, false).get(), third.get());
    EXPECT_EQ(CueStateLines(Os::Log::Debug), (Lines{"Cue state for ID 3 already generated"}));

    Pack<Lkel> look;
    // The elements come out in fixture order, one for each merged cue.
    third->BuildLook(look);
    std::vector<unsigned int> fixtures;
    for (Lkel const& element : look)
        fixtures.push_back(element.Header().GetFgtId());
    EXPECT_EQ(fixtures, (std::vector<unsigned int>{1, 2, 3}));
}

// A skipped cue adds no entry and uses up no merge position: with cues 2, 3 and 4 skipped, cue 5
// follows cue 1 at position 1.
TEST_F(CueStateTest, CuesThatAreNoLookAreSkippedButServeAsBase)
{
    Update(CUE_ID_SPACE, 2, CueOf(2, CueType_NOTHING));
    Cue* deleted = CueOf(3);
    deleted->Attic();
    Update(CUE_ID_SPACE, 3, deleted);
    Update(CUE_ID_SPACE, 4, CueOf(4, CueType_LINK));
    m_log->Clear();
    CueStateRef const fifth = CueState::GetState(5, true);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(EntriesOf(*fifth), (Entries{{1, 0}, {5, 1}}));
    EXPECT_EQ(CueStateLines(Os::Log::Debug),
              (Lines{"Generating cue state for ID 5", "Merging in look for cue number 1",
                     "Skipping cue number 2 as deleted or link/mark", "Skipping cue number 3 as deleted or link/mark",
                     "Skipping cue number 4 as deleted or link/mark"}));

    // A "Nothing" cue is built as any other, and serves as base.
    CueState::CleanList(CueId(5));
    CueStateRef const second = CueState::GetState(2, true);
    EXPECT_EQ(EntriesOf(*second), (Entries{{1, 0}, {2, 1}}));
    m_log->Clear();
    CueStateRef const again = CueState::GetState(5, true);
    // Cue 2 now has an entry although it was skipped before, because the walk back stops at its
    // cached state and takes that over whole. What cue 5 holds thus depends on what was cached
    // when it was built.
    EXPECT_EQ(EntriesOf(*again), (Entries{{1, 0}, {2, 1}, {5, 2}}));
    EXPECT_EQ(
        CueStateLines(Os::Log::Debug),
        (Lines{"Generating cue state for ID 5", "Found previously built state for cue number 2",
               "Skipping cue number 3 as deleted or link/mark", "Skipping cue number 4 as deleted or link/mark"}));

    // A requested cue in the attic has no state.
    m_log->Clear();
    EXPECT_FALSE(CueState::GetState(3, true));
    EXPECT_EQ(CueStateLines(Os::Log::Error), (Lines{"Cue state requested for deleted ID "}));
}

TEST_F(CueStateTest, NoCueAndFailedBuildsGiveNoStateAndCacheNothing)
{
    m_log->Clear();
    // This id gives no state and no log line, whereas the handler functions log an error for it.
    EXPECT_FALSE(CueState::GetState(0xFFFFFFFF, true));
    EXPECT_TRUE(m_log->Records().empty());

    // A listed cue that the cue array lacks, and a look cue without a body.
    Update(CUELIST_ID_SPACE, List, ListOf({1, 9, 3}));
    m_log->Clear();
    EXPECT_FALSE(CueState::GetState(3, true));
    Lines const errors = CueStateLines(Os::Log::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Only the start and end of the line are compared, as the middle is the text of the exception.
    EXPECT_EQ(errors[0].rfind("Caught exception \"", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("\" building cue state for ID 3"), std::string::npos) << errors[0];
    // An unlisted cue runs past the list's end.
    m_log->Clear();
    EXPECT_FALSE(CueState::GetState(4, true));
    EXPECT_EQ(CueStateLines(Os::Log::Error).size(), 1u);

    Update(CUELIST_ID_SPACE, List, ListOf({1, 2, 3}));
    Remove(CueBody::ArrayId, 2);
    // The build fails at the missing body of cue 2. Once the body is back, the next request has to
    // build afresh and show its value 20.
    EXPECT_FALSE(CueState::GetState(3, true));
    Add(CueBody::ArrayId, 2, BodyOf(2, 20));
    m_log->Clear();
    CueStateRef const third = CueState::GetState(3, true);
    ASSERT_TRUE(third);
    EXPECT_EQ(ValuesOf(*third), (std::vector<unsigned int>{1, 20, 3}));
    // This line comes first only when a build starts; a cached state would log that it was already
    // generated.
    EXPECT_EQ(CueStateLines(Os::Log::Debug).front(), "Generating cue state for ID 3");
}

// A thread's open edit session is its own: the cache holds what is
// committed.
TEST_F(CueStateTest, StatesAreBuiltFromCommittedObjects)
{
    Comm::EditSession session(m_mini.Show().Database());
    session.Select();
    // The edit stays in this thread's session and is not committed, so the state must show the
    // stored value 2 and not 77.
    ASSERT_TRUE(session.UpdateObject(CueBody::ArrayId, 2, Ref(BodyOf(2, 77)), throw_off));
    CueStateRef const third = CueState::GetState(3, true);
    ASSERT_TRUE(third);
    EXPECT_EQ(ValuesOf(*third), (std::vector<unsigned int>{1, 2, 3}));
}

// Each case builds the five states, commits one change and checks the dropped cues in three ways:
// by handler calls, by log lines and by which states are new.
TEST_F(CueStateTest, AChangeDropsItsCueAndTheLaterOnesOfItsList)
{
    struct Case {
        char const* what;
        unsigned int array;
        unsigned int id;
        Comm::Object* (*changed)();
        Ids dropped;
    } const cases[] = {
        {"body", CueBody::ArrayId, 3, [] { return static_cast<Comm::Object*>(BodyOf(3, 30)); }, {3, 4, 5}},
        {"cue type", CUE_ID_SPACE, 3, [] { return static_cast<Comm::Object*>(CueOf(3, CueType_NOTHING)); }, {3, 4, 5}},
        {"cue number", CUE_ID_SPACE, 4, [] { return static_cast<Comm::Object*>(CueOf(7)); }, {4, 5}},
        {"cue order",
         CUELIST_ID_SPACE,
         List,
         [] {
             // Swapping the last two cues drops the states of the whole list, even those of cues 1
             // to 3, whose order is the same.
             return static_cast<Comm::Object*>(ListOf({1, 2, 3, 5, 4}));
         },
         {1, 2, 3, 4, 5}},
        {"cuelist name",
         CUELIST_ID_SPACE,
         List,
         [] {
             Cuelist* list = ListOf({1, 2, 3, 4, 5});
             // The list is replaced but its cue order is not, so nothing is dropped and no handler
             // is called.
             list->SetName(L"Renamed");
             return static_cast<Comm::Object*>(list);
         },
         {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the change of the case before. These commits drop states themselves, so they come
        // before BuildAll and before the handlers are installed.
        Update(CUELIST_ID_SPACE, List, ListOf({1, 2, 3, 4, 5}));
        for (unsigned int id = 1; id <= CueCount; ++id) {
            Update(CUE_ID_SPACE, id, CueOf(id));
            Update(CueBody::ArrayId, id, BodyOf(id, id));
        }
        std::vector<CueStateRef> const states = BuildAll();
        Told told;
        InstallAll(told);
        m_log->Clear();
        Update(c.array, c.id, c.changed());
        RemoveAll(told);
        // The order in which the cues of one change are told is not part of the check.
        std::sort(told.ids.begin(), told.ids.end());
        EXPECT_EQ(told.ids, c.dropped);
        Lines const changed = CueStateLines(Os::Log::Debug);
        // Counts by prefix because RemoveAll has logged its own debug lines since the log was
        // cleared.
        EXPECT_EQ(
            std::count_if(changed.begin(), changed.end(),
                          [](std::string const& line) { return line.rfind("State changed for cue number ", 0) == 0; }),
            static_cast<std::ptrdiff_t>(c.dropped.size()));
        EXPECT_EQ(Rebuilt(states), c.dropped);
    }
    // A body change is logged by cue number.
    BuildAll();
    m_log->Clear();
    // Cue 5 is the last of its list, so its change gives a single line.
    Update(CueBody::ArrayId, 5, BodyOf(5, 50));
    EXPECT_EQ(CueStateLines(Os::Log::Debug), (Lines{"State changed for cue number 5"}));
}

TEST_F(CueStateTest, CleanListDropsTheWholeListAndTellsOnlyCachedCues)
{
    CueStateRef const second = CueState::GetState(2, true);
    CueStateRef const fourth = CueState::GetState(4, true);
    Told told;
    InstallAll(told);
    // Cue 3 has no state of its own; it only names the list. Handlers sit on all five cues, but
    // just 2 and 4 are cached and told.
    CueState::CleanList(CueId(3));
    EXPECT_EQ(told.ids, (Ids{2, 4}));
    EXPECT_NE(CueState::GetState(2, true).get(), second.get());
    RemoveAll(told);

    // The held state stays as it was built.
    EXPECT_EQ(EntriesOf(*fourth), (Entries{{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
    // A state is not altered after it is handed out: dropping it from the cache leaves its holders
    // with the values it was built from.
    EXPECT_EQ(ValuesOf(*fourth), (std::vector<unsigned int>{1, 2, 3, 4}));

    m_log->Clear();
    CueState::CleanList(CueId(9));
    EXPECT_EQ(CueStateLines(Os::Log::Error), (Lines{"No Cue found for ID 9"}));
    Update(CUE_ID_SPACE, 1, [] {
        Cue* cue = CueOf(1);
        // The cue exists but points to a cuelist that does not, which gives an error other than
        // the one for a missing cue.
        cue->cuelistId = 6;
        return cue;
    }());
    m_log->Clear();
    CueState::CleanList(CueId(1));
    EXPECT_EQ(CueStateLines(Os::Log::Error), (Lines{"No Cuelist found for ID 6"}));
}

// A body whose cue went first: its entry goes and the later states with it,
// so that a new cue under the id starts afresh.
TEST_F(CueStateTest, ARemovedBodyWithoutItsCueErasesItsEntry)
{
    // Nothing heard meanwhile: the cue goes unnoticed.
    CueState::Cleanup();
    // States are still built and cached after Cleanup, but commits no longer reach the cache, so
    // removing cue 3 leaves its state in place.
    std::vector<CueStateRef> const states = BuildAll();
    Remove(CUE_ID_SPACE, 3);
    Told told;
    InstallAll(told);
    m_log->Clear();
    // Passes the change by hand, as nothing is listening: an empty reference under id 3 stands for
    // the removed body.
    CueState::SetStateChanged(Comm::ObjectMap{{3, Ref()}});
    EXPECT_EQ(CueStateLines(Os::Log::Error), (Lines{"No Cue found for ID 3"}));
    std::sort(told.ids.begin(), told.ids.end());
    EXPECT_EQ(told.ids, (Ids{3, 4, 5}));
    RemoveAll(told);

    // Listening again, so that the commits below reach the cache.
    CueState::Initialise();
    Add(CUE_ID_SPACE, 3, CueOf(3));
    Remove(CueBody::ArrayId, 3);
    Add(CueBody::ArrayId, 3, BodyOf(3, 33));
    CueStateRef const third = CueState::GetState(3, true);
    ASSERT_TRUE(third);
    // The value 33 comes from the new body; a leftover entry for id 3 would still give 3.
    EXPECT_EQ(ValuesOf(*third), (std::vector<unsigned int>{1, 2, 33}));
}

TEST_F(CueStateTest, HandlersAreKeptOncePerIdAndMayRemoveEachOther)
{
    // Each handler removes both itself and the other while the cache is calling it, so
    // RemoveChangeHandler must work from inside a callback.
    struct Remover : CueState::StateChangeHandler {
        void OnStateChanged(Comm::ObjectId id) override
        {
            ++calls;
            for (CueState::StateChangeHandler* handler : pair)
                CueState::RemoveChangeHandler(id, handler);
        }
        std::vector<CueState::StateChangeHandler*> pair;
        int calls = 0;
    };
    Remover a, b;
    a.pair = b.pair = {&a, &b};
    Told other;
    CueState::InstallChangeHandler(3, &a);
    CueState::InstallChangeHandler(3, &b);
    CueState::InstallChangeHandler(3, &other);
    // Installed a second time for the same id, yet told once below, and a single removal is enough
    // to end the calls.
    CueState::InstallChangeHandler(3, &other);
    // CleanList tells only cached cues, so the state has to exist before it is dropped.
    CueState::GetState(3, true);
    CueState::CleanList(CueId(3));
    // Whichever ran first removed the other before its turn.
    EXPECT_EQ(a.calls + b.calls, 1);
    EXPECT_EQ(other.ids, (Ids{3}));
    CueState::RemoveChangeHandler(3, &other);
    CueState::GetState(3, true);
    CueState::CleanList(CueId(3));
    EXPECT_EQ(other.ids, (Ids{3}));

    m_log->Clear();
    CueState::InstallChangeHandler(0xFFFFFFFF, &other);
    CueState::RemoveChangeHandler(0xFFFFFFFF, &other);
    EXPECT_EQ(CueStateLines(Os::Log::Error), (Lines{"Invalid ID", "Invalid ID"}));
    CueState::InstallChangeHandler(4, &other);
    CueState::RemoveChangeHandler(4, &other);
    EXPECT_EQ(CueStateLines(Os::Log::Debug), (Lines{"Installing handler for ID 4", "Uninstalling handler for ID 4"}));
}

// After Cleanup the cache still builds and keeps states but misses changes: body 1 is set to 10
// and the old state is still returned. Initialise must not leave that stale state in use, so the
// next one shows 10.
TEST_F(CueStateTest, OnlyAnInitialisedCacheHearsTheShow)
{
    CueStateRef const third = CueState::GetState(3, true);
    CueState::Cleanup();
    // Emptied: built anew, and no longer dropped by changes.
    CueStateRef const again = CueState::GetState(3, true);
    EXPECT_NE(again.get(), third.get());
    Update(CueBody::ArrayId, 1, BodyOf(1, 10));
    EXPECT_EQ(CueState::GetState(3, true).get(), again.get());
    CueState::Initialise();
    CueStateRef const fresh = CueState::GetState(3, true);
    EXPECT_EQ(ValuesOf(*fresh), (std::vector<unsigned int>{10, 2, 3}));
    Update(CueBody::ArrayId, 1, BodyOf(1, 11));
    EXPECT_NE(CueState::GetState(3, true).get(), fresh.get());
}

// Builds on one thread while another commits bodies and cues: every state
// handed out is whole, and once the writer stops the cache shows its last
// values.
TEST_F(CueStateTest, BuildsRaceCommitsOfBodiesAndCues)
{
    constexpr unsigned int rounds = 60;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (unsigned int round = 1; round <= rounds; ++round) {
            // Goes round the cues: round 1 writes cue 2, round 4 writes cue 5, round 5 writes cue
            // 1. With 60 rounds each cue is written 12 times.
            unsigned int const id = round % CueCount + 1;
            EXPECT_TRUE(Replace(m_mini.Show().Array(CueBody::ArrayId), id, BodyOf(id, 100 + round)));
            // The cue is the same as before, but its commit is one more change for the cache to
            // handle while a build is running.
            EXPECT_TRUE(Replace(m_mini.Show().Array(CUE_ID_SPACE), id, CueOf(id)));
        }
        writing = false;
    });
    unsigned int built = 0;
    // Runs as long as the writer does, up to 2000 builds, and at least once even if the writer has
    // already finished.
    for (unsigned int i = 0; i < 2000 && (writing || built == 0); ++i) {
        CueStateRef const state = CueState::GetState(1 + i % CueCount, i % 2 == 0);
        ASSERT_TRUE(state);
        // Every cue in the show is a look, so the state of cue n has n entries whichever commits
        // it saw; fewer would mean a partly built state.
        EXPECT_EQ(state->entries.size(), 1 + i % CueCount);
        ++built;
    }
    // The last state is requested only after the final commit has been made and the cache has had
    // its chance to drop what was outdated.
    writer.join();
    CueStateRef const last = CueState::GetState(CueCount, true);
    std::vector<unsigned int> expected(CueCount);
    for (unsigned int round = 1; round <= rounds; ++round)
        expected[round % CueCount] = 100 + round;
    EXPECT_EQ(ValuesOf(*last), expected);
}

} // namespace cue_state_test
