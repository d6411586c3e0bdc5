// The node's device mapping and log relay: one DMX interface added on a show
// of 100 nodes through the device manager (the interface read, the physical
// node and the processor's map changed and committed together) beside the
// same edit made and committed directly; and one relay poll of a
// buffer's worth of new lines beside the raw open, read, split and close.

#include "programs/rx5k/DmxDeviceManager.h"
#include "programs/rx5k/SyslogLines.h"
#include "programs/rx5k/SyslogRelay.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/os/osrootprefix.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Times two node jobs against hand-written equivalents, with the flag of each capture choosing the
// branch. NodeShow supplies the show and the static Node data that InterfaceAdd works on, and both
// of its branches change the same own node, found through the global node arrays. Each loop first
// restores its starting state with the timer paused, by removing the interface or by appending
// fresh lines, and then times a single add or poll. RawPoll carries its read position from one
// pass to the next through a reference.
constexpr unsigned int Nodes = 100;

// A show of 100 DMX processors and their machines; this program runs the first.
class NodeShow {
public:
    NodeShow()
    {
        xtti::initialise();
        // Must be set before the loop below, which copies the constant data into every physical
        // node.
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::OutputBox5200::TypeCode), 0));
        Node::persistentData = new Lumadex::PersistentNodeData;
        Node::persistentData->userNum = 1;
        // Array indexes start at 0 and user numbers at 1, so index 0 is user 1 and index 99 is
        // user 100. The logical and physical node of one machine share the index.
        for (unsigned int n = 0; n < Nodes; ++n) {
            m_show.Store(Lumadex::LogicalNodeArray::ArrayId, n, new Lumadex::OutputBox5200(n + 1));
            auto* physical = new Lumadex::PhysicalNode;
            physical->constNodeData = *Node::constantData;
            physical->nodeData.userNum = n + 1;
            m_show.Store(Lumadex::PhysicalNodeArray::ArrayId, n, physical);
        }
        // All the nodes are stored before the show opens; the own id is set afterwards, on the
        // array that GetArray then returns.
        m_show.Open();
        Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(0);
    }
    ~NodeShow()
    {
        // Clears the static node data, which would otherwise outlive this show and be seen by the
        // next benchmark.
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }
    Comm::Database& Database() const { return m_show.Database(); }

private:
    // Declared before the show, so the application is constructed first and destroyed last.
    testsupport::TestApplication m_application{L"rx5k"};
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
};

// The four ports of the interface in the own physical node and the map
// remapped to them, or the ports taken out, committed in one session.
void EditDirectly(Comm::Database& database, PhysicalDevice::Id const& first, bool add)
{
    // Both node updates go through this one session, so a single commit carries the device list
    // and the map together.
    Comm::EditSession session(database);
    Comm::ObjectRef<Lumadex::PhysicalNode> physical = Lumadex::PhysicalNodeArray::GetArray()->GetMyNode();
    PhysicalDevice::IdList& devices = physical->deviceList;
    if (add) {
        // The four ids differ only in their port, 0 to 3; type, vendor, product and serial number
        // come from the first.
        for (std::uint16_t port = 0; port < 4; ++port)
            devices.push_back(PhysicalDevice::Id(first.GetType(), first.GetVendorId(), first.GetProductId(),
                                                 first.GetSerialNumber(), port));
        devices.sort();
    } else {
        // Empties the whole list rather than looking for the four ports, which is enough because
        // this benchmark puts no other devices there.
        devices.clear();
    }
    Comm::ObjectRef<Lumadex::OutputBox> box(Lumadex::LogicalNodeArray::GetArray()->GetMyNode().get());
    // The logical node is written only when Remap returns true, while the physical node is written
    // every time because its list was edited above.
    if (box->GetDeviceIdMap().Remap(devices))
        Lumadex::LogicalNodeArray::GetArray()->UpdateMyNode(Lumadex::LogicalNodeRef(box.get()), session);
    Lumadex::PhysicalNodeArray::GetArray()->UpdateMyNode(physical, session);
    // A failed commit ends the run, so that its time is never counted as a completed edit.
    if (!session.Commit(throw_off, Task::NullProgress))
        throw std::runtime_error("the reference's map edit was not committed");
}

void InterfaceAdd(benchmark::State& state, bool ours)
{
    NodeShow show;
    testsupport::DeviceSimulator simulator;
    testsupport::DeviceIdentity identity;
    identity.productId = 23;
    identity.serialNumber = 0x100;
    // Plugged in before the manager starts, and needed by the lookup below, which dereferences the
    // first entry of the class map and so relies on there being one.
    simulator.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD, 0, identity);
    DmxDeviceManager manager;
    if (!manager.Initialize()) {
        state.SkipWithError("the device manager did not start");
        return;
    }
    Hardware::WidgetMapData const interface =
        *Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMDMXD).begin();
    // Product 23 and serial 0x100 repeat the simulated identity, so the direct edit adds ports for
    // the same interface.
    PhysicalDevice::Id const first(PhysicalDevice::DmxUsbInternal, 0x4755, 23, 0x100, 0);
    for (auto _ : state) {
        // The removal is left out of the timing. It also makes every timed add start with the
        // ports absent, the first pass included.
        state.PauseTiming();
        if (ours)
            manager.processRemove(interface);
        else
            EditDirectly(show.Database(), first, false);
        state.ResumeTiming();
        if (ours)
            manager.processAdd(interface);
        else
            EditDirectly(show.Database(), first, true);
    }
    // Stops the manager while the simulator and the show it works with still exist.
    manager.Shutdown();
}
BENCHMARK_CAPTURE(InterfaceAdd, gut, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InterfaceAdd, reference, false)->Unit(benchmark::kMillisecond);

// The lines one poll finds: forty of 100 bytes.
std::string const NewLines = [] {
    // Each line is 99 letters and a newline, so one batch is 40 x 100 = 4,000 bytes.
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += std::string(99, 'l') + "\n";
    return lines;
}();

// What a poll does by hand: open, size, read from the last position, split
// into lines, close.
std::size_t RawPoll(std::string const& path, std::uint64_t& position, char (&buffer)[SyslogRelay::BufferSize])
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    // Takes what lies past the last position, up to one buffer. With 8,000 bytes in the file and
    // position 4,000, that is 4,000 bytes or BufferSize, whichever is less. The subtraction is
    // unsigned and relies on the file never being shorter than position, which holds because
    // RelayPoll only appends.
    std::size_t const length =
        std::min<std::size_t>(static_cast<std::size_t>(st.st_size) - position, SyslogRelay::BufferSize);
    ssize_t const got = ::pread(fd, buffer, length, static_cast<off_t>(position));
    ::close(fd);
    std::size_t lines = 0;
    // A read that fails or finds nothing gives an empty view. The sum is of characters, not lines:
    // each line adds its length plus one, so even an empty line counts.
    std::size_t const taken = SplitSyslogLines(std::string_view(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
                                               [&](std::string_view line) { lines += line.size() + 1; });
    // Moves on by what the splitter returns, not by what was read, so bytes it leaves over are
    // read again by the next poll.
    position += taken;
    return lines;
}

void RelayPoll(benchmark::State& state, bool ours)
{
    testsupport::TempDir root;
    // Set before the relay is constructed and kept until after it is gone, so that system paths
    // resolve inside the temporary directory throughout.
    testsupport::ScopedRootPrefix const prefix(root.Path());
    ::mkdir((root / "var").c_str(), 0755);
    ::mkdir((root / "var/log").c_str(), 0755);
    std::string const path = root.WriteFile("var/log/syslog", "");
    SyslogRelay relay;
    // One untimed poll while the log is still empty, so that the relay's first encounter with the
    // file stays out of the measurement.
    relay.Poll();
    std::uint64_t position = 0;
    static char buffer[SyslogRelay::BufferSize];
    std::ofstream out(path, std::ios::app | std::ios::binary);
    for (auto _ : state) {
        state.PauseTiming();
        // The flush is needed because the readers open the file separately; without it the lines
        // could still sit in the stream's own buffer and the poll would miss them.
        out << NewLines << std::flush;
        state.ResumeTiming();
        if (ours)
            relay.Poll();
        else
            benchmark::DoNotOptimize(RawPoll(path, position, buffer));
    }
    // Counts one batch per pass, so 10 passes report 40,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * NewLines.size()));
}
BENCHMARK_CAPTURE(RelayPoll, gut, true);
BENCHMARK_CAPTURE(RelayPoll, reference, false);

} // namespace
