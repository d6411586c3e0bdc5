// The fixtures' start-up as a served show opens: the DMX map and the output
// boxes' fixture lists rebuilt from the patch records, which show files do
// not hold, and the shared parameters' un-mutex sets completed.

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/show/lumadex_public_schema.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/PatchBodies.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Lumadex::DmxMap;
using Lumadex::DmxMapFixture;
using Lumadex::DmxMapUniverse;
using Lumadex::DMXRecord;
using Lumadex::Fixture;
using Lumadex::OutputBox;
using Lumadex::Parameter;
using Lumadex::TypeBody;
using Ref = Comm::ObjectRef<Comm::Object>;

// The array whose object 0 is the DMX map.
constexpr unsigned int Public = 0;
// The array in which the output boxes are stored.
constexpr unsigned int Nodes = 29;
// Type 1 takes ten channels; type 2 shares the three parameters below.
constexpr unsigned int TenChannels = 1;
// Its body lists the parameters 20, 21 and 22, so a position in a mutex set below refers to them
// in this order.
constexpr unsigned int Exclusive = 2;

std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// Universes as (box, universe) with the (fixture, start, footprint) of
// their entries.
using Entries = std::vector<std::tuple<unsigned int, unsigned int, unsigned int>>;
using MapShape = std::vector<std::tuple<unsigned int, unsigned int, Entries>>;

// Flattens the map into plain tuples that compare and print easily. The order of universes and
// entries is kept, so a comparison checks the order as well.
MapShape Shape(DmxMap const& map)
{
    MapShape shape;
    for (DmxMapUniverse const& universe : map.GetUniverses()) {
        Entries entries;
        for (DmxMapFixture const& entry : universe.fixtures)
            entries.emplace_back(entry.fixId.id, entry.startChan.value_, entry.footprint);
        // A universe without entries is listed too, since the map must show what is free on a box.
        shape.emplace_back(universe.obId.id, universe.universeId, entries);
    }
    return shape;
}

// Makes a parameter that excludes the given positions. A position counts along the fixture's list
// of shared parameters and is not a parameter id; the size is the length of the set, three for the
// three shared parameters.
Parameter* Excluding(std::initializer_list<unsigned int> positions, unsigned int size = 3)
{
    auto* parameter = new Parameter;
    parameter->mutexParams = testsupport::Zones(size, positions);
    return parameter;
}

// A server that is its own active server, with the arrays the step reads,
// whose fixture schema the test starts by hand.
class FixtureStartupTest : public ::testing::Test {
protected:
    FixtureStartupTest()
    {
        testsupport::EnsureQtCore();
        m_server->SetName(L"show");
        m_server->SetPath(Wide(m_dir.Path()).c_str());
        // Opening must not run the start-up step by itself: a test first adds its boxes and
        // fixtures and then calls Start.
        m_server->SetInitializeSchema(false);
        // Commits stay in memory, as these tests look at the objects and not at files.
        m_server->SetPersistOnCommit(false);
        for (Comm::SchemaRef const& schema :
             {Lumadex::GetSchema(), Lumadex::LogicalNodeArray::GetSchema(), Lumadex::Type::GetSchema(),
              Parameter::GetSchema(), TypeBody::GetSchema(), Fixture::GetSchema()})
            m_server->RegisterSchema(schema);
        // The arrays must be there before Add can fill them, hence the objects below come after
        // the opening.
        EXPECT_TRUE(m_server->Open(Task::NullProgress));
        Add(Public, 0, new DmxMap);
        Add(TypeBody::ArrayId, TenChannels, testsupport::PatchBody(10));
        Add(TypeBody::ArrayId, Exclusive, testsupport::PatchBody(1, {20, 21, 22}));
    }
    // The server is closed while the application and the temporary directory still exist, as
    // members are destroyed after this body.
    ~FixtureStartupTest() override { m_server->Close(Task::NullProgress); }

    void Add(unsigned int array, unsigned int id, Comm::Object* object) const
    {
        Comm::object_reference ref;
        ref.id = id;
        ASSERT_TRUE(m_server->GetArray(array)->AddObject(ref, Ref(object), throw_on));
        // The tests refer to objects by fixed ids, so an id other than the one asked for counts as
        // a failure.
        ASSERT_EQ(ref.id, id);
    }

    // A fixture of the type with its DMX records, in no zone or in the attic.
    void AddFixture(unsigned int id, unsigned int type, std::initializer_list<DMXRecord> records,
                    bool attic = false) const
    {
        auto* fixture = new Fixture(type, Lumadex::UserNum(id));
        for (DMXRecord const& record : records)
            fixture->patchRecords.push_back(new DMXRecord(record));
        // Every fixture also carries a record that is not a DMX record. The expected maps have no
        // entry for it, so the step has to pass over it.
        fixture->patchRecords.push_back(new Lumadex::KestrineRecord);
        if (attic)
            fixture->Attic();
        Add(Fixture::ArrayId, id, fixture);
    }

    // Initialising the fixture schema is the start-up step under test. It may be called more than
    // once on the same server.
    bool Start() const { return Fixture::GetSchema()->Initialize(*m_server); }

    DmxMap const& Map() const
    {
        auto const* map = dynamic_cast<DmxMap const*>(m_server->GetArray(Public)->GetObject(0, throw_off).get());
        EXPECT_TRUE(map);
        // An empty map stands in when the object is missing, so the test goes on to a failed
        // comparison instead of following a null pointer.
        static DmxMap const none;
        return map ? *map : none;
    }

    // The box keeps fixture ids as unsigned shorts, so an id above 65535 does not fit. The test
    // with fixture 70000 depends on this.
    std::vector<unsigned short> Patched(unsigned int box) const
    {
        auto const* node = dynamic_cast<OutputBox const*>(m_server->GetArray(Nodes)->GetObject(box, throw_off).get());
        EXPECT_TRUE(node);
        return node ? std::vector<unsigned short>(node->patchedFixtures.begin(), node->patchedFixtures.end())
                    : std::vector<unsigned short>();
    }

    // An unchanged version shows that a commit left the object out, which its contents alone could
    // not prove.
    std::uint32_t Version(unsigned int array, unsigned int id) const
    {
        return m_server->GetArray(array)->GetObject(id, throw_off)->GetVersion();
    }

    qor::bitvec Unmutex(unsigned int id) const
    {
        auto const* parameter = dynamic_cast<Parameter const*>(m_server->GetArray(15)->GetObject(id, throw_off).get());
        EXPECT_TRUE(parameter);
        return parameter ? parameter->unmutexParams : qor::bitvec();
    }

    std::size_t Errors(std::string const& start) const
    {
        std::size_t n = 0;
        // Matches severity and the beginning of the text, so that the rest of the message may vary
        // from record to record.
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == Os::Log::Error && record.text.rfind(start, 0) == 0;
        return n;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"server"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"FixtureStartupTest"};
    qor::counted_ref<Comm::Server> m_server{new Comm::Server(0)};
};

// Boxes 40 (four universes) and 41 (one), listed by ascending id.
TEST_F(FixtureStartupTest, TheMapAndTheBoxListsAreRebuiltFromThePatch)
{
    // Box 41 is added before box 40, so the ascending order in the map cannot come from the order
    // of adding.
    Add(Nodes, 41, new Lumadex::OutputBox240(2));
    Add(Nodes, 40, new Lumadex::OutputBox1300(1));
    AddFixture(1, TenChannels, {DMXRecord(40, 0, 0)});
    // Fixture 2 starts at channel 10 of box 40, directly after the channels 0 to 9 of fixture 1.
    // Neighbours that touch are no overlap.
    AddFixture(2, TenChannels, {DMXRecord(41, 0, 0), DMXRecord(40, 0, 10)});
    AddFixture(3, TenChannels, {DMXRecord(40, 2, 0), DMXRecord(40, 1, 0)});
    // Over fixture 1, on a universe the box lacks, on a box the show lacks.
    AddFixture(4, TenChannels, {DMXRecord(40, 0, 5), DMXRecord(40, 4, 0), DMXRecord(9, 0, 0)});
    // The channels from 100 are free, so being in the attic is the one reason why this fixture
    // gets no entry.
    AddFixture(5, TenChannels, {DMXRecord(41, 0, 100)}, true);
    AddFixture(70000, TenChannels, {DMXRecord(41, 0, 200)});
    std::uint32_t const untouched = Version(Fixture::ArrayId, 4);

    ASSERT_TRUE(Start());
    MapShape const expected = {
        {40, 0, {{1, 0, 10}, {2, 10, 10}}},      {40, 1, {{3, 0, 10}}}, {40, 2, {{3, 0, 10}}}, {40, 3, {}},
        {41, 0, {{2, 0, 10}, {70000, 200, 10}}},
    };
    EXPECT_EQ(Shape(Map()), expected);
    // One element for each accepted record and not for each fixture: fixture 3 is listed twice
    // because it is patched on two universes.
    EXPECT_EQ(Patched(40), (std::vector<unsigned short>{1, 2, 3, 3}));
    // Fixture 70000 is in the map but not in this list, which cannot hold its id. Fixture 5, in
    // the attic, is in neither.
    EXPECT_EQ(Patched(41), (std::vector<unsigned short>{2}));
    // The refused records stay the fixture's, each named in an Error.
    EXPECT_EQ(Version(Fixture::ArrayId, 4), untouched);
    // The overlap, the missing universe and the missing box give one error each.
    EXPECT_EQ(Errors("Patch of fixture 4 at "), 3u);
    EXPECT_EQ(Errors("Fixture ID 70000 "), 1u);

    // Started again, the map is the same and not doubled.
    ASSERT_TRUE(Start());
    EXPECT_EQ(Shape(Map()), expected);
    EXPECT_EQ(Patched(40), (std::vector<unsigned short>{1, 2, 3, 3}));
}

TEST_F(FixtureStartupTest, AShowOfAtticFixturesGetsEmptyUniversesAndLeavesTheBoxes)
{
    Add(Nodes, 40, new Lumadex::OutputBox1300(1));
    AddFixture(1, TenChannels, {DMXRecord(40, 0, 0)}, true);
    std::uint32_t const box = Version(Nodes, 40);
    ASSERT_TRUE(Start());
    // The box's universes appear without any fixture, so they are taken from the box and not from
    // the patch records.
    EXPECT_EQ(Shape(Map()), (MapShape{{40, 0, {}}, {40, 1, {}}, {40, 2, {}}, {40, 3, {}}}));
    // The box had no patched fixtures before and has none now, so it is not committed again.
    EXPECT_EQ(Version(Nodes, 40), box);
}

// Positions 0 and 2 each exclude 1, which excludes both: 0 and 2 are
// exclusive through 1 but not with each other directly.
TEST_F(FixtureStartupTest, EachSharedParameterGetsItsUnmutexSetOnce)
{
    // Parameter 20 stands at position 0, 21 at position 1 and 22 at position 2 of the fixtures'
    // lists.
    Add(Parameter::ArrayId, 20, Excluding({1}));
    Add(Parameter::ArrayId, 21, Excluding({0, 2}));
    auto* filled = Excluding({1});
    // Deliberately not what the step would work out: position 2 excludes 1, which excludes 0 and
    // 2, so the result would be {0}. Finding {1} afterwards proves that the set was not computed
    // again.
    filled->unmutexParams = testsupport::Zones(3, {1});
    Add(Parameter::ArrayId, 22, filled);
    // Two fixtures share the same three parameters, so the step meets each parameter twice and
    // must still update it at most once.
    for (unsigned int id : {1u, 2u}) {
        auto* fixture = new Fixture(Exclusive, Lumadex::UserNum(id));
        for (unsigned int param : {20u, 21u, 22u}) {
            Lumadex::SharedParamId shared;
            shared.paramId = param;
            fixture->sharedParamIds.push_back(shared);
        }
        Add(Fixture::ArrayId, id, fixture);
    }
    std::uint32_t const before = Version(Parameter::ArrayId, 20);
    // The parameters of each commit that holds any.
    std::vector<std::vector<unsigned int>> commits;
    QMetaObject::Connection const seen =
        QObject::connect(&m_server->GetArrayManager(), &Comm::ArrayManager::objectsSaved,
                         [&](Comm::SchemaObjectMap const& map, Gut::Guid const&) {
                             auto const parameters = map.find(Parameter::ArrayId);
                             // Commits without parameters, such as one for the map, are not
                             // counted.
                             if (parameters == map.end())
                                 return;
                             commits.emplace_back();
                             for (auto const& [id, object] : parameters->second)
                                 commits.back().push_back(id);
                         });
    bool const started = Start();
    // Disconnected before the assertion, which may leave the test early: the handler refers to the
    // local vector, and the server may still commit while it is being closed.
    QObject::disconnect(seen);
    ASSERT_TRUE(started);
    // Completed together, in one commit.
    EXPECT_EQ(commits, (std::vector<std::vector<unsigned int>>{{20, 21}}));
    // Position 0 excludes 1, and 1 excludes 0 and 2. Without the parameter itself and what it
    // excludes directly, 2 remains.
    EXPECT_EQ(testsupport::Members(Unmutex(20)), (std::vector<unsigned int>{2}));
    EXPECT_EQ(Unmutex(20).size(), 3u);
    // Position 1 excludes 0 and 2, and each of these excludes just 1, the parameter itself.
    // Nothing remains, but the set still gets its full length.
    EXPECT_TRUE(testsupport::Members(Unmutex(21)).empty());
    EXPECT_EQ(Unmutex(21).size(), 3u);
    // Already filled: left as it was.
    EXPECT_EQ(testsupport::Members(Unmutex(22)), (std::vector<unsigned int>{1}));
    // Exactly one update, although two fixtures refer to the parameter.
    EXPECT_EQ(Version(Parameter::ArrayId, 20), before + 1);
}

// A set longer than the fixture's list names nobody past its end.
TEST_F(FixtureStartupTest, AnUnmutexSetStopsAtTheFixturesParameters)
{
    // The sets have 64 places while the fixture has two parameters, so the positions 40 and 63
    // have no parameter behind them.
    Add(Parameter::ArrayId, 20, Excluding({1, 40}, 64));
    Add(Parameter::ArrayId, 21, Excluding({0, 63}, 64));
    auto* fixture = new Fixture(Exclusive, Lumadex::UserNum(1));
    for (unsigned int param : {20u, 21u}) {
        Lumadex::SharedParamId shared;
        shared.paramId = param;
        fixture->sharedParamIds.push_back(shared);
    }
    Add(Fixture::ArrayId, 1, fixture);
    ASSERT_TRUE(Start());
    // Position 0 excludes 1 and 40. Position 1 adds {0, 63}, of which 0 is the parameter itself;
    // for 40 there is no parameter to follow. This leaves 63, so a position past the list may be a
    // member but is not looked up.
    EXPECT_EQ(testsupport::Members(Unmutex(20)), (std::vector<unsigned int>{63}));
    EXPECT_EQ(testsupport::Members(Unmutex(21)), (std::vector<unsigned int>{40}));
}

TEST_F(FixtureStartupTest, WithoutItsMapTheStepFails)
{
    // The step fills the map that it finds and does not create one.
    ASSERT_TRUE(m_server->GetArray(Public)->RemoveObject(0, throw_on));
    EXPECT_FALSE(Start());
}

// What a show holds of its patch is its fixtures' records: a show of 24
// fixtures created in one session and patched, served again from its files,
// comes back with the map they make.
TEST(FixtureReopenTest, CreatedAndPatchedFixturesGiveTheSameMapOnceServedAgain)
{
    testsupport::ShowServer show;
    // The schemas are registered before the server opens, since its arrays come from them.
    ASSERT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&show.Server())));
    ASSERT_TRUE(show.Open());
    Comm::Server& server = show.Server();
    Comm::object_reference box;
    {
        // Box, type and body are committed in a session of their own, so that they are in the
        // server when the fixtures are created from the type.
        Comm::EditSession session(server);
        ASSERT_TRUE(session.AddObject(Nodes, box, Ref(new Lumadex::OutputBox1300(1)), throw_on));
        Comm::object_reference type{TenChannels};
        ASSERT_TRUE(session.AddObject(Lumadex::Type::ArrayId, type, Ref(new Lumadex::Type), throw_on));
        Comm::object_reference body{TenChannels};
        ASSERT_TRUE(session.AddObject(TypeBody::ArrayId, body, Ref(testsupport::PatchBody(10)), throw_on));
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    MapShape expected;
    // The expected map starts with the four empty universes of the box and is filled in step with
    // the patching below.
    for (unsigned int universe = 0; universe < 4; ++universe)
        expected.emplace_back(box.id, universe, Entries());
    {
        Comm::EditSession session(server);
        // Fixture::Create is given the server and not the session. With this session selected,
        // what it creates can be read from the session just below.
        session.Select();
        // Create works on this static array, which therefore has to be set first. It is cleared
        // after the commit, so that it does not hold on to an array of the server that is about to
        // be replaced.
        Fixture::parray = server.GetArray(Fixture::ArrayId);
        for (unsigned int i = 0; i < 24; ++i) {
            Comm::ObjectId const id =
                Fixture::Create(TenChannels, Lumadex::UserNum(101 + i), server, Task::NullProgress);
            ASSERT_NE(id, Comm::invalid_object_id);
            Comm::ConstObjectRef<Fixture> const created(session.GetObject(Fixture::ArrayId, id, throw_on));
            ASSERT_TRUE(created);
            // Objects read from the session are constant. A change is made on a copy, which then
            // replaces the object under the same id.
            auto* patched = new Fixture(*created);
            // Spreads the fixtures over four universes with six on each, ten channels apart. For i
            // = 9 this gives universe 1 and start channel 20.
            patched->patchRecords.push_back(new DMXRecord(box.id, i % 4, (i / 4) * 10));
            ASSERT_TRUE(session.UpdateObject(Fixture::ArrayId, id, Ref(patched), throw_on));
            std::get<2>(expected[i % 4]).emplace_back(id, (i / 4) * 10, 10);
        }
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
        Fixture::parray = Comm::ArrayRef();
    }

    // From here on the show is served anew, so registering and opening are repeated and the server
    // is fetched again through the show.
    show.ServeAgain();
    ASSERT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&show.Server())));
    ASSERT_TRUE(show.Open());
    auto const* map = dynamic_cast<DmxMap const*>(show.Array(Public)->GetObject(0, throw_off).get());
    ASSERT_TRUE(map);
    // The map matches entry by entry, order included, although nothing but the fixtures' records
    // could supply it.
    EXPECT_EQ(Shape(*map), expected);
    auto const* node = dynamic_cast<OutputBox const*>(show.Array(Nodes)->GetObject(box.id, throw_off).get());
    ASSERT_TRUE(node);
    // Four universes with six fixtures each, patched once apiece.
    EXPECT_EQ(node->patchedFixtures.size(), 24u);
}

} // namespace
