// The node classes: their is-a tests, defaults and clamps, the DMX
// processors' DMX-map hooks and update hook through real edit sessions, and
// the timecode options of every class.

#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Lumadex;

// Converts unit by unit, which keeps the text intact only for ASCII, as in the exception message
// compared below.
std::string Narrow(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

// The id of a DMX output, used below both as a mapping key and as an id the timecode calls must
// refuse.
VirtualDevice::Id const Dmx1(VirtualDevice::DMX, 1);
VirtualDevice::Id Timecode(VirtualDevice::Index index)
{
    return VirtualDevice::Id(VirtualDevice::Timecode, index);
}

PhysicalDevice::Id Device(PhysicalDevice::Type type, PhysicalDevice::Index index)
{
    return PhysicalDevice::Id(type, 0, 0, 0, index);
}

TEST(ShowNodesTest, EveryClassIsItsOwnAndItsBasesAndNothingElse)
{
    // Each case lists the type codes its class must answer to: its own and those of its bases. The
    // RX 240, for example, is 288, a DMX processor 287, a processor unit 281 and a logical node 6.
    struct Case {
        char const* what;
        std::function<LogicalNode*()> make;
        std::set<xtti::type_code> is;
    };
    std::vector<Case> const cases = {
        {"logical node", [] { return new LogicalNode; }, {6}},
        {"server", [] { return new Lumadex::Server; }, {284, 6}},
        {"console", [] { return new ConsoleClient; }, {283, 6}},
        {"processor unit", [] { return new ProcessorBox; }, {281, 6}},
        {"I/O processor", [] { return new IOBox; }, {282, 281, 6}},
        {"DMX processor", [] { return new OutputBox; }, {287, 281, 6}},
        {"RX 240", [] { return new OutputBox240; }, {288, 287, 281, 6}},
        {"RX 1300", [] { return new OutputBox1300; }, {289, 287, 281, 6}},
        {"RX 5200", [] { return new OutputBox5200; }, {1133, 287, 281, 6}},
        {"visualiser", [] { return new VisualizerNode; }, {974, 287, 281, 6}},
    };
    // Holds the codes of all the classes above plus 0, 2 and 5, which no node may claim. Running
    // every class against the full list also shows that siblings don't take each other's codes.
    xtti::type_code const codes[] = {0, 2, 5, 6, 281, 282, 283, 284, 287, 288, 289, 974, 1133};
    for (Case const& c : cases) {
        std::unique_ptr<LogicalNode> const node(c.make());
        for (xtti::type_code code : codes)
            EXPECT_EQ(node->CompareTag(code), c.is.count(code) == 1) << c.what << " " << code;
    }
}

TEST(ShowNodesTest, NumberConstructorsAndDefaults)
{
    Lumadex::Server const server(4);
    EXPECT_EQ(server.userId, UserIdentifier(4, L"Server"));
    EXPECT_FALSE(server.autobackupOn);
    EXPECT_EQ(server.autobackupInterval.data, 1200000u);
    EXPECT_EQ(server.backupRotation, 3u);
    EXPECT_TRUE(server.showPath.empty() && server.backupPath.empty() && server.backupName.empty());

    ConsoleClient const console(7);
    EXPECT_EQ(console.userId, UserIdentifier(7, L"Console"));
    EXPECT_EQ(console.timecodeOptions.type, Hardware::TimecodeTypeMidi);
    // The default constructor has to choose MIDI as well, not just the one that takes a number.
    EXPECT_EQ(ConsoleClient().timecodeOptions.type, Hardware::TimecodeTypeMidi);
    EXPECT_EQ(ConsoleClient().userId.userNum, 0u);

    IOBox const io(2);
    EXPECT_EQ(io.userId, UserIdentifier(2, L"IO Processor"));
    EXPECT_EQ(io.GetLtcOutputGain(), 0);
    EXPECT_EQ(io.vitcVideoFormat, Hardware::VideoFormatPal);
    EXPECT_EQ(io.GetVitcReadLine1(), 13u);
    EXPECT_EQ(io.GetVitcWriteLine1(), 13u);
    EXPECT_EQ(io.GetVitcBurnInLine(), 20u);
    EXPECT_EQ(io.GetVitcBurnInColumn(), 40u);
    EXPECT_FALSE(io.vitcBIWVisible);
    // An I/O processor starts without a timecode type, where a console starts with MIDI.
    EXPECT_EQ(io.timecodeOptions.type, Hardware::TimecodeTypeNone);

    // Holds a raw pointer only until the loop below takes the node over in a unique_ptr.
    struct Model {
        LogicalNode* node;
        char const* name;
        unsigned int dmx;
        unsigned int timecode;
    };
    // The output counts decide how many universes a node gets in the DMX map, which the hook tests
    // below rely on. The plain processor has no name and no outputs.
    Model const models[] = {{new OutputBox240(9), "RX 240", 1, 0},
                            {new OutputBox1300(9), "RX 1300", 4, 0},
                            {new OutputBox5200(9), "RX 5200", 16, 8},
                            {new VisualizerNode(9), "Visualizer", 64, 0},
                            {new OutputBox(UserIdentifier(9)), "", 0, 0}};
    for (Model const& m : models) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<OutputBox> const box(static_cast<OutputBox*>(m.node));
        EXPECT_EQ(box->userId, UserIdentifier(9, m.name));
        EXPECT_EQ(box->GetOutputCount(VirtualDevice::DMX), m.dmx);
        EXPECT_EQ(box->GetOutputCount(VirtualDevice::Timecode), m.timecode);
        // A device type the model doesn't have counts as zero outputs.
        EXPECT_EQ(box->GetOutputCount(VirtualDevice::Invalid), 0u);
        EXPECT_EQ(box->GetRefreshRate(), 25u);
        EXPECT_EQ(box->action, EmergencyAction_None);
        EXPECT_EQ(box->timeout.data, 0u);
        EXPECT_EQ(box->emergencyCueId.id, 0xFFFFFFFFu);
        EXPECT_TRUE(box->storedCues.empty());
        EXPECT_TRUE(box->GetCITPEnabled());
        EXPECT_TRUE(box->GetKestrineEnabled());
        // 20 is also the largest space time the setter accepts, so the default sits at the limit.
        EXPECT_EQ(box->GetSpaceTime(), 20u);
        EXPECT_EQ(box->m_mab_time, 0u);
        EXPECT_EQ(box->m_mbb_time, 0u);
        EXPECT_EQ(box->m_break_time, 120u);
    }
    EXPECT_EQ(VisualizerNode().consoleNumber.id, 0xFFFFFFFFu);
}

// The server's record carries the identifier of its last archive after its
// backup settings, empty until one is stamped, whole through both forms.
TEST(ShowNodesTest, TheServersArchiveIdentifierIsStoredAfterItsBackupSettings)
{
    xtti::member_map const& members = Lumadex::Server::member_list;
    // Finds the backup rotation's entry by its data number. The entry right after it must be the
    // archive identifier, since the test fixes the order of the record.
    auto const rotation =
        std::find_if(members.begin(), members.end(), [](xtti::member const& m) { return m.data == 1028; });
    ASSERT_NE(rotation, members.end());
    // Checked before rotation + 1 is read, in case the rotation is the last member.
    ASSERT_NE(rotation + 1, members.end());
    EXPECT_EQ((rotation + 1)->data, 1646u);
    EXPECT_EQ((rotation + 1)->type, ShowIdentifier::TypeCode);
    EXPECT_FALSE(Lumadex::Server(1).archiveIdentifier.IsValid());

    Lumadex::Server server(3);
    server.showDescription = L"Opera";
    server.backupRotation = 5;
    ShowIdentifier& archived = server.archiveIdentifier;
    archived.SetShowType(ShowType_LIBRARY);
    // The angle brackets and the ampersand have to be escaped in XML, and the accented letter
    // needs its encoding kept.
    archived.SetDescription(L"Nightly <backup> & \u00e9");
    archived.SetLibraryVersion(ShowVersion(3, 9, 2));
    archived.SetShowVersion(ShowVersion(4, 1, 7));
    archived.SetTimeStamp();
    // Asserted so that the round trips below compare a filled identifier and not an empty one that
    // would match anything left at its default.
    ASSERT_TRUE(archived.IsValid());
    testsupport::TempDir dir;
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<Lumadex::Server> const back = testsupport::ArchiveRoundTrip(dir, server, text);
        ASSERT_TRUE(back);
        ShowIdentifier const& read = back->archiveIdentifier;
        EXPECT_EQ(read.GetShowType(), ShowType_LIBRARY);
        EXPECT_EQ(read.GetDescription(), archived.GetDescription());
        EXPECT_EQ(read.GetLibraryVersion(), ShowVersion(3, 9, 2));
        EXPECT_EQ(read.GetShowVersion(), ShowVersion(4, 1, 7));
        EXPECT_EQ(read.GetTimeStamp(), archived.GetTimeStamp());
        EXPECT_EQ(back->backupRotation, 5u);
        EXPECT_EQ(back->showDescription, server.showDescription);
        EXPECT_EQ(back->userId, server.userId);
        // Only the text pass leaves an XML file to check.
        if (text) {
            EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
        }
    }
    // An empty one stays empty.
    std::unique_ptr<Lumadex::Server> const empty = testsupport::ArchiveRoundTrip(dir, Lumadex::Server(2), false);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->archiveIdentifier.IsValid());
}

TEST(ShowNodesTest, SettersKeepTheirRanges)
{
    // Both objects are shared by the cases, whose lambdas hold references to them.
    IOBox io;
    OutputBox box;
    struct Case {
        char const* what;
        std::function<void(int)> set;
        std::function<int()> get;
        std::vector<std::pair<int, int>> stored; // argument, value kept
    };
    // Each setter is tried around its limits. Values outside are moved to the nearest limit and
    // not refused: a gain of -30 becomes -24, and a refresh rate of 43 becomes 42. The space time
    // has only its upper limit of 20 tested, since its lowest argument is 0.
    std::vector<Case> const cases = {
        {"LTC gain",
         [&](int v) { io.SetLtcOutputGain(v); },
         [&] { return io.GetLtcOutputGain(); },
         {{-30, -24}, {-24, -24}, {0, 0}, {9, 9}, {12, 9}}},
        {"VITC read line",
         [&](int v) { io.SetVitcReadLine1(v); },
         [&] { return int(io.GetVitcReadLine1()); },
         {{9, 10}, {10, 10}, {40, 40}, {41, 40}}},
        {"VITC write line",
         [&](int v) { io.SetVitcWriteLine1(v); },
         [&] { return int(io.GetVitcWriteLine1()); },
         {{0, 10}, {25, 25}, {41, 40}}},
        {"burn-in line",
         [&](int v) { io.SetVitcBurnInLine(v); },
         [&] { return int(io.GetVitcBurnInLine()); },
         {{11, 12}, {12, 12}, {138, 138}, {139, 138}}},
        {"burn-in column",
         [&](int v) { io.SetVitcBurnInColumn(v); },
         [&] { return int(io.GetVitcBurnInColumn()); },
         {{36, 37}, {37, 37}, {107, 107}, {108, 107}}},
        {"refresh rate",
         [&](int v) { box.SetRefreshRate(v); },
         [&] { return int(box.GetRefreshRate()); },
         {{0, 10}, {9, 10}, {10, 10}, {25, 25}, {42, 42}, {43, 42}}},
        {"space time",
         [&](int v) { box.SetSpaceTime(v); },
         [&] { return int(box.GetSpaceTime()); },
         {{0, 0}, {20, 20}, {21, 20}, {1000, 20}}},
    };
    for (Case const& c : cases)
        for (auto const& [argument, kept] : c.stored) {
            // The cases of one setter run on the same object, so each kept value must come from
            // its own argument and not from the one before.
            c.set(argument);
            EXPECT_EQ(c.get(), kept) << c.what << " " << argument;
        }
}

TEST(ShowNodesTest, DmxSourceChannelsAreMadeOnlyWhenSet)
{
    OutputBox box;
    // Reading a channel that was not set gives (0, 0) and must not add an entry to the map, as the
    // next check shows.
    DmxSourceChannel const none = box.GetDmxSourceChannel(2, 100);
    EXPECT_EQ(none, DmxSourceChannel(0, 0));
    EXPECT_TRUE(box.m_dmxSourceMap.empty());
    box.SetDmxSourceChannel(2, 100, DmxSourceChannel(3, 200));
    EXPECT_EQ(box.GetDmxSourceChannel(2, 100), DmxSourceChannel(3, 200));
    EXPECT_EQ(box.GetDmxSourceChannel(2, 101), DmxSourceChannel(0, 0));
    EXPECT_EQ(box.m_dmxSourceMap.size(), 1u);
    // The read of channel 101 added nothing to the inner map of universe 2 either.
    EXPECT_EQ(box.m_dmxSourceMap.at(2).size(), 1u);
}

TEST(ShowNodesTest, OnlyTimecodeIdsKeyTheLargestModelsOptions)
{
    testsupport::ScopedLogRecorder log{"TimecodeKeys"};
    OutputBox5200 box;
    TimecodeOptions options;
    options.nRegenFrames = 5;
    EXPECT_FALSE(box.SetTimecodeOptions(Dmx1, options));
    EXPECT_TRUE(box.GetTimecodeOptions().empty());
    ASSERT_FALSE(log->Texts().empty());
    // The id is written with its own stream operator, so the expected line follows however that
    // operator spells an id.
    qor::text_base<char> dmxText;
    dmxText << Dmx1;
    EXPECT_EQ(log->Texts().back(), "ID " + std::string(dmxText.c_str()) + " is not a valid timecode ID");

    ASSERT_TRUE(box.SetTimecodeOptions(Timecode(2), options));
    // One DMX id makes the whole map refused. Timecode 1 is valid but isn't taken over, and the
    // earlier entry for timecode 2 stays as it was.
    EXPECT_FALSE(box.SetTimecodeOptions(
        TimecodeOptionsMap{{Timecode(1), options}, {VirtualDevice::Id(VirtualDevice::DMX, 2), options}}));
    EXPECT_EQ(box.GetTimecodeOptions().size(), 1u);
    EXPECT_TRUE(box.HasTimecodeOptions(Timecode(2)));
    EXPECT_EQ(box.GetTimecodeOptions(Timecode(2)).nRegenFrames, 5u);

    EXPECT_FALSE(box.HasTimecodeOptions(Timecode(9)));
    // Caught by hand instead of with EXPECT_THROW, because the message is checked too. Asking for
    // missing options throws and does not create them.
    try {
        box.GetTimecodeOptions(Timecode(9));
        ADD_FAILURE() << "no exception";
    } catch (qor::invalid const& e) {
        EXPECT_EQ(Narrow(e.gwhat()), "Invalid timecode device ID");
    }
    // A valid map replaces the old one and is not merged with it: timecode 1 and 3 are in, and
    // timecode 2 is gone.
    ASSERT_TRUE(box.SetTimecodeOptions(TimecodeOptionsMap{{Timecode(1), options}, {Timecode(3), options}}));
    EXPECT_EQ(box.GetTimecodeOptions().size(), 2u);
    EXPECT_FALSE(box.HasTimecodeOptions(Timecode(2)));
}

// A DMX map that counts its copies: the session clones it through its
// registered copy, so every private copy the hooks make is counted.
struct CountedDmxMap : DmxMap {
    static constexpr xtti::type_code Code = 60830;
    CountedDmxMap() = default;
    // Counts copy construction only; assignment leaves the number alone.
    CountedDmxMap(CountedDmxMap const& other) : DmxMap(other) { ++copies; }
    CountedDmxMap& operator=(CountedDmxMap const&) = default;
    // Has to return this class's own code. With the base's code a clone would be made as a plain
    // DmxMap, and no copy would be counted.
    xtti::type_code GetTypeCode_private() const override { return Code; }
    // Shared by all tests in the process, so a test that reads it sets it to zero first.
    static int copies;
    static xtti::member_map const member_list;
};
int CountedDmxMap::copies = 0;
xtti::member_map const CountedDmxMap::member_list =
    XTTI_MEMBERS(CountedDmxMap, XTTI_BASE(Lumadex::DmxMap, Lumadex::DmxMap::TypeCode, 1, L"DmxMap"));

// The DMX map, object 0 of array 0, and the logical nodes, array 29, of a
// current show; nodes are added, updated and removed in edit sessions that
// are committed.
class NodeHooksTest : public ::testing::Test {
protected:
    static constexpr unsigned int Nodes = 29;

    // Runs after the members are built, so the recorder is already listening while the show is
    // filled and opened. Without a map, array 0 exists but is empty.
    explicit NodeHooksTest(bool withMap = true)
    {
        if (withMap) {
            auto* map = new CountedDmxMap;
            // A universe that belongs to owner 99, which is none of the nodes added here. It must
            // stay first in the list through all additions and removals.
            map->GetUniverses().push_back(new DmxMapUniverse(OBId(99), 0));
            m_show.Store(0, 0, map);
        }
        m_show.Open();
    }

    unsigned int Add(LogicalNode* node)
    {
        Comm::EditSession session(m_show.Database());
        Comm::object_reference ref;
        // The invalid id asks AddObject to choose one; the chosen id comes back in ref and is what
        // the tests use as the universes' owner.
        ref.id = Comm::invalid_object_id;
        EXPECT_TRUE(session.AddObject(Nodes, ref, Comm::ObjectRef<Comm::Object>(node), throw_on));
        // The DMX map is read back from the array only after this commit.
        EXPECT_TRUE(session.Commit(throw_on, Task::NullProgress));
        return ref.id;
    }
    void Remove(unsigned int id)
    {
        Comm::EditSession session(m_show.Database());
        EXPECT_TRUE(session.RemoveObject(Nodes, id, throw_on));
        EXPECT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    // The universes as (owner, number) in list order.
    std::vector<std::pair<unsigned int, unsigned int>> Universes() const
    {
        std::vector<std::pair<unsigned int, unsigned int>> list;
        // Gives an empty list when there is no map, so the result can't tell a missing map from an
        // empty one.
        auto const* map = dynamic_cast<DmxMap const*>(m_show.Array(0)->GetObject(0, throw_off).GetObject());
        if (!map)
            return list;
        for (DmxMapUniverse const& universe : map->GetUniverses()) {
            list.emplace_back(universe.obId.id, universe.universeId);
            EXPECT_TRUE(universe.fixtures.empty());
        }
        return list;
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> lines;
        // Takes the lines of the logical nodes at whatever level they were logged. The update test
        // below uses it for lines that appear only with the log mask opened up.
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.context == "Lumadex.LogicalNode")
                lines.push_back(record.text);
        return lines;
    }

    testsupport::CurrentShow m_show{{0, Nodes}};
    testsupport::ScopedLogRecorder m_log{"NodeHooksTest"};
};

TEST_F(NodeHooksTest, EachModelAppendsItsUniversesAndRemovalTakesThemWhereverTheyStand)
{
    using List = std::vector<std::pair<unsigned int, unsigned int>>;
    unsigned int const small = Add(new OutputBox240(1));
    EXPECT_EQ(Universes(), (List{{99, 0}, {small, 0}}));
    unsigned int const four = Add(new OutputBox1300(2));
    EXPECT_EQ(Universes(), (List{{99, 0}, {small, 0}, {four, 0}, {four, 1}, {four, 2}, {four, 3}}));
    unsigned int const large = Add(new OutputBox5200(3));
    unsigned int const visual = Add(new VisualizerNode(4));
    List const all = Universes();
    // Six universes stand before the large model: the seeded one, one of the RX 240 and four of
    // the RX 1300. Its sixteen start at index 6 and the visualiser's 64 at index 22. The size is
    // asserted because the loops index the list.
    ASSERT_EQ(all.size(), 6u + 16u + 64u);
    for (unsigned int n = 0; n < 16; ++n)
        EXPECT_EQ(all[6 + n], std::make_pair(large, n));
    for (unsigned int n = 0; n < 64; ++n)
        EXPECT_EQ(all[22 + n], std::make_pair(visual, n));
    EXPECT_TRUE(Errors().empty());

    // A plain DMX processor has no outputs: the map is not written.
    Add(new OutputBox(UserIdentifier(5)));
    EXPECT_EQ(Errors(), std::vector<std::string>{"No DMX output count found"});
    EXPECT_EQ(Universes(), all);

    // The four universes of this node stand in the middle of the list, at indexes 2 to 5. Removing
    // them has to keep the others in their order.
    Remove(four);
    List expected = all;
    std::erase_if(expected, [&](auto const& u) { return u.first == four; });
    EXPECT_EQ(Universes(), expected);
    // A node of other classes leaves the map alone; one that owns none writes it back unchanged.
    Add(new IOBox(6));
    // This node has no outputs, so neither adding nor removing it may change the list.
    Remove(Add(new OutputBox(UserIdentifier(7))));
    EXPECT_EQ(Universes(), expected);
    Remove(small);
    Remove(large);
    Remove(visual);
    // With all models gone, the universe of owner 99 is what remains.
    EXPECT_EQ(Universes(), (List{{99, 0}}));
}

// However many universes a model adds or removes, each hook copies the map once.
TEST_F(NodeHooksTest, EachHookCopiesTheDmxMapOnce)
{
    // Reset here because the count may already hold copies from other tests or from the fixture's
    // setup.
    CountedDmxMap::copies = 0;
    unsigned int const id = Add(new VisualizerNode(4));
    // Adding 64 universes still makes one copy; a hook that fetched the map again for each
    // universe would give 64.
    EXPECT_EQ(CountedDmxMap::copies, 1);
    EXPECT_EQ(Universes().size(), 65u);
    Remove(id);
    EXPECT_EQ(CountedDmxMap::copies, 2);
    EXPECT_EQ(Universes().size(), 1u);
}

// The same fixture with array 0 left empty.
class NoMapHooksTest : public NodeHooksTest {
protected:
    NoMapHooksTest() : NodeHooksTest(false) {}
};

TEST_F(NoMapHooksTest, WithoutADmxMapTheNodeIsStillAddedAndRemoved)
{
    unsigned int const id = Add(new OutputBox1300(2));
    EXPECT_TRUE(m_show.Array(Nodes)->GetObject(id, throw_off));
    Remove(id);
    EXPECT_FALSE(m_show.Array(Nodes)->GetObject(id, throw_off));
    // One line from the add and one from the remove. The hooks report the missing map but don't
    // stop the session.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"DMX map object not found", "DMX map object not found"}));
    // The hooks must not create a map in place of the missing one.
    EXPECT_FALSE(m_show.Array(0)->GetObject(0, throw_off));
}

// An update brings the largest model's priorities and timecode options into
// line with its device-id map; a holder of the record before sees it as it was.
TEST_F(NodeHooksTest, AnUpdateOfTheLargestModelDropsWhatIsUnmappedAndAddsNewTimecodeOptions)
{
    // Opens the log up so that the removal lines are recorded. The comma expression calls
    // LogicalNodeLogContext() first and then yields the name.
    testsupport::ScopedLogMask const debug{(LogicalNodeLogContext(), "Lumadex.LogicalNode"), Os::Log::All};
    auto* box = new OutputBox5200(3);
    box->GetAcnOutputPriorityMap().Map(Acn::UniverseAddress(1), AcnPriorityBuffer());
    // Universe 7 will be mapped below and keeps its priorities; universe 1 will not be and loses
    // them.
    box->GetAcnOutputPriorityMap().Map(Acn::UniverseAddress(7), AcnPriorityBuffer());
    TimecodeOptions kept;
    kept.nRegenFrames = 3;
    // Written straight into the member. The three ids take different paths below: 4 gets mapped, 5
    // is mapped and unmapped again, and 6 is never mapped.
    box->m_timecodeOptionsMap[Timecode(4)] = kept;
    box->m_timecodeOptionsMap[Timecode(5)] = kept;
    box->m_timecodeOptionsMap[Timecode(6)] = kept;
    // Adding the node does not tidy it: the record still has both universes and all three options
    // afterwards, though its device map is empty.
    unsigned int const id = Add(box);
    // Keeps a hold on the record as added, to compare it once the update is committed.
    Comm::ConstObjectRef<OutputBox5200> const before(m_show.Array(Nodes)->GetObject(id, throw_on));
    ASSERT_TRUE(before);

    // The changes below go to a separate copy, as the check that the earlier record's device map
    // is still empty confirms.
    Comm::ObjectRef<OutputBox5200> edited(m_show.Array(Nodes)->GetObject(id, throw_on).GetObject());
    DeviceIdMap& map = edited->GetDeviceIdMap();
    // The device index 7 is what ties this mapping to ACN universe 7.
    map.Map(Dmx1, Device(PhysicalDevice::DmxAcn, 7));
    // Timecode 3 has no options yet, so the update has to add them, with the type taken from this
    // LTC device and the rest at their defaults.
    map.Map(Timecode(3), Device(PhysicalDevice::TimecodeLtcUsbExternal, 0));
    map.Map(Timecode(4), Device(PhysicalDevice::TimecodeMidi, 0));
    map.Map(Timecode(5), Device(PhysicalDevice::TimecodeCdAudio, 0));
    // Leaves timecode 5 as if it had never been mapped, so its options must go together with those
    // of timecode 6.
    map.Unmap(Device(PhysicalDevice::TimecodeCdAudio, 0));
    // Drops the lines logged so far, so that the three counted below come from the update.
    m_log->Clear();
    {
        Comm::EditSession session(m_show.Database());
        ASSERT_TRUE(session.UpdateObject(Nodes, id, Comm::ObjectRef<Comm::Object>(edited.get()), throw_on));
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    // Fetched again after the commit, because the earlier reference still points to the old
    // record.
    Comm::ConstObjectRef<OutputBox5200> const after(m_show.Array(Nodes)->GetObject(id, throw_on));
    ASSERT_TRUE(after);
    std::list<Acn::UniverseAddress> const universes = after->GetAcnOutputPriorityMap().GetUniverseList();
    EXPECT_EQ(universes, std::list<Acn::UniverseAddress>{Acn::UniverseAddress(7)});
    TimecodeOptionsMap const& options = after->GetTimecodeOptions();
    // Of the original 4, 5 and 6 only 4 is left, and 3 is new.
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options.at(Timecode(3)).type, Hardware::TimecodeTypeLtc);
    EXPECT_EQ(options.at(Timecode(3)).nRegenFrames, TimecodeOptions().nRegenFrames);
    // Existing options are left as they are, their type included.
    EXPECT_EQ(options.at(Timecode(4)), kept);

    // The update replaced the record and didn't change it in place, so the old holder still sees
    // everything that was dropped.
    EXPECT_EQ(before->GetAcnOutputPriorityMap().GetUniverseList().size(), 2u);
    EXPECT_EQ(before->GetTimecodeOptions().size(), 3u);
    EXPECT_TRUE(before->GetDeviceIdMap().IsEmpty());

    std::vector<std::string> const lines = Errors();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Removing ACN priority map for unmapped universe 1");
    // rfind with position 0 tests for a prefix. The id that ends the line is left out, so the
    // order of the two removals isn't checked.
    EXPECT_EQ(lines[1].rfind("Removing timecode options for unmapped ID ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("Removing timecode options for unmapped ID ", 0), 0u);
}

TEST(ShowNodesTest, TimecodeOptionsOfEveryClass)
{
    testsupport::ScopedLogRecorder log{"TimecodeOfNodes"};
    testsupport::ScopedLogMask const info{(TimecodeOptionsLogContext(), "Lumadex.TimecodeOptions"), Os::Log::All};
    TimecodeOptions custom;
    custom.nRegenFrames = 11;
    auto* processor = new OutputBox5200(3);
    // Gives the large model options for timecode 1 and no other id, which the table below depends
    // on.
    processor->SetTimecodeOptions(Timecode(1), custom);
    // The cases refer to these by index: console, I/O processor, RX 5200, server and RX 1300.
    LogicalNodeRef const nodes[] = {LogicalNodeRef(new ConsoleClient(1)), LogicalNodeRef(new IOBox(2)),
                                    LogicalNodeRef(processor), LogicalNodeRef(new Lumadex::Server(4)),
                                    LogicalNodeRef(new OutputBox1300(5))};
    struct Case {
        char const* what;
        unsigned int node;
        VirtualDevice::Id id;
        bool found;
        char const* line; // the start of the line of a failure
    };
    // Failures come in two kinds. A node that supports timecode but has nothing for the id reports
    // the device, while a node without timecode support is named in the line with its number.
    Case const cases[] = {
        {"a console's one device", 0, Timecode(0), true, ""},
        {"a console's second device", 0, Timecode(1), false, "No timecode options present for device "},
        {"an I/O processor's one device", 1, Timecode(0), true, ""},
        {"a DMX processor's device with options", 2, Timecode(1), true, ""},
        {"a DMX processor's device without", 2, Timecode(0), false, "No timecode options present for device "},
        {"a server", 3, Timecode(0), false, "Node 4: Server does not support timecode"},
        {"a DMX model without options", 4, Timecode(0), false, "Node 5: RX 1300 does not support timecode"},
        {"a DMX id on a console", 0, Dmx1, false, "No timecode options present for device "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        log->Clear();
        TimecodeOptions read;
        // 77 marks the object before the read. A successful Get overwrites all of it, and a failed
        // one must leave it as it was.
        read.nFreeWheelFrames = 77;
        EXPECT_EQ(read.Get(nodes[c.node], c.id), c.found);
        if (c.found) {
            EXPECT_TRUE(log->Texts().empty());
            EXPECT_NE(read.nFreeWheelFrames, 77u);
        } else {
            EXPECT_EQ(read.nFreeWheelFrames, 77u);
            ASSERT_EQ(log->Texts().size(), 1u);
            EXPECT_EQ(log->Texts()[0].rfind(c.line, 0), 0u) << log->Texts()[0];
        }
    }
    EXPECT_EQ(TimecodeOptions::Get(nodes[2]).size(), 1u);
    // A console holds a single set of options, which appears in the map under timecode 0.
    EXPECT_EQ(TimecodeOptions::Get(nodes[0]).count(Timecode(0)), 1u);
    log->Clear();
    EXPECT_TRUE(TimecodeOptions::Get(nodes[3]).empty());
    // Asking for the whole map gives a shorter line than asking for one id: it doesn't name the
    // node.
    EXPECT_EQ(log->Texts(), std::vector<std::string>{"Node does not support timecode"});

    // A DMX id is refused on every class.
    for (LogicalNodeRef const& node : nodes) {
        // Set may replace the reference it is given, so it works on a copy. After a refusal that
        // copy must still point to the same node.
        LogicalNodeRef copy = node;
        log->Clear();
        EXPECT_FALSE(custom.Set(copy, Dmx1));
        EXPECT_EQ(copy.get(), node.get());
        ASSERT_EQ(log->Texts().size(), 1u);
        EXPECT_EQ(log->Texts()[0].rfind("Invalid timecode ID ", 0), 0u);
    }
    // A set writes a copy of the node, which the caller's reference holds.
    LogicalNodeRef console = nodes[0];
    ASSERT_TRUE(custom.Set(console, Timecode(0)));
    EXPECT_NE(console.get(), nodes[0].get());
    EXPECT_EQ(static_cast<ConsoleClient const*>(console.get())->timecodeOptions.nRegenFrames, 11u);
    // The original console keeps its own options; other holders of the node don't see the change.
    EXPECT_NE(static_cast<ConsoleClient const*>(nodes[0].get())->timecodeOptions.nRegenFrames, 11u);
    LogicalNodeRef large = nodes[2];
    // The large model accepts an id it had no options for and adds them, in the copy only.
    ASSERT_TRUE(custom.Set(large, Timecode(6)));
    EXPECT_TRUE(static_cast<OutputBox5200 const*>(large.get())->HasTimecodeOptions(Timecode(6)));
    EXPECT_FALSE(static_cast<OutputBox5200 const*>(nodes[2].get())->HasTimecodeOptions(Timecode(6)));
    LogicalNodeRef io = nodes[1];
    // An I/O processor has one timecode device, number 0, so there is no place to store options
    // for number 1.
    EXPECT_FALSE(custom.Set(io, Timecode(1)));
    LogicalNodeRef server = nodes[3];
    EXPECT_FALSE(custom.Set(server, Timecode(0)));
}

} // namespace

// Stands after the unnamed namespace because the macro is used at global scope. This registration
// is what gives the edit session the copy function that CountedDmxMap counts through.
XTTI_CLASS(ShowNodesTest_CountedDmxMap, CountedDmxMap, CountedDmxMap::Code, "ShowNodesTest::CountedDmxMap",
           CountedDmxMap::member_list, lifecycle);
