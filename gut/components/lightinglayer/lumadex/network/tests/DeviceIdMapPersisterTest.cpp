// The device-id map persister of a DMX-processor node program: its file in
// the persistent directory, and the writes that changes of the own logical
// node cause, told to it as the logical-node array tells them.

#include "lightinglayer/lumadex/network/lumadex_device_id_map_persister.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/database/comm_object_monitor.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace {

using Lumadex::DeviceIdMap;
using Lumadex::DeviceIdMapPersister;
using Lumadex::LogicalNode;
using Lumadex::OutputBox5200;
using NodeChange = Comm::ObjectMonitor<LogicalNode>::ChangeSignal;

// Ids made here differ in the serial alone, so two maps differ just by which serial sits on which
// DMX number.
PhysicalDevice::Id Usb(std::uint32_t serial)
{
    return PhysicalDevice::Id(PhysicalDevice::DmxUsbExternal, 0x0403, 0x6001, serial, 0);
}

// A DMX processor whose map sends DMX 1 and 2 to the devices given.
Comm::ConstObjectRef<LogicalNode> Box(std::uint32_t first, std::uint32_t second, wchar_t const* name = L"box")
{
    // Each call builds a new node, so two boxes with the same serials are equal in content but
    // never the same object. The name can vary without touching the map.
    Comm::ObjectRef<LogicalNode> node(new OutputBox5200(3));
    auto& box = static_cast<OutputBox5200&>(*node);
    box.userId.userName = name;
    DeviceIdMap& map = box.GetDeviceIdMap();
    map.Map(VirtualDevice::Id(VirtualDevice::DMX, 1), Usb(first));
    map.Map(VirtualDevice::Id(VirtualDevice::DMX, 2), Usb(second));
    return Comm::ConstObjectRef<LogicalNode>(node);
}

// Gives each test its own application directory, node identity and log recorder. The show is
// optional, so that a test can close it and open another while the persister, reached through
// Get(), lives on.
class DeviceIdMapPersisterTest : public ::testing::Test {
protected:
    DeviceIdMapPersisterTest()
    {
        // The 2 is the number that appears in the file name Path() expects; the boxes are built
        // with 3, which must not show up there.
        Node::constantData.reset(new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(1133), 2));
    }
    // The node data is static and would otherwise carry over into the next test.
    ~DeviceIdMapPersisterTest() override { Node::constantData.reset(); }

    // Opens a show whose logical-node array the persister follows.
    void OpenShow()
    {
        // A show that is still open is destroyed by emplace before the new one is built.
        m_show.emplace(std::initializer_list<unsigned int>{},
                       std::initializer_list<Comm::SchemaRef>{Lumadex::LogicalNodeArray::GetSchema()});
        m_show->Open();
    }
    void CloseShow() { m_show.reset(); }
    // The array tells the own node's change.
    void Change(Comm::ConstObjectRef<LogicalNode> const& before, Comm::ConstObjectRef<LogicalNode> const& after)
    {
        // Just the signal is sent and no node is stored, so a test can give any pair as before and
        // after. A show must be open, since the array is dereferenced.
        NodeChange const change(before, after);
        Lumadex::LogicalNodeArray::GetArray()->txChangeAsTemplate(change);
    }
    std::size_t Writes() const
    {
        std::size_t writes = 0;
        // Writes are counted by their log lines: rfind at position 0 matches only at the start of
        // a text, and each match adds 1. The count runs from the last Clear() of the log.
        for (std::string const& text : m_log->Texts())
            writes += text.rfind("Persisting device ID map: ", 0) == 0;
        return writes;
    }
    std::string Path() const { return m_application.Dir() / "home/.gut/persistent/rx5k_2_device_id_map.z3"; }

    testsupport::TestApplication m_application{L"rx5k"};
    std::optional<testsupport::CurrentShow> m_show;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"DeviceIdMapPersisterTest"};
    // The comma expression calls Get() first, so the persister exists before the mask is set for
    // its context by name. The write lines that Writes() counts depend on this mask.
    testsupport::ScopedLogMask const m_debug{(DeviceIdMapPersister::Get(), "Lumadex.DeviceIdMapPersister"),
                                             Os::Log::All};
};

TEST_F(DeviceIdMapPersisterTest, WithoutAShowThereIsNoMapAndNothingIsConnected)
{
    CloseShow();
    EXPECT_FALSE(DeviceIdMapPersister::Get().GetIdMap());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Logical node array not found"), 1u);

    // Joined, the next call succeeds; no file yet gives no map.
    OpenShow();
    EXPECT_FALSE(DeviceIdMapPersister::Get().GetIdMap());
    // Narrowed character by character, which is enough as long as the path is plain ASCII.
    qor::gstring const wide = DeviceIdMapPersister::Get().GetPath();
    EXPECT_EQ(std::string(wide.begin(), wide.end()), Path());
}

TEST_F(DeviceIdMapPersisterTest, EachChangedMapIsWrittenOnceAndReadBackSet)
{
    OpenShow();
    DeviceIdMapPersister& persister = DeviceIdMapPersister::Get();
    EXPECT_FALSE(persister.GetIdMap());
    // A second call must not connect a second time; if it did, each change below would be written
    // twice and the expected counts of 1 would fail.
    EXPECT_FALSE(persister.GetIdMap());

    // The steps run in order against one persister. A write depends on the maps in the signal: the
    // renamed box has an equal map and writes nothing, while the ConsoleClient offers no such map
    // to compare, so Box(2, 1) is written again though the file already holds it. The last step
    // has no node to write, which leaves that map in the file.
    struct Step {
        char const* name;
        Comm::ConstObjectRef<LogicalNode> before;
        Comm::ConstObjectRef<LogicalNode> after;
        std::size_t writes;
    } const steps[] = {
        {"the first change, with no node before", {}, Box(1, 2), 1},
        {"an equal map under another name", Box(1, 2), Box(1, 2, L"renamed"), 0},
        {"the entries reordered", Box(1, 2), Box(2, 1), 1},
        {"a node of another class before",
         Comm::ConstObjectRef<LogicalNode>(Comm::ObjectRef<LogicalNode>(new Lumadex::ConsoleClient(3))), Box(2, 1), 1},
        {"the node gone", Box(2, 1), {}, 0},
    };
    for (Step const& step : steps) {
        m_log->Clear();
        Change(step.before, step.after);
        EXPECT_EQ(Writes(), step.writes) << step.name;
    }
    // The last map written, set although the node's was not.
    Comm::ObjectRef<DeviceIdMap> const read = persister.GetIdMap();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsSet());
    // The temporary box lives until the end of the full expression, so the reference to its map
    // holds during the comparison.
    EXPECT_TRUE(*read == static_cast<OutputBox5200 const&>(*Box(2, 1)).GetDeviceIdMap());
}

TEST_F(DeviceIdMapPersisterTest, WritesGoOnInTheNextShowAndAFailedWriteIsRetried)
{
    OpenShow();
    ASSERT_FALSE(DeviceIdMapPersister::Get().GetIdMap());
    Change({}, Box(1, 2));
    CloseShow();
    OpenShow();
    // The file from the first show is found, and this call also joins the new show's array. The
    // single write that follows shows that the change is neither missed nor handled twice.
    ASSERT_TRUE(DeviceIdMapPersister::Get().GetIdMap());
    m_log->Clear();
    Change(Box(1, 2), Box(3, 4));
    EXPECT_EQ(Writes(), 1u);

    // The file's place taken by a directory: the write fails.
    ASSERT_EQ(::unlink(Path().c_str()), 0);
    // mkdir fails on an existing name, hence the unlink before it. The directory is removed again
    // below so that the next write can succeed.
    ASSERT_EQ(::mkdir(Path().c_str(), 0755), 0);
    m_log->Clear();
    Change(Box(3, 4), Box(5, 6));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Device ID map not written to " + Path()), 1u);
    ASSERT_EQ(::rmdir(Path().c_str()), 0);
    // An equal map next still writes.
    m_log->Clear();
    // Both maps are equal, which by itself causes no write, as the renamed box shows in the test
    // above. The write comes from the failed one before it, and the file then holds serials 5 and
    // 6.
    Change(Box(5, 6), Box(5, 6, L"again"));
    EXPECT_EQ(Writes(), 1u);
    Comm::ObjectRef<DeviceIdMap> const read = DeviceIdMapPersister::Get().GetIdMap();
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == static_cast<OutputBox5200 const&>(*Box(5, 6)).GetDeviceIdMap());
}

} // namespace
