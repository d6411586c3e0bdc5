/*
 * Runs the schema repairs for Preferences and PreferencesBody against a test show server and
 * checks what they leave in the show's arrays. The fixture opens the server with automatic
 * initialisation turned off; each test then adds users and default objects, calls a repair by hand
 * and reads the objects back by user id. Object 0 in each array serves as the default that users
 * are given copies of. Pointers and version numbers tell whether an object was copied, replaced or
 * left as it was.
 */
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "system/messaging/message_types.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::TestWindowFactory;

// Wraps a raw pointer in the reference type that AddObject takes, so tests can pass a freshly
// created object directly.
Comm::ObjectRef<Comm::Object> Ref(Comm::Object* object)
{
    return Comm::ObjectRef<Comm::Object>(object);
}

// A show server opened without the schemas' initialisation, whose repairs
// the tests run themselves.
class PreferencesSchemaTest : public ::testing::Test {
protected:
    // An application object is made just for a program other than Desktop, and then only if none
    // exists yet. If one does, m_application stays empty and the test that needs it has to skip.
    explicit PreferencesSchemaTest(SystemObjectID program = Desktop)
        : m_application(program != Desktop && !GutApplication::Is()
                            ? std::make_optional<testsupport::TestApplication>(L"program", 0, nullptr, program)
                            : std::nullopt)
    {
        // Initialisation has to be off before Open, or the repairs could run before a test has put
        // its objects in place. The schema is registered before Open as well.
        m_show.Server().SetInitializeSchema(false);
        EXPECT_TRUE(RegisterShowSchema(qor::counted_ref<Comm::Database>(&m_show.Server())));
        EXPECT_TRUE(m_show.Open());
    }

    void Add(unsigned int array, unsigned int id, Comm::Object* object) const
    {
        Comm::object_reference at;
        at.id = id;
        // A failed assertion leaves this helper but not the calling test, which goes on without
        // the object; the message names the array and id.
        ASSERT_TRUE(m_show.Array(array)->AddObject(at, Ref(object), throw_off)) << array << " " << id;
    }
    void AddUsers(std::initializer_list<unsigned int> ids) const
    {
        for (unsigned int id : ids) {
            auto* user = new ShowUser;
            user->name = L"user" + std::to_wstring(id);
            Add(ShowUserArray::ArrayId, id, user);
        }
    }
    bool RepairPreferences() const { return Preferences::GetSchema()->Initialize(m_show.Server()); }
    bool RepairBodies() const { return PreferencesBody::GetSchema()->Initialize(m_show.Server()); }

    // An id without an object gives an empty reference, which the tests use to check that nothing
    // was added.
    Comm::ConstObjectRef<Preferences> PreferencesOf(unsigned int id) const
    {
        return Comm::ConstObjectRef<Preferences>(m_show.Array(Preferences::ArrayId)->GetObject(id, throw_off));
    }
    Comm::ConstObjectRef<PreferencesBody> BodyOf(unsigned int id) const
    {
        return Comm::ConstObjectRef<PreferencesBody>(m_show.Array(PreferencesBody::ArrayId)->GetObject(id, throw_off));
    }
    // The whole text of a log entry must match; a part of it is not enough.
    bool Logged(std::string const& text) const
    {
        std::vector<std::string> const texts = (*m_log).Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // Members are built in this order and destroyed in reverse, so the application and the log
    // recorder exist before the server starts and outlast it.
    std::optional<testsupport::TestApplication> const m_application;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ShowServer m_show;
};

class LibraryGeneratorSchemaTest : public PreferencesSchemaTest {
protected:
    LibraryGeneratorSchemaTest() : PreferencesSchemaTest(LibraryGenerator) {}
};

// Sets values in three separate parts of the preferences, so that a copy can be told from a newly
// made object. The caller gets a raw pointer to pass on to Add.
Preferences* Distinct()
{
    auto* preferences = new Preferences;
    preferences->editPrefs.iWheelDelta = 42;
    preferences->wheelConfig.templates[3].push_back({34, 36, 97, 100});
    preferences->consolePrefs.SetGamma(7);
    return preferences;
}

// Compares through the registry's description of the class, so two separate objects with the same
// registered content count as equal.
bool SameStored(Preferences const& a, Preferences const& b)
{
    xtti::type_reg const& reg = xtti::TypeReg(Preferences::TypeCode);
    return xtti::class_compare(&a, &b, reg) == 0;
}

TEST_F(PreferencesSchemaTest, UsersWithoutPreferencesGetCopiesOfObjectZero)
{
    AddUsers({2, 5});
    Add(Preferences::ArrayId, 0, Distinct());
    Comm::ConstObjectRef<Preferences> const before = PreferencesOf(0);
    ASSERT_TRUE(RepairPreferences());
    // The default must be the same object as before, read but not replaced. Each user's object
    // must match it in content and yet have another address.
    EXPECT_EQ(PreferencesOf(0).get(), before.get());
    for (unsigned int id : {2u, 5u}) {
        Comm::ConstObjectRef<Preferences> const made = PreferencesOf(id);
        ASSERT_TRUE(made) << id;
        EXPECT_TRUE(SameStored(*made, *before)) << id;
        EXPECT_NE(made.get(), before.get());
    }
    // Id 1 lies between the default and the first user but has no user, so the repair must follow
    // the users and not a range of ids.
    EXPECT_FALSE(PreferencesOf(1));
    // Again, nothing changes.
    Comm::ConstObjectRef<Preferences> const kept = PreferencesOf(2);
    // kept holds a reference during the second run, so an equal address afterwards means that the
    // object was not replaced.
    ASSERT_TRUE(RepairPreferences());
    EXPECT_EQ(PreferencesOf(2).get(), kept.get());
}

TEST_F(PreferencesSchemaTest, TheLibraryPreferencesStandInAndWithoutThemNothingIsAdded)
{
    AddUsers({3});
    // With neither object 0 nor the library's default, the repair returns false, logs the reason
    // and leaves user 3 without preferences.
    EXPECT_FALSE(RepairPreferences());
    EXPECT_TRUE(Logged("Default preferences object not found"));
    EXPECT_FALSE(PreferencesOf(3));

    Add(Library::ArrayId, Library::DefaultPreferencesId, Distinct());
    ASSERT_TRUE(RepairPreferences());
    ASSERT_TRUE(PreferencesOf(3));
    EXPECT_EQ(PreferencesOf(3)->editPrefs.iWheelDelta, 42u);
    // The library's preferences are copied to the user only; no object 0 is made from them.
    EXPECT_FALSE(PreferencesOf(0));
}

TEST_F(LibraryGeneratorSchemaTest, TheLibraryGeneratorGivesNoUserPreferencesButItsBodies)
{
    if (!m_application)
        GTEST_SKIP() << "another application object is in place";
    AddUsers({1});
    // Object 0 is present, so the missing preferences for user 1 come from the program being the
    // library generator and not from the lack of a default.
    Add(Preferences::ArrayId, 0, new Preferences);
    EXPECT_TRUE(RepairPreferences());
    EXPECT_FALSE(PreferencesOf(1));
    EXPECT_TRUE(RepairBodies());
    EXPECT_TRUE(BodyOf(1));
    EXPECT_TRUE(BodyOf(0));
}

TEST_F(PreferencesSchemaTest, ShortLayoutsGrowToTheirCapacitiesAndFullOnesAreLeftAlone)
{
    AddUsers({1, 2});
    auto* shortBody = new PreferencesBody;
    // Forty filled slots give a layout below its capacity, each with its own index as setting, so
    // a moved or lost factory would be noticed while the layout grows.
    shortBody->staticWindowData.resize(40);
    for (int slot = 0; slot < 40; ++slot)
        shortBody->staticWindowData[slot].reset(new TestWindowFactory(slot));
    Add(PreferencesBody::ArrayId, 1, shortBody);
    Add(PreferencesBody::ArrayId, 2, new PreferencesBody);
    Add(PreferencesBody::ArrayId, 0, new PreferencesBody);
    Comm::ConstObjectRef<PreferencesBody> const full = BodyOf(2);
    // Taken before the repair; a rewrite of body 2 would change it even if the content stayed
    // equal.
    unsigned int const fullVersion = full->GetVersion();

    ASSERT_TRUE(RepairBodies());
    Comm::ConstObjectRef<PreferencesBody> const grown = BodyOf(1);
    ASSERT_TRUE(grown);
    ASSERT_EQ(grown->staticWindowData.size(), N_WINDOWS);
    for (unsigned int slot = 0; slot < 40; ++slot) {
        ASSERT_TRUE(grown->staticWindowData[slot]) << slot;
        EXPECT_EQ(static_cast<TestWindowFactory const*>(grown->staticWindowData[slot].get())->setting,
                  static_cast<int>(slot));
    }
    // The added slots must be empty and not filled from the default or from other slots.
    for (unsigned int slot = 40; slot < N_WINDOWS; ++slot)
        EXPECT_FALSE(grown->staticWindowData[slot]) << slot;
    EXPECT_EQ(grown->staticToolbarData.size(), NUM_TOOLBARIDS);
    EXPECT_EQ(grown->staticPlaybackBarData.size(), MAX_NUM_SURFACES);
    // The store may let a written object go and read it again as a new copy,
    // so a body left alone keeps its version, not its address.
    EXPECT_EQ(BodyOf(2)->GetVersion(), fullVersion);
}

// Without body 0 every user gets the empty default, then body 0 is made.
TEST_F(PreferencesSchemaTest, BodyZeroIsMadeAfterTheUsersGetTheEmptyDefault)
{
    AddUsers({4});
    ASSERT_TRUE(RepairBodies());
    // Body 0 and the user's body must both have full layouts, although no default existed when the
    // repair began.
    for (unsigned int id : {0u, 4u}) {
        Comm::ConstObjectRef<PreferencesBody> const body = BodyOf(id);
        ASSERT_TRUE(body) << id;
        EXPECT_EQ(body->staticWindowData.size(), N_WINDOWS);
        EXPECT_EQ(body->staticToolbarData.size(), NUM_TOOLBARIDS);
        EXPECT_EQ(body->staticPlaybackBarData.size(), MAX_NUM_SURFACES);
        EXPECT_TRUE(std::none_of(body->staticToolbarData.begin(), body->staticToolbarData.end(),
                                 [](WindowFactorySlot const& slot) { return bool(slot); }));
    }
}

// Each new body holds factories of its own, body 0 keeps its own, and a
// short body 0 still gives every user full layouts.
TEST_F(PreferencesSchemaTest, EachUserGetsItsOwnClonesOfTheDefaultFactories)
{
    AddUsers({1, 2});
    auto* defaults = new PreferencesBody;
    // Ten slots are below the toolbar capacity but still include RecordToolbar at index 8, so the
    // factory is set after the resize and has to survive the growth.
    defaults->staticToolbarData.resize(10);
    defaults->staticToolbarData[RecordToolbar].reset(new TestWindowFactory(8));
    defaults->staticWindowData[50].reset(new TestWindowFactory(50));
    Add(PreferencesBody::ArrayId, 0, defaults);

    ASSERT_TRUE(RepairBodies());
    ASSERT_EQ(BodyOf(0)->staticToolbarData.size(), NUM_TOOLBARIDS);
    WindowFactory const* const own = BodyOf(0)->staticToolbarData[RecordToolbar].get();
    ASSERT_NE(own, nullptr);
    // Starts with the default's own factory and collects each user's clone, so every new pointer
    // is checked against the default and the users before it.
    std::vector<WindowFactory const*> seen{own};
    for (unsigned int id : {1u, 2u}) {
        Comm::ConstObjectRef<PreferencesBody> const body = BodyOf(id);
        ASSERT_TRUE(body) << id;
        ASSERT_EQ(body->staticToolbarData.size(), NUM_TOOLBARIDS);
        WindowFactory const* const clone = body->staticToolbarData[RecordToolbar].get();
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(static_cast<TestWindowFactory const*>(clone)->setting, 8);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), clone), seen.end());
        seen.push_back(clone);
        EXPECT_TRUE(body->staticWindowData[50]);
    }
}

} // namespace
