// The show generator as the demo runs it: the program writes the show, and
// a show server opens it and finds the rig, the type, the patch and the
// programming a node needs to play cue 1.

#include "tools/showgen/DemoShow.h"
#include "tools/tests/SharedNamesLeft.h"

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/server/comm_server.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/DriverEvaluation.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the program as the demo does; its exit status. It leaves none of
// its shared-memory names.
int RunShowgen(std::string const& home, std::string const& directory)
{
    testsupport::ChildProgram::Options options;
    options.arguments = {directory};
    // HOME points to the test's temporary directory, so the program does not use the home of
    // whoever runs the tests.
    options.environment = {{"HOME", home}};
    testsupport::ChildProgram program(GUT_SHOWGEN, options);
    EXPECT_EQ(program.StartError(), "");
    // Taken while the child is still running, because the check for leftover names needs the pid
    // after the program has ended.
    pid_t const pid = program.Pid();
    // This is a wait status, not the plain exit code: callers decode it with WIFEXITED and
    // WEXITSTATUS. The names are looked up only afterwards, since the program removes them at the
    // very end of its run.
    int const status = program.AwaitExit(120s);
    EXPECT_EQ(toolstest::SharedNamesLeftBy("showgen", pid), std::vector<std::string>{});
    return status;
}

// WEXITSTATUS means something only for a normal exit, so that is tested first. A program killed by
// a signal counts as not having run.
bool Ran(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The show below the directory, opened by a show server as the development
// server opens it, current while the object lives.
class OpenedShow {
public:
    // Follows the same order as the generator's Fill: schema, current database, open, static
    // pointers. The checks here are EXPECT because gtest's ASSERT macros cannot be used in a
    // constructor, so a test has to ask IsOpen before it reads anything.
    explicit OpenedShow(std::string const& directory)
    {
        testsupport::EnsureQtCore();
        m_server->SetName(DemoShow::Name);
        m_server->SetPath(std::wstring(directory.begin(), directory.end()).c_str());
        qor::counted_ref<Comm::Database> const database(m_server.get());
        EXPECT_TRUE(Lumadex::RegisterShowSchema(database));
        Lumadex::Database::Set(database);
        m_open = m_server->Open(Task::NullProgress);
        if (m_open)
            Lumadex::SetupStaticArrayPointers();
    }
    // Undoes the constructor in reverse. The static pointers are cleaned up only if the open
    // succeeded, while the close and the clearing of the current database happen either way.
    ~OpenedShow()
    {
        if (m_open)
            Lumadex::CleanupStaticArrayPointers();
        m_server->Close(Task::NullProgress);
        Lumadex::Database::Clean();
    }
    // The object stands for process-wide state, the current database and the static pointers. A
    // copy would tear that state down a second time.
    OpenedShow(OpenedShow const&) = delete;
    OpenedShow& operator=(OpenedShow const&) = delete;

    bool IsOpen() const { return m_open; }
    // An array the server does not have gives an empty reference, so a test can assert on the
    // result instead of crashing on it.
    template <class T>
    Comm::ConstObjectRef<T> Get(unsigned int array, unsigned int id) const
    {
        Comm::ArrayRef const held = m_server->GetArray(array);
        return held ? Comm::ConstObjectRef<T>(held->GetObject(id, throw_off)) : Comm::ConstObjectRef<T>();
    }

private:
    qor::counted_ref<Comm::Server> m_server{new Comm::Server(0)};
    bool m_open = false;
};

// Members are built in the order declared and destroyed in reverse: the shared-memory prefix is
// there before the application starts and outlasts it. gtest makes a new fixture for each test, so
// the directories are not shared between tests.
class DemoShowTest : public ::testing::Test {
protected:
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ApplicationIfNone const m_application{L"server"};
    testsupport::TempDir const m_home;
    testsupport::TempDir const m_dir;
};

// Checks the written show from the outside, reading objects back by the ids in the header. Later
// parts reuse the parameter, drivers and unit found earlier, so those are asserted before use.
TEST_F(DemoShowTest, AServerOpensTheShowWithTheRigThePatchAndTheCues)
{
    ASSERT_TRUE(Ran(RunShowgen(m_home.Path(), m_dir.Path())));
    OpenedShow const show(m_dir.Path());
    ASSERT_TRUE(show.IsOpen());
    unsigned int const nodes = Lumadex::LogicalNodeArray::ArrayId;

    // The node's own processor, its first output on sACN universe 1 at
    // priority 100 and on Art-Net sub-net 1, universe 2.
    auto const processor = show.Get<Lumadex::OutputBox5200>(nodes, DemoShow::ProcessorNetNumber);
    ASSERT_TRUE(processor);
    EXPECT_EQ(processor->userId.userNum, 1u);
    // The list comes back in the order the generator mapped the outputs: sACN in front, Art-Net at
    // the back. The size is asserted first, so that front and back are two different entries.
    PhysicalDevice::IdList const outputs =
        processor->GetDeviceIdMap().GetPhysicalIdList(VirtualDevice::Id(VirtualDevice::DMX, 0));
    ASSERT_EQ(outputs.size(), 2u);
    PhysicalDevice::DmxAcnId const acn(outputs.front());
    EXPECT_EQ(acn.GetUniverseAddress().GetUniverseId(), 1u);
    EXPECT_EQ(acn.GetPriority(), 100u);
    EXPECT_TRUE(acn.IsDefaultMulticast());
    // The type is asserted before an ArtNetId is made from the entry, so the sub-net and universe
    // below are read from an output of the right kind.
    ASSERT_EQ(outputs.back().GetType(), PhysicalDevice::DmxArtNetOutput);
    PhysicalDevice::ArtNetId const artNet(outputs.back());
    EXPECT_EQ(artNet.GetUniverseAddress().GetSubNetIndex(), 1u);
    EXPECT_EQ(artNet.GetUniverseAddress().GetUniverseIndex(), 2u);
    EXPECT_TRUE(artNet.IsBroadcast());
    auto const console = show.Get<Lumadex::ConsoleClient>(nodes, DemoShow::ConsoleNetNumber);
    ASSERT_TRUE(console);
    EXPECT_TRUE(console->remoteOptions.enabled);
    auto const server = show.Get<Lumadex::Server>(nodes, DemoShow::ServerNetNumber);
    ASSERT_TRUE(server);
    std::wstring const path = server->showPath.c_str();
    EXPECT_EQ(path, std::wstring(m_dir.Path().begin(), m_dir.Path().end()) + L"/Demo Show");

    // The compiled dimmer: one intensity parameter driving one channel.
    auto const body = show.Get<Lumadex::TypeBody>(Lumadex::TypeBody::ArrayId, DemoShow::DimmerType);
    ASSERT_TRUE(body);
    // With exactly one owned parameter, its id can be compared with what each dimmer shares
    // further down.
    ASSERT_EQ(body->ownedParamIds.size(), 1u);
    auto const parameter = show.Get<Lumadex::Parameter>(Lumadex::Parameter::ArrayId, body->ownedParamIds[0]);
    ASSERT_TRUE(parameter);
    EXPECT_EQ(static_cast<unsigned int>(parameter->funcId), DemoShow::IntensityFunction);
    Lumadex::DmxDrivers const& drivers = body->drivers.dmxDrivers;
    ASSERT_EQ(drivers.dmxDriverVec.size(), 1u);
    using Out = std::vector<std::optional<std::uint16_t>>;
    EXPECT_EQ(testsupport::EvaluateDriver(drivers.dmxDriverVec[0], {0}, {testsupport::FullLevel}), Out{255});
    // Half of 255 is 127.5 and the driver gives 127, so the fraction is dropped, not rounded up.
    EXPECT_EQ(testsupport::EvaluateDriver(drivers.dmxDriverVec[0], {0}, {testsupport::FullLevel / 2}), Out{127});
    EXPECT_TRUE(show.Get<Lumadex::Type>(Lumadex::Type::ArrayId, DemoShow::DimmerType));

    // Dimmers 1 to 8 on channels 1 to 8 of the processor's first universe,
    // as the DMX map that the open rebuilt from the patch says.
    auto const map = show.Get<Lumadex::DmxMap>(0, 0);
    ASSERT_TRUE(map);
    // Triples of fixture id, zero-based start channel and footprint. Dimmer 3 must give (3, 2, 1).
    // The vectors are compared whole, so a missing, additional or differently ordered fixture
    // fails too.
    std::vector<std::tuple<unsigned int, unsigned int, unsigned int>> patched;
    for (Lumadex::DmxMapUniverse const& universe : map->GetUniverses())
        if (universe.obId.id == DemoShow::ProcessorNetNumber && universe.universeId == 0)
            for (Lumadex::DmxMapFixture const& entry : universe.fixtures)
                patched.emplace_back(entry.fixId.id, entry.startChan.value_, entry.footprint);
    std::vector<std::tuple<unsigned int, unsigned int, unsigned int>> expected;
    for (unsigned int number = 1; number <= 8; ++number) {
        expected.emplace_back(number, number - 1, 1);
        auto const fixture = show.Get<Lumadex::Fixture>(Lumadex::Fixture::ArrayId, number);
        ASSERT_TRUE(fixture) << number;
        EXPECT_EQ(static_cast<unsigned int>(fixture->typeId.id), DemoShow::DimmerType);
        ASSERT_EQ(fixture->sharedParamIds.size(), 1u);
        // Ties the parameter id the generator writes as a plain 1 to the one the compiled type
        // really owns. If the numbering of parameters changed, this would fail.
        EXPECT_EQ(static_cast<unsigned int>(fixture->sharedParamIds[0].paramId), body->ownedParamIds[0]);
    }
    EXPECT_EQ(patched, expected);

    // Cuelist 1: cue 1 every dimmer to full in 2 s, cue 2 to half. A level
    // is a value of the intensity feature's unit, the show's percent unit
    // of -400 % to +400 %, as the engine reads it: through that unit it is
    // the percentage meant, and through the compiled parameter's range the
    // channel's value.
    auto const function = show.Get<Lumadex::Function>(Lumadex::Function::ArrayId, DemoShow::IntensityFunction);
    ASSERT_TRUE(function);
    ASSERT_FALSE(function->features.empty());
    auto const unit = show.Get<Lumadex::Unit>(Lumadex::Unit::ArrayId, function->features[0].GetUnitId());
    ASSERT_TRUE(unit);
    // Zero in the middle of the 16-bit range is what a unit reaching equally far below and above
    // zero gives. It guards the meaning of the levels checked below.
    ASSERT_EQ(unit->ActVal2UnitVal(0), 0x8000u) << "the show's percent unit, zero in the middle";
    ASSERT_FALSE(parameter->paramFeatures.empty());
    Lumadex::ParamRanges const& ranges = parameter->paramFeatures[0].paramRanges;
    ASSERT_EQ(ranges.size(), 1u);
    // Turns a stored level into the driver's input: its place within the parameter's range as a
    // 16.16 fraction, 0 below the range and at most 0x10000 above it. With a low of 0x8000 and a
    // span of 0x2000, a level of 0x9000 gives 0x1000 << 16 / 0x2000 = 0x8000, one half. The shift
    // is done in 64 bits so that a large difference cannot overflow.
    auto const channel = [&](std::uint32_t level) {
        std::uint32_t const low = ranges[0].Low(), span = ranges[0].unitRange.data;
        std::uint64_t const fraction =
            level <= low ? 0 : std::min<std::uint64_t>((std::uint64_t{level - low} << 16) / span, 0x10000);
        return testsupport::EvaluateDriver(drivers.dmxDriverVec[0], {0}, {std::uint32_t(fraction)});
    };
    auto const list = show.Get<Lumadex::Cuelist>(Lumadex::CUELIST_ID_SPACE, DemoShow::Cuelist);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->number.whole, 1);
    ASSERT_EQ(list->cues.m_list.size(), 2u);
    struct Level {
        int percent;
        std::uint16_t dmx;
    };
    // Indexed by cue id less one, as in the generator. The 127 for half is the same dropped
    // fraction as in the direct driver check above.
    Level const levels[] = {{100, 255}, {50, 127}};
    for (unsigned int id = 1; id <= 2; ++id) {
        // Adds the cue's id to the failure messages, which would otherwise be the same for both
        // passes.
        SCOPED_TRACE(id);
        auto const cue = show.Get<Lumadex::Cue>(Lumadex::CUE_ID_SPACE, id);
        ASSERT_TRUE(cue);
        EXPECT_EQ(cue->number.whole, static_cast<int>(id));
        EXPECT_EQ(static_cast<unsigned int>(cue->cuelistId.id), DemoShow::Cuelist);
        auto const cueBody = show.Get<Lumadex::CueBody>(Lumadex::CueBody::ArrayId, id);
        ASSERT_TRUE(cueBody);
        // Collects the dimmers met in the pack. The loop alone would pass on an empty pack;
        // comparing the set with 1 to 8 afterwards makes sure that every dimmer was there.
        std::set<unsigned int> lit;
        for (Lumadex::Lkel const& element : cueBody->look.progPack) {
            EXPECT_EQ(element.Header().GetFuncId(), DemoShow::IntensityFunction);
            EXPECT_EQ(element.GetSetting(Lumadex::Lkel::Value::FeatureId), 0u);
            std::uint32_t const level = element.GetSetting(Lumadex::Lkel::Value::Data);
            // The way back through the unit has to give the exact actual value, for cue 2 50 << 14
            // = 819200. The stored number itself is not compared, only what it means.
            EXPECT_EQ(unit->UnitVal2ActVal(level), levels[id - 1].percent << 14) << level;
            EXPECT_EQ(channel(level), (std::vector<std::optional<std::uint16_t>>{levels[id - 1].dmx})) << level;
            EXPECT_EQ(element.GetTiming().inTimeData.fade, Lumadex::Time(DemoShow::FadeMs));
            lit.insert(element.Header().GetFgtId());
        }
        EXPECT_EQ(lit, (std::set<unsigned int>{1, 2, 3, 4, 5, 6, 7, 8}));
    }

    // The first master of the default page plays the cuelist.
    auto const page = show.Get<Lumadex::Page>(Lumadex::Page::ArrayId, Lumadex::Page::DefaultPageId);
    ASSERT_TRUE(page);
    // Other entries on the page are allowed, but a single entry must match in master, type and
    // item together.
    bool onMaster = false;
    for (Lumadex::PageEntry const& entry : page->pageEntries)
        onMaster |= entry.masterIndex == DemoShow::Master &&
                    entry.playbackDescriptor.type == Lumadex::PlayBackType_List &&
                    entry.playbackDescriptor.item == Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, DemoShow::Cuelist);
    EXPECT_TRUE(onMaster);
}

// Every array's file the same, byte for byte, but the show's identity, its
// event log and the stores' commit counters (version.z3), which count the
// commits of the show's own opening too, and those vary from run to run.
TEST_F(DemoShowTest, TwoRunsWriteTheSameShowAndASecondRunLeavesTheFirstShowAlone)
{
    // Both runs write to the same "run" directory, and the first result is renamed out of the way
    // in between. The show stores its own path, so writing to two different directories would make
    // the files differ for that reason alone.
    std::string const first = m_dir / "first";
    std::filesystem::create_directory(m_dir / "run");
    ASSERT_TRUE(Ran(RunShowgen(m_home.Path(), m_dir / "run")));
    std::filesystem::rename(m_dir / "run", first);
    std::filesystem::create_directory(m_dir / "run");
    ASSERT_TRUE(Ran(RunShowgen(m_home.Path(), m_dir / "run")));

    std::string const show = "/Demo Show";
    std::size_t compared = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(first + show)) {
        // What remains after cutting off the show's directory begins with a slash, as in
        // "/blackbox/...", which is why the names it is compared with begin with one too. The
        // rfind with position 0 tests for a prefix.
        std::string const relative = entry.path().string().substr(first.size() + show.size());
        if (!entry.is_regular_file() || relative == "/~zub3_ident" || relative.rfind("/blackbox/", 0) == 0 ||
            entry.path().filename() == "version.z3")
            continue;
        std::string const again = m_dir / "run" + show + relative;
        ASSERT_TRUE(std::filesystem::exists(again)) << relative;
        EXPECT_EQ(testsupport::TempDir::ReadFile(entry.path().string()), testsupport::TempDir::ReadFile(again))
            << relative;
        ++compared;
    }
    // Guards the loop itself: if the walk found next to nothing or the exclusions swallowed the
    // files, the comparisons would pass without having compared much.
    EXPECT_GT(compared, 20u);

    // A show already there is neither replaced nor touched.
    std::string const ident = m_dir / "run" + show + "/~zub3_ident";
    std::string const before = testsupport::TempDir::ReadFile(ident);
    int const status = RunShowgen(m_home.Path(), m_dir / "run");
    ASSERT_TRUE(WIFEXITED(status));
    // 1 is the program's exit code when Write returns false; wrong arguments would give 2. So the
    // refusal came from the generator and not from the command line.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testsupport::TempDir::ReadFile(ident), before);
    // A missing directory is refused by the first check in Write and ends in the same exit code.
    EXPECT_EQ(WEXITSTATUS(RunShowgen(m_home.Path(), m_dir / "missing")), 1);
}

} // namespace
