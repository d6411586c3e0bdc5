/*
 * Exercises how user kinds are set up in a show and kept in step with its functions, cuelists and
 * scenes. The first fixture opens a show with schema initialisation switched off, fills its arrays
 * and then runs the user kind schema by hand, so a test decides what the initialisation finds. The
 * later fixture stores kinds and their users before opening, then edits through a session and
 * compares the session's view with the stored one. Kinds are addressed by id throughout; the
 * built-in ones take ids 0 to 6 and carry the numbers 1 to 7.
 */
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_zone.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Lumadex::FuncIdSet;
using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::UserKind;
using Lumadex::UserKindArray;
using Lumadex::WheelsetTemplates;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int noId = 0xFFFFFFFF;
constexpr unsigned int kindsArray = UserKind::ArrayId;

// A cuelist and a scene the registry can copy, as a session's edits do.
struct CopyableCuelist : Lumadex::Cuelist {
    // Must equal the code given to XTTI_CLASS for this class below, and differ from the scene's,
    // so that an object and its registration agree.
    xtti::type_code GetTypeCode_private() const override { return 60581; }
    static xtti::member_map const member_list;
};
struct CopyableScene : Lumadex::Scene {
    xtti::type_code GetTypeCode_private() const override { return 60582; }
    static xtti::member_map const member_list;
};

} // namespace

xtti::member_map const CopyableCuelist::member_list = XTTI_MEMBERS(
    CopyableCuelist, XTTI_BASE(Lumadex::DirectoryItem, Lumadex::DirectoryItem::TypeCode, 1, L"DirectoryItem"));
xtti::member_map const CopyableScene::member_list =
    XTTI_MEMBERS(CopyableScene, XTTI_BASE(Lumadex::ShowItem, Lumadex::ShowItem::TypeCode, 1, L"ShowItem"));
// Registration ties the type code, the member list and heap creation together. The edit tests
// depend on it, because a session changes a copy of a cuelist and not the stored one.
XTTI_CLASS(lumadex_test_CopyableCuelist, CopyableCuelist, 60581, "lumadex_test::CopyableCuelist",
           CopyableCuelist::member_list, heap);
XTTI_CLASS(lumadex_test_CopyableScene, CopyableScene, 60582, "lumadex_test::CopyableScene", CopyableScene::member_list,
           heap);

namespace {

// Keeps the wheels' order, so a test can compare whole wheel sets. An index past the end throws
// from at() and fails the test instead of reading beyond the vector.
std::vector<unsigned int> TemplateIds(WheelsetTemplates const& wheelsets, std::size_t index)
{
    std::vector<unsigned int> ids;
    for (auto const& wheel : wheelsets.at(index))
        ids.push_back(wheel.m_funcId);
    return ids;
}

// The kind is a bit mask of letters, so Position | Colour makes one function with both. The result
// is a bare pointer that the caller must wrap in a reference or hand to an array. The id is not
// set here; it comes from the place where the function is added.
Function* MadeFunction(unsigned int kind, wchar_t const* family = L"", wchar_t const* sub = L"")
{
    auto* function = new Function(L"f", Kind::Value(kind), 0, 1);
    function->familyName = family;
    function->subName = sub;
    return function;
}

// A show server, opened without the schemas' initialisation.
class UserKindSchemaTest : public ::testing::Test {
protected:
    // Initialisation has to be switched off before Open, or the kinds would exist before a test
    // has added its functions and preferences. The checks are EXPECT because the ASSERT macros
    // return, which a constructor does not allow.
    UserKindSchemaTest()
    {
        m_show.Server().SetInitializeSchema(false);
        EXPECT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&m_show.Server())));
        EXPECT_TRUE(m_show.Open());
    }

    // Writes straight into the array, without an edit session. A failed ASSERT leaves this helper
    // but not the calling test, hence the array and id in the message.
    void Add(unsigned int array, unsigned int id, Comm::Object* object) const
    {
        Comm::object_reference at;
        at.id = id;
        ASSERT_TRUE(m_show.Array(array)->AddObject(at, Ref(object), throw_off)) << array << " " << id;
    }
    // The built-in account, and its preferences when given.
    void AddLegacyUser(Lumadex::Preferences* preferences) const
    {
        // The tests find linking to depend on this user: without it all seven kinds are linked,
        // with it the preferences or a fixed table decide.
        auto* user = new Lumadex::ShowUser;
        user->name = L"no_security";
        Add(Lumadex::ShowUserArray::ArrayId, 0, user);
        if (preferences)
            Add(Lumadex::Preferences::ArrayId, 0, preferences);
    }
    // Runs the user kind schema alone, against whatever the test has stored so far. It may be
    // called again to check a repeated run.
    bool Initialize() const { return UserKindArray::GetSchema()->Initialize(m_show.Server()); }
    // The conversion to UserKind gives an empty reference when the id holds an object of another
    // class, which the squatter test uses.
    Comm::ConstObjectRef<UserKind> KindAt(unsigned int id) const
    {
        return Comm::ConstObjectRef<UserKind>(m_show.Array(kindsArray)->GetObject(id, throw_off));
    }
    // The position in the result is the kind's id. Each kind is dereferenced unchecked, so call
    // this after an initialisation that stored all seven.
    std::vector<bool> Linked() const
    {
        std::vector<bool> linked;
        for (unsigned int id = 0; id < 7; ++id)
            linked.push_back(KindAt(id)->m_isLinked);
        return linked;
    }

    // Declared before the show, so it is built first and destroyed last and also records what
    // opening and closing the show log.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ShowServer m_show;
};

TEST_F(UserKindSchemaTest, ANewShowHasTheDirectoryAndTheSevenBuiltInKinds)
{
    // A function belongs to the kind of its lowest letter and no other: function 2, Position and
    // Colour, goes to Position, and function 3, Colour and Time, to Colour. Function 4 has no
    // letters and joins none.
    Add(Function::ArrayId, 1, MadeFunction(Kind::Intensity));
    Add(Function::ArrayId, 2, MadeFunction(Kind::Position | Kind::Colour));
    Add(Function::ArrayId, 3, MadeFunction(Kind::Colour | Kind::Time));
    Add(Function::ArrayId, 4, MadeFunction(0));
    Add(Function::ArrayId, 5, MadeFunction(Kind::Control));
    ASSERT_TRUE(Initialize());

    Comm::ConstObjectRef<Lumadex::PublicDirectory> const directory(
        m_show.Array(1)->GetObject(Lumadex::UserKindDirectory::ObjectId, throw_off));
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->GetTypeCode_private(), Lumadex::UserKindDirectory::TypeCode);
    EXPECT_EQ(directory->directory.GetPContentArray().get(), m_show.Array(kindsArray).get());
    // Numbers run one ahead of ids, so number 3 leads to the kind with id 2.
    EXPECT_EQ(directory->directory.Number2ShowItemId(decimal(3, 0)).GetObjectId(), 2u);

    wchar_t const* const names[] = {L"Intensity", L"Position", L"Colour", L"Beam", L"Effects", L"Time", L"Control"};
    FuncIdSet const functions[] = {{1}, {2}, {3}, {}, {}, {}, {5}};
    // Default wheel set counts, indexed by kind id. Control stays at 0 although function 5 belongs
    // to it, because that function has an empty family name and forms no wheel set.
    std::size_t const wheelsets[] = {10, 2, 26, 84, 0, 0, 0};
    ASSERT_EQ(m_show.Array(kindsArray)->GetSize(), 7u);
    for (unsigned int id = 0; id < 7; ++id) {
        SCOPED_TRACE(id);
        Comm::ConstObjectRef<UserKind> const kind = KindAt(id);
        ASSERT_TRUE(kind);
        EXPECT_EQ(kind->name, names[id]);
        EXPECT_EQ(kind->number.whole, id + 1);
        EXPECT_EQ(kind->number.fraction, 0);
        EXPECT_TRUE(kind->zoneset.test(0));
        EXPECT_EQ(kind->zoneset.count(), 1u);
        EXPECT_FALSE(kind->m_isAuto);
        EXPECT_EQ(kind->m_funcIds, functions[id]);
        EXPECT_EQ(kind->m_wheelsetPrefs.m_wheelsetTemplates.size(), wheelsets[id]);
    }
    // Without the built-in account every new kind is linked.
    EXPECT_EQ(Linked(), std::vector<bool>(7, true));
}

TEST_F(UserKindSchemaTest, AgainItChangesOnlyWhatTheFunctionsMoved)
{
    Add(Function::ArrayId, 1, MadeFunction(Kind::Intensity));
    Add(Function::ArrayId, 2, MadeFunction(Kind::Beam));
    ASSERT_TRUE(Initialize());
    // An untouched kind must remain the very same object, not an equal copy, so addresses are
    // compared. These pointers do not keep the kinds alive and are never dereferenced.
    std::vector<Comm::Object const*> before;
    for (unsigned int id = 0; id < 7; ++id)
        before.push_back(KindAt(id).get());
    ASSERT_TRUE(Initialize());
    for (unsigned int id = 0; id < 7; ++id)
        EXPECT_EQ(KindAt(id).get(), before[id]) << id;

    // The user renames Beam and removes Colour; function 2 loses its letters.
    Comm::ObjectRef<UserKind> beam(KindAt(3)->Clone());
    // Stored objects are read through const references, so a change is made on a clone that then
    // replaces the original under the same id.
    beam->SetName(L"Optics");
    beam->number = decimal(40, 0);
    ASSERT_TRUE(m_show.Array(kindsArray)->UpdateObject(3, Ref(beam.GetObject()), throw_off));
    ASSERT_TRUE(m_show.Array(kindsArray)->RemoveObject(2, throw_off));
    Comm::ObjectRef<Function> function(m_show.Array(Function::ArrayId)->GetObject(2, throw_off)->Clone());
    function->kind = Lumadex::Kind(0);
    ASSERT_TRUE(m_show.Array(Function::ArrayId)->UpdateObject(2, Ref(function.GetObject()), throw_off));
    // A kind held while the array changes stays as it was.
    Comm::ConstObjectRef<UserKind> const held = KindAt(3);

    // This run meets three changes at once: the edited Beam keeps its name and number but loses
    // function 2, the removed Colour comes back with its defaults, and Intensity, which nothing
    // touched, is still the first object. The held reference still lists function 2, which shows
    // that Beam was replaced and not altered in place.
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(KindAt(3)->name, L"Optics");
    EXPECT_EQ(KindAt(3)->number.whole, 40);
    EXPECT_TRUE(KindAt(3)->m_funcIds.empty());
    EXPECT_EQ(held->m_funcIds, (FuncIdSet{2}));
    ASSERT_TRUE(KindAt(2));
    EXPECT_EQ(KindAt(2)->name, L"Colour");
    EXPECT_EQ(KindAt(2)->m_wheelsetPrefs.m_wheelsetTemplates.size(), 26u);
    EXPECT_EQ(KindAt(0).get(), before[0]);
}

TEST_F(UserKindSchemaTest, TheBuiltInAccountWithoutPreferencesLinksByTheTable)
{
    AddLegacyUser(nullptr);
    ASSERT_TRUE(Initialize());
    // With the account but no preferences, ids 1, 2, 4 and 5 are linked and 0, 3 and 6 are not.
    EXPECT_EQ(Linked(), (std::vector<bool>{false, true, true, false, true, true, false}));
    EXPECT_EQ(KindAt(1)->m_wheelsetPrefs.m_wheelsetTemplates.size(), 2u);
}

TEST_F(UserKindSchemaTest, StoredWheelSetsAndGroupedTimeAndControlFunctions)
{
    auto* preferences = new Lumadex::Preferences;
    // Indexed by kind id: 1 is Position, 5 Time and 6 Control. Intensity at 0 gets no entry here,
    // so it should fall back to its ten default wheel sets.
    Lumadex::WheelKindTemplates& templates = preferences->wheelConfig.templates;
    templates[1].push_back({4, 5, 6, noId});
    templates[5].push_back({7, 8, noId, noId});
    templates[6].push_back({});
    // Makes sure the stored wheel set has no wheels, whatever a default one contains. It must
    // still be kept as a wheel set of its own, which pushes the grouped Control functions to index
    // 1.
    templates[6].back().clear();
    // Stored preferences take the place of the table: these two letters link ids 0 and 3 and leave
    // the other five unlinked.
    preferences->editPrefs.linkedFunctions = Lumadex::Kind(Kind::Intensity | Kind::Beam);
    AddLegacyUser(preferences);
    // Twelve functions, 100 to 111, are enough to show groups of five: two full wheel sets and a
    // last one with two.
    for (unsigned int id = 100; id < 112; ++id)
        Add(Function::ArrayId, id, MadeFunction(Kind::Time, L"", L"Time"));
    Add(Function::ArrayId, 120, MadeFunction(Kind::Control, L"Control"));
    // Differs from the others in the case of its sub name alone, and so must not turn up in any
    // Time wheel set.
    Add(Function::ArrayId, 121, MadeFunction(Kind::Time, L"", L"time"));
    ASSERT_TRUE(Initialize());

    EXPECT_EQ(Linked(), (std::vector<bool>{true, false, false, true, false, false, false}));
    // This reference, like the two below, reaches into a kind that the array keeps alive, not the
    // temporary from KindAt. The array must therefore stay unchanged while they are in use.
    WheelsetTemplates const& position = KindAt(1)->m_wheelsetPrefs.m_wheelsetTemplates;
    ASSERT_EQ(position.size(), 1u);
    EXPECT_EQ(TemplateIds(position, 0), (std::vector<unsigned int>{4, 5, 6, noId}));
    EXPECT_EQ(KindAt(0)->m_wheelsetPrefs.m_wheelsetTemplates.size(), 10u);
    EXPECT_TRUE(KindAt(4)->m_wheelsetPrefs.m_wheelsetTemplates.empty());

    WheelsetTemplates const& time = KindAt(5)->m_wheelsetPrefs.m_wheelsetTemplates;
    // One stored wheel set comes first, then the twelve grouped functions as 5 + 5 + 2, which
    // makes 1 + 3 = 4.
    ASSERT_EQ(time.size(), 4u);
    EXPECT_EQ(TemplateIds(time, 0), (std::vector<unsigned int>{7, 8, noId, noId}));
    EXPECT_EQ(TemplateIds(time, 1), (std::vector<unsigned int>{100, 101, 102, 103, 104}));
    EXPECT_EQ(TemplateIds(time, 2), (std::vector<unsigned int>{105, 106, 107, 108, 109}));
    EXPECT_EQ(TemplateIds(time, 3), (std::vector<unsigned int>{110, 111}));

    WheelsetTemplates const& control = KindAt(6)->m_wheelsetPrefs.m_wheelsetTemplates;
    ASSERT_EQ(control.size(), 2u);
    EXPECT_TRUE(TemplateIds(control, 0).empty());
    EXPECT_EQ(TemplateIds(control, 1), (std::vector<unsigned int>{120}));
}

TEST_F(UserKindSchemaTest, AShortWheelConfigurationGivesTheDefaults)
{
    auto* preferences = new Lumadex::Preferences;
    // Leaves entries 0 and 1, both empty. Position has an entry without wheel sets and takes its
    // two defaults; Time, at index 5, lies beyond the end.
    preferences->wheelConfig.templates.resize(2);
    AddLegacyUser(preferences);
    Add(Function::ArrayId, 100, MadeFunction(Kind::Time, L"", L"Time"));
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(KindAt(1)->m_wheelsetPrefs.m_wheelsetTemplates.size(), 2u);
    // Function 100 would be grouped if the configuration reached Time. Here it forms no wheel set,
    // yet it still counts among the kind's functions.
    EXPECT_TRUE(KindAt(5)->m_wheelsetPrefs.m_wheelsetTemplates.empty());
    EXPECT_EQ(KindAt(5)->m_funcIds, (FuncIdSet{100}));
}

// A built-in kind's id held by an object of another class cannot take the
// kind: the initialisation says so, and the other kinds are stored.
TEST_F(UserKindSchemaTest, AKindThatCannotBeStoredFailsTheInitialisation)
{
    auto* squatter = new Lumadex::ShowUser;
    squatter->name = L"not a kind";
    Add(kindsArray, 3, squatter);
    EXPECT_FALSE(Initialize());
    EXPECT_GE(m_log->Count(Os::Log::Error, "Built-in user kinds not stored"), 1u);
    // Six kinds and the squatter, which keeps its place. Kind 4 being there shows that the failure
    // at id 3 does not stop the ones after it.
    EXPECT_EQ(m_show.Array(kindsArray)->GetSize(), 7u);
    EXPECT_FALSE(KindAt(3));
    EXPECT_TRUE(KindAt(4));
}

TEST_F(UserKindSchemaTest, NamesFindEveryKindOfExactlyThatName)
{
    ASSERT_TRUE(Initialize());
    auto* mine = new UserKind(Lumadex::DirectoryItemInit{.name = L"Colour", .whole = 9});
    Add(kindsArray, 8, mine);
    Add(kindsArray, 9, new UserKind(Lumadex::DirectoryItemInit{.name = L"colour", .whole = 10}));
    auto const* users = dynamic_cast<UserKindArray const*>(m_show.Array(kindsArray).get());
    ASSERT_TRUE(users);
    Comm::ObjectMap const found = users->GetUserKinds(L"Colour");
    ASSERT_EQ(found.size(), 2u);
    // The map is ordered by id, so the built-in Colour at 2 precedes the added one at 8. The
    // lower-case name at 9 is not a match.
    EXPECT_EQ(found.begin()->first, 2u);
    EXPECT_EQ(std::next(found.begin())->first, 8u);
    EXPECT_TRUE(users->GetUserKinds(L"Nothing").empty());
}

// Opened as the active server with the schemas' initialisation, in the
// show's order of registration.
TEST(UserKindNewShowTest, AShowOpenedForTheFirstTimeHasItsKinds)
{
    // Initialisation is left on here, so Open itself must create the directory and the kinds.
    testsupport::ShowServer show;
    ASSERT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&show.Server())));
    ASSERT_TRUE(show.Open());
    EXPECT_EQ(show.Array(kindsArray)->GetSize(), 7u);
    EXPECT_TRUE(Comm::ConstObjectRef<Lumadex::UserKindDirectory>(
        show.Array(1)->GetObject(Lumadex::UserKindDirectory::ObjectId, throw_off)));
    EXPECT_EQ(dynamic_cast<UserKindArray*>(show.Array(kindsArray).get())->GetUserKinds(L"Time").size(), 1u);
}

// Each array it reads must be there; without users or preferences the
// defaults hold.
TEST(UserKindSchemaArraysTest, MissingArraysFailOrGiveTheDefaults)
{
    // One recorder serves all the cases. The expected texts differ from case to case, so a message
    // left by an earlier case cannot satisfy a later one.
    testsupport::ScopedLogRecorder log;
    struct Case {
        char const* what;
        std::vector<Comm::SchemaRef> schemas;
        bool result;
        // Null when the initialisation is expected to succeed; the loop then checks the kinds
        // instead of the log.
        char const* error;
    } const cases[] = {
        {"no kinds", {Lumadex::Directory::GetSchema(), Function::GetSchema()}, false, "User kind array not found"},
        {"no directories", {Function::GetSchema(), UserKindArray::GetSchema()}, false, "Directory array not found"},
        {"no functions",
         {Lumadex::Directory::GetSchema(), UserKindArray::GetSchema()},
         false,
         "Function array not found"},
        {"no users or preferences",
         {Lumadex::Directory::GetSchema(), Function::GetSchema(), UserKindArray::GetSchema()},
         true,
         nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ShowServer show;
        // The zones, which the kinds' zone sets name.
        show.Server().RegisterSchema(Lumadex::Zone::GetSchema());
        for (Comm::SchemaRef const& schema : c.schemas)
            show.Server().RegisterSchema(schema);
        // Keeps Open from running the initialisation, so that its result can be checked for each
        // set of arrays.
        show.Server().SetInitializeSchema(false);
        ASSERT_TRUE(show.Open());
        EXPECT_EQ(UserKindArray::GetSchema()->Initialize(show.Server()), c.result);
        if (c.error) {
            EXPECT_GE(log->Count(Os::Log::Error, c.error), 1u);
        } else {
            ASSERT_EQ(show.Array(kindsArray)->GetSize(), 7u);
            // Control tells the two defaults apart: it is linked when there is no built-in
            // account, but unlinked by the table used when the account exists without preferences.
            EXPECT_TRUE(Comm::ConstObjectRef<UserKind>(show.Array(kindsArray)->GetObject(6, throw_off))->m_isLinked);
        }
    }
}

// A show in memory with built-in kinds, cuelists and scenes.
class UserKindEditTest : public ::testing::Test {
protected:
    UserKindEditTest()
    {
        // No kind 7: the one of a function without kind letters.
        for (unsigned int id : {1u, 2u})
            m_show.Store(kindsArray, id, new UserKind);
        m_show.Store(kindsArray, 9, new UserKind);
        // Cuelist 1 and scene 4 list kind 9 and cuelist 2 does not, so removing kind 9 should
        // change the first two and leave cuelist 2 alone.
        m_show.Store(Lumadex::CUELIST_ID_SPACE, 1, Masking<CopyableCuelist>({3, 9}));
        m_show.Store(Lumadex::CUELIST_ID_SPACE, 2, Masking<CopyableCuelist>({3}));
        m_show.Store(Lumadex::Scene::ArrayId, 4, Masking<CopyableScene>({9}));
        m_show.Open();
    }

    // Works for cuelists and scenes alike, since both keep their masked kinds under the same
    // options. The new object goes to Store.
    template <class T>
    static T* Masking(Lumadex::UserKindIdSet const& kinds)
    {
        auto* holder = new T;
        holder->options.maskingOptions.m_kindIds = kinds;
        return holder;
    }
    // Reads through the session, so it sees changes that are not yet committed. The kind must
    // exist, as the result is dereferenced at once.
    FuncIdSet Functions(Comm::EditSession& session, unsigned int kind) const
    {
        return Comm::ConstObjectRef<UserKind>(session.GetObject(kindsArray, kind, throw_off))->m_funcIds;
    }

    testsupport::CurrentShow m_show{{Function::ArrayId, Lumadex::CUELIST_ID_SPACE, Lumadex::Scene::ArrayId},
                                    {UserKindArray::GetSchema()}};
};

TEST_F(UserKindEditTest, FunctionsJoinAndLeaveTheBuiltInKindOfTheirLowestLetter)
{
    // The session must be open before the edits: multi_add is not passed one, yet its effects on
    // the kinds show up here.
    Comm::EditControl session(m_show.Database());
    Comm::ArrayRef const functions = m_show.Array(Function::ArrayId);
    // The list needs pairs of one type, hence the explicit unsigned for Colour. By lowest letter,
    // 20 and 21 go to Colour, 22 to Position and 23 nowhere.
    for (auto [id, kind] : {std::pair{20u, unsigned{Kind::Colour}}, std::pair{21u, Kind::Colour | Kind::Time},
                            std::pair{22u, Kind::Position | Kind::Colour}, std::pair{23u, 0u}}) {
        Comm::object_reference at;
        at.id = id;
        ASSERT_TRUE(functions->multi_add(at, Ref(MadeFunction(kind)), throw_off));
    }
    EXPECT_EQ(Functions(session, 2), (FuncIdSet{20, 21}));
    EXPECT_EQ(Functions(session, 1), (FuncIdSet{22}));
    // Function 23 has no letters, and adding it must not bring a kind 7 into the session.
    EXPECT_EQ(session.GetObjectMap(kindsArray)->count(7), 0u);
    // Nothing is committed until the session is.
    EXPECT_TRUE(Comm::ConstObjectRef<UserKind>(m_show.Array(kindsArray)->GetObject(2, throw_off))->m_funcIds.empty());
    ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(Comm::ConstObjectRef<UserKind>(m_show.Array(kindsArray)->GetObject(2, throw_off))->m_funcIds,
              (FuncIdSet{20, 21}));

    // A second session starts from the committed set {20, 21}, so taking out function 21 leaves
    // {20}.
    Comm::EditControl removal(m_show.Database());
    ASSERT_TRUE(functions->multi_remove(21, throw_off));
    EXPECT_EQ(Functions(removal, 2), (FuncIdSet{20}));
}

// A database without user kinds, such as the fixture library, takes
// functions quietly.
TEST(UserKindLibraryTest, AFunctionOfADatabaseWithoutKindsChangesNothing)
{
    testsupport::CurrentShow library{Function::ArrayId};
    library.Open();
    // Created after the show is open, so the log check below covers the edit alone.
    testsupport::ScopedLogRecorder log;
    Comm::EditControl session(library.Database());
    Comm::object_reference at;
    ASSERT_TRUE(library.Array(Function::ArrayId)->multi_add(at, Ref(MadeFunction(Kind::Colour)), throw_off));
    // Null, not an empty map: the session has nothing at all for the kinds' array.
    EXPECT_EQ(session.GetObjectMap(kindsArray), nullptr);
    EXPECT_EQ(log->Texts(), std::vector<std::string>{});
}

TEST_F(UserKindEditTest, RemovingAKindUnmasksTheCuelistsAndScenesThatListIt)
{
    Comm::EditControl session(m_show.Database());
    ASSERT_TRUE(m_show.Array(kindsArray)->multi_remove(9, throw_off));
    Comm::ObjectMap const* cuelists = session.GetObjectMap(Lumadex::CUELIST_ID_SPACE);
    ASSERT_TRUE(cuelists);
    // The session's map holds the changed cuelists, here number 1 alone. An entry for cuelist 2
    // would mean that it was copied without need.
    EXPECT_EQ(cuelists->size(), 1u);
    Comm::ConstObjectRef<Lumadex::Cuelist> const changed(cuelists->at(1));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->options.maskingOptions.GetKindIds(), (Lumadex::UserKindIdSet{3}));
    Comm::ConstObjectRef<Lumadex::Scene> const scene(session.GetObject(Lumadex::Scene::ArrayId, 4, throw_off));
    EXPECT_TRUE(scene->options.maskingOptions.GetKindIds().empty());
    // The stored cuelist keeps the id until the commit.
    EXPECT_EQ(Comm::ConstObjectRef<Lumadex::Cuelist>(m_show.Array(Lumadex::CUELIST_ID_SPACE)->GetObject(1, throw_off))
                  ->options.maskingOptions.GetKindIds(),
              (Lumadex::UserKindIdSet{3, 9}));
}

TEST(UserKindArrayGetTest, TheCurrentShowsArrayOfItsOwnClass)
{
    // No show is current at this point, and Get throws instead of returning an empty reference.
    EXPECT_ANY_THROW(UserKindArray::Get());
    {
        // Here the array exists under the right id but was made without the user kind schema, so
        // it is not a UserKindArray and Get returns an empty reference. The block ends this show
        // before the next one becomes current.
        testsupport::CurrentShow plain{kindsArray};
        plain.Open();
        EXPECT_FALSE(UserKindArray::Get());
    }
    testsupport::CurrentShow show{{}, {UserKindArray::GetSchema()}};
    show.Open();
    EXPECT_EQ(UserKindArray::Get().get(), show.Array(kindsArray).get());
}

} // namespace
