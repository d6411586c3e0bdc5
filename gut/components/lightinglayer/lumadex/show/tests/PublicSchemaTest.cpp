// The public objects of a served show: made when missing as the server
// starts its schemas, left alone when there, and the shared preferences
// taking the old default user's settings once they were made.

#include "lightinglayer/lumadex/show/lumadex_public_schema.h"

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/network/lumadex_chat_history.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/show/lumadex_asset_hierarchy.h"
#include "system/comm/database/comm_array.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Lumadex::LumadexSchema;

// The number of the array that holds users' preferences, with the old default user as object 0.
// The class of the same name is written Lumadex::Preferences throughout, to keep the two apart.
constexpr unsigned int Preferences = 35;

// Each char becomes one wide character without any decoding, so the text is expected to be ASCII.
std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// A server that is its own active server, holding the public objects'
// array and a preferences array, whose schemas the test starts by hand.
// Nothing is persisted: the arrays are what the test looks at.
class PublicSchemaTest : public ::testing::Test {
protected:
    // Name, path, both switches and both schemas are set before Open, so that the opened server
    // already has arrays 0 and 35.
    PublicSchemaTest()
    {
        testsupport::EnsureQtCore();
        m_server->SetName(L"show");
        m_server->SetPath(Wide(m_dir.Path()).c_str());
        // Open leaves the public objects unmade, so a test can call Initialize and postInit when
        // it likes and more than once on the same server.
        m_server->SetInitializeSchema(false);
        m_server->SetPersistOnCommit(false);
        m_server->RegisterSchema(Lumadex::GetSchema());
        Comm::SchemaRef const preferences(new Comm::Schema(Preferences, L"preferences"));
        m_server->RegisterSchema(preferences);
        // An EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(m_server->Open(Task::NullProgress));
    }
    // The database copies what it commits through the registry.
    static bool WhitePointRegistered() { return xtti::find_type(Lumadex::WhitePointChoice::TypeCode) != nullptr; }
    ~PublicSchemaTest() override { m_server->Close(Task::NullProgress); }

    // Initialize and SharedPreferencesCreated are reached through separate calls of this, so the
    // tests count on GetSchema giving back the same object each time. The cast is unchecked.
    LumadexSchema const& Schema() const { return static_cast<LumadexSchema const&>(*Lumadex::GetSchema()); }
    Comm::ArrayRef Public() const { return m_server->GetArray(0); }
    // Stores an object under exactly the given id. A failed ASSERT leaves only this helper, not
    // the test that called it.
    void Add(unsigned int array, unsigned int id, Comm::Object* object) const
    {
        Comm::object_reference ref;
        ref.id = id;
        ASSERT_TRUE(m_server->GetArray(array)->AddObject(ref, Comm::ObjectRef<Comm::Object>(object), throw_on));
        ASSERT_EQ(ref.id, id);
    }
    // The type code and version of each public object.
    std::map<unsigned int, std::pair<xtti::type_code, std::uint32_t>> Objects() const
    {
        std::map<unsigned int, std::pair<xtti::type_code, std::uint32_t>> objects;
        Comm::ObjectMap cache;
        // Entries without an object are skipped, so the size of the result counts real objects.
        // Comparing two such maps shows whether any object was added, removed, replaced by another
        // type or given a new version.
        Public()->GetCache(cache);
        for (auto const& [id, ref] : cache)
            if (ref)
                objects[id] = {ref->GetTypeCode_private(), ref->GetVersion()};
        return objects;
    }
    // An old default user whose playback defaults differ from the options'.
    static Lumadex::Preferences* OldDefaultUser()
    {
        auto* user = new Lumadex::Preferences;
        // 5000 differs from the 2000 that fresh shared preferences hold, so a pull can be seen in
        // the value.
        user->playbackDefault.cuelistOptions.releaseTime = 5000;
        // The largest 32-bit value, which has to come through the pull unchanged.
        user->playbackDefault.sceneOptions.assertTime = 0xFFFFFFFF;
        return user;
    }
    // Fetches object 3 anew on each call, so a caller sees the state after the latest commit.
    // Callers dereference the result at once, so the object must exist.
    Comm::ConstObjectRef<Lumadex::SharedPreferences> Shared() const
    {
        return Comm::ConstObjectRef<Lumadex::SharedPreferences>(Public()->GetObject(3, throw_off));
    }
    // Counts over the whole life of the recorder, not since the last call: a test that expects 1
    // also says that no earlier postInit pulled.
    std::size_t Pulled() const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.text == "shared preferences pulled from old default user";
        return n;
    }

    // The order of the members matters. They are destroyed from the last to the first, so the
    // server goes while its directory, the log recorder and the application are still there.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"server"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"PublicSchemaTest"};
    qor::counted_ref<Comm::Server> m_server{new Comm::Server(0)};
};

// Runs postInit three times on one server: with no object 0 in the preferences array, with one of
// a wrong type, and with an old default user. Only the third may change object 3.
TEST_F(PublicSchemaTest, AnEmptyShowGetsTheSixObjectsAndThenTheDefaultUsersSettings)
{
    if (!WhitePointRegistered())
        GTEST_SKIP() << "the white-point choice is not registered yet";
    ASSERT_TRUE(Schema().Initialize(*m_server));
    EXPECT_TRUE(Schema().SharedPreferencesCreated());
    std::map<unsigned int, std::pair<xtti::type_code, std::uint32_t>> const made = Objects();
    // Fatal, because the at() calls below throw for an id that is missing.
    ASSERT_EQ(made.size(), 6u);
    EXPECT_EQ(made.at(0).first, Lumadex::DmxMap::TypeCode);
    EXPECT_EQ(made.at(1).first, Lumadex::WhitePointChoice::TypeCode);
    EXPECT_EQ(made.at(2).first, Lumadex::ClockTriggerRecord::TypeCode);
    EXPECT_EQ(made.at(3).first, Lumadex::SharedPreferences::TypeCode);
    EXPECT_EQ(made.at(4).first, Lumadex::ChatHistory::TypeCode);
    EXPECT_EQ(made.at(5).first, Lumadex::AssetHierarchy::TypeCode);
    auto const* choice = dynamic_cast<Lumadex::WhitePointChoice const*>(Public()->GetObject(1, throw_off).get());
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->choice, Lumadex::Arc);

    // No old default user: nothing to take.
    EXPECT_TRUE(Schema().postInit(*m_server));
    EXPECT_EQ(Pulled(), 0u);
    // An unchanged version shows that the shared preferences were not even rewritten with equal
    // values.
    EXPECT_EQ(Objects().at(3).second, made.at(3).second);
    // Object 0 that is no preferences has nothing to give either.
    Add(Preferences, 0, new Lumadex::ChatHistory);
    EXPECT_TRUE(Schema().postInit(*m_server));
    EXPECT_EQ(Pulled(), 0u);
    // Id 0 has to be free again, as Add insists on getting the id it asks for.
    ASSERT_TRUE(m_server->GetArray(Preferences)->RemoveObject(0, throw_on));
    Add(Preferences, 0, OldDefaultUser());
    // Still the default just before the pull, so the 5000 below can only come from postInit.
    EXPECT_EQ(Shared()->cuelistOptions.releaseTime, 2000u);
    EXPECT_TRUE(Schema().postInit(*m_server));
    EXPECT_EQ(Pulled(), 1u);
    // One step of the version for both settings: they are taken in a single change.
    EXPECT_EQ(Objects().at(3).second, made.at(3).second + 1);
    EXPECT_EQ(Shared()->cuelistOptions.releaseTime, 5000u);
    EXPECT_EQ(Shared()->sceneOptions.assertTime, 0xFFFFFFFFu);
}

TEST_F(PublicSchemaTest, AShowWithEveryObjectIsLeftAloneAndOneWithoutSharedPreferencesGetsThemOnly)
{
    if (!WhitePointRegistered())
        GTEST_SKIP() << "the white-point choice is not registered yet";
    ASSERT_TRUE(Schema().Initialize(*m_server));
    Add(Preferences, 0, OldDefaultUser());
    // Taken after the first Initialize but before any postInit, while the old default user is
    // already waiting. A pull by mistake would raise the version of object 3 and break the
    // comparison below.
    std::map<unsigned int, std::pair<xtti::type_code, std::uint32_t>> const before = Objects();

    // A second start finds them all: the flag of the first says nothing of it.
    ASSERT_TRUE(Schema().Initialize(*m_server));
    EXPECT_FALSE(Schema().SharedPreferencesCreated());
    EXPECT_TRUE(Schema().postInit(*m_server));
    EXPECT_EQ(Objects(), before);
    EXPECT_EQ(Pulled(), 0u);

    // Only object 3 goes, so the next Initialize has one gap to fill and must set the flag again.
    ASSERT_TRUE(Public()->RemoveObject(3, throw_on));
    ASSERT_TRUE(Schema().Initialize(*m_server));
    EXPECT_TRUE(Schema().SharedPreferencesCreated());
    std::map<unsigned int, std::pair<xtti::type_code, std::uint32_t>> const after = Objects();
    ASSERT_EQ(after.size(), 6u);
    // Id 3 is left out: it is a new object, whose version need not match the old one.
    for (unsigned int id : {0u, 1u, 2u, 4u, 5u})
        EXPECT_EQ(after.at(id), before.at(id)) << id;
    EXPECT_EQ(Shared()->cuelistOptions.releaseTime, 2000u);
    EXPECT_TRUE(Schema().postInit(*m_server));
    EXPECT_EQ(Pulled(), 1u);
    EXPECT_EQ(Shared()->cuelistOptions.releaseTime, 5000u);
    EXPECT_EQ(Shared()->sceneOptions.assertTime, 0xFFFFFFFFu);
}

TEST_F(PublicSchemaTest, AServerWithoutThePublicArrayFailsItsStart)
{
    // No schema is registered and the server is never opened, so it has no array 0 for Initialize
    // to find.
    qor::counted_ref<Comm::Server> const bare(new Comm::Server(0));
    bare->SetName(L"bare");
    bare->SetPath(Wide(m_dir.Path()).c_str());
    EXPECT_FALSE(Schema().Initialize(*bare));
    std::size_t critical = 0;
    // The fixture's recorder hears both servers, so a count of 1 also means that the fixture's own
    // server did not log this message.
    for (testsupport::LogRecord const& record : m_log->Records())
        critical += record.severity == Os::Log::Critical && record.text == "Public array not found";
    EXPECT_EQ(critical, 1u);
}

} // namespace
