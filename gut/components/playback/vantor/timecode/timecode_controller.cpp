/*
 * Takes the frames read by the LTC and MIDI inputs, finds the virtual device each belongs to and
 * passes it, stamped on arrival, to that device's synthesiser. Initialize connects the signals,
 * enables the input the local node supports and builds the id map and the synthesisers; Finalize
 * undoes this and also cleans up after a failed Initialize. Node changes return through
 * ProcessNode, while plugging or unplugging a device edits the published nodes. m_lock guards the
 * id map, the LTC id cache and the synthesiser map, and frames are handed on outside it. A
 * simulator enabled for one of this node's sources mutes its synthesiser until it is disabled.
 */
#include "playback/vantor/timecode/timecode_controller.h"

#include "playback/playback/transport/pb_timecode_control.h"
#include "playback/vantor/midi/midicontroller.h"

#include "hardware/dravik/ltc/LtcWidget.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/database/comm_object_monitor.h"
#include "system/messaging/gut_signal.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"

#include <vector>

namespace pb::Timecode {

namespace {

// The interfaces' product id in the physical id; the widget does not give it.
constexpr PhysicalDevice::ProductId LtcProductId = 9;

// For log text only: a null pointer gives an empty string, and a character outside 7-bit ASCII
// becomes a question mark.
std::string Narrow(wchar_t const* text)
{
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text)
        narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return narrow;
}

} // namespace

#define TC_LOG(severity, message) OS_LOG(ControllerLogContext(), severity, message)

Os::Log::Context const& ControllerLogContext()
{
    // Built on first use, so logging does not depend on the order in which static objects are
    // initialised.
    static Os::Log::Context const context("Controller", TimecodeLogContext(), Os::Log::AllButDebug);
    return context;
}

Controller::Controller(QObject* parent) : Controller(SynthEnvironment::Default(), ControlTransceiver::Get(), parent) {}

// The environment is passed on to each synthesiser and supplies the clock for FrameRead. The
// transceiver must outlive the controller, as Finalize still disconnects from it during
// destruction.
Controller::Controller(SynthEnvironment const& environment, ControlTransceiver& control, QObject* parent)
    : QObject(parent), m_environment(environment), m_control(control)
{}

Controller::~Controller()
{
    // What Initialize enabled (the LTC devices, the MIDI input and their
    // threads) must not outlive the controller; Finalize is left alone when
    // nothing was enabled, since the MIDI input may be another's.
    if (m_initialized.load()) {
        Finalize();
        return;
    }
    // Taken out under the lock but released at the end of the destructor, when the lock is free
    // again.
    std::map<VirtualDevice::Id, SynthRef> synths;
    {
        Os::Key const key(m_lock);
        synths.swap(m_synths);
    }
}

// Returns true when already initialized, without connecting anything twice. Each failure after the
// flag is set goes through Finalize, so a false result leaves nothing connected or enabled and the
// call can be repeated.
bool Controller::Initialize()
{
    TC_LOG(Os::Log::Debug, "Initializing Timecode controller");
    if (m_initialized.load()) {
        TC_LOG(Os::Log::Information, "Timecode controller already initialized");
        return true;
    }
    m_initialized.store(true);
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (array) {
        // A direct connection runs the handler in whichever thread raises the signal, which is why
        // the handlers take m_lock around the shared maps.
        Verify(connect(array.get(), &Comm::Array::txChangeAsTemplate, this, &Controller::processLogicalNodeChange,
                       Qt::DirectConnection));
    }
    Verify(connect(&m_control, &ControlTransceiver::enabledReceived, this, &Controller::processEnabled,
                   Qt::DirectConnection));
    Verify(connect(&m_control, &ControlTransceiver::disabledReceived, this, &Controller::processDisabled,
                   Qt::DirectConnection));

    Comm::ConstObjectRef<Lumadex::LogicalNode> node;
    if (array) {
        m_nodeId.store(array->GetMyNodeId());
        node = array->GetMyNode();
    }
    // Without an array m_nodeId keeps its former value, so it is the empty node that ends the
    // attempt in that case.
    if (m_nodeId.load() == 0xFFFFFFFF || !node) {
        TC_LOG(Os::Log::Error, "Local logical node not found");
        Finalize();
        return false;
    }
    if (IsSupported(node, PhysicalDevice::TimecodeLtcUsbExternal)) {
        // The listener and both signals are in place before Enable, so that devices or frames
        // appearing as it runs are not missed.
        Verify(m_ltc.AddFrameListener(*this));
        Verify(connect(&m_ltc, &Hardware::Timecode::Device::deviceAdded, this, &Controller::processAdd,
                       Qt::DirectConnection));
        Verify(connect(&m_ltc, &Hardware::Timecode::Device::deviceRemoved, this, &Controller::processRemove,
                       Qt::DirectConnection));
        m_ltc.Enable();
    }
    if (IsSupported(node, PhysicalDevice::TimecodeMidi)) {
        Trap(!MidiController::Is());
        Verify(MidiController::Get().AddFrameListener(*this));
        MidiController::Get().Enable();
    }
    // Success returns from inside this chain; the Finalize below it is reached only when one of
    // the two steps failed.
    if (!InitIdMap(node)) {
        TC_LOG(Os::Log::Error, "Init from ID map failed");
    } else if (ProcessNode(node)) {
        return true;
    } else {
        TC_LOG(Os::Log::Error, "Init from logical node failed");
    }
    Finalize();
    return false;
}

void Controller::Finalize()
{
    TC_LOG(Os::Log::Debug, "Shutting down Timecode controller");
    // One signal at a time: the transceiver counts its connections by signal.
    disconnect(&m_control, &ControlTransceiver::enabledReceived, this, &Controller::processEnabled);
    disconnect(&m_control, &ControlTransceiver::disabledReceived, this, &Controller::processDisabled);
    // The null signal and slot stand for all connections from the LTC device to this object.
    disconnect(&m_ltc, nullptr, this, nullptr);
    m_ltc.RemoveFrameListener(*this);
    m_ltc.Disable();
    // Get is called only after Is has confirmed that a MIDI controller exists.
    if (MidiController::Is()) {
        disconnect(&MidiController::Get(), nullptr, this, nullptr);
        MidiController::Get().RemoveFrameListener(*this);
        MidiController::Get().Disable();
    }
    // A later Initialize connects again: each change is then handled once.
    if (qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray())
        disconnect(array.get(), nullptr, this, nullptr);
    // Outlives the locked block below, so synthesisers given up here are released with m_lock free
    // and do not hold up other threads that need the maps.
    std::map<VirtualDevice::Id, SynthRef> released;
    {
        Os::Key const key(m_lock);
        m_idMap.Clear();
        m_ltcIds.clear();
        released.swap(m_synths);
        m_initialized.store(false);
    }
}

// Compares exact type codes, and each input type has a different one, so a node gets at most one
// of the two inputs. Another kind of OutputBox gets neither, although InitIdMap and ProcessNode
// accept it.
bool Controller::IsSupported(Comm::ConstObjectRef<Lumadex::LogicalNode> const& node, PhysicalDevice::Type type) const
{
    if (!node)
        return false;
    xtti::type_code const code = node->GetTypeCode_private();
    switch (type) {
    case PhysicalDevice::TimecodeLtcUsbExternal:
        return code == Lumadex::OutputBox5200::TypeCode;
    case PhysicalDevice::TimecodeMidi:
        return code == Lumadex::ConsoleClient::TypeCode;
    default:
        return false;
    }
}

// Runs for every frame through GetVirtualId, so LTC ids are cached by widget path and the widget
// is asked for its serial number only on a miss. That read happens without the lock; if two
// threads miss together, emplace keeps the first entry.
PhysicalDevice::Id Controller::GetPhysicalId(Hardware::Timecode::Device::Id const& id) const
{
    if (id.device == &m_ltc) {
        Hardware::WidgetMapData const data = m_ltc.GetWidget(id.index);
        std::wstring const path(data.GetPath().c_str());
        {
            Os::Key const key(m_lock);
            if (auto const it = m_ltcIds.find(path); it != m_ltcIds.end())
                return it->second;
        }
        Hardware::LtcWidget widget(data);
        PhysicalDevice::Id const physical(PhysicalDevice::TimecodeLtcUsbExternal, widget.GetVendorId(), LtcProductId,
                                          widget.SerialNumber(), 0);
        // A serial number of 0 is a read that failed: ask again next time.
        if (physical.GetSerialNumber() != 0) {
            Os::Key const key(m_lock);
            m_ltcIds.emplace(path, physical);
        }
        return physical;
    }
    // MIDI input has no serial number to tell devices apart; this fixed id has to equal the one
    // InitIdMap maps for a console.
    if (MidiController::Is() && id.device == &MidiController::Get())
        return {PhysicalDevice::TimecodeMidi, 0, 0, 0, 0};
    return {PhysicalDevice::Invalid, 0, 0, 0, 0};
}

VirtualDevice::Id Controller::GetVirtualId(Hardware::Timecode::Device::Id const& id) const
{
    // Resolved before the lock is taken, because GetPhysicalId locks m_lock itself.
    PhysicalDevice::Id const physical = GetPhysicalId(id);
    Os::Key const key(m_lock);
    return m_idMap.GetVirtualId(physical);
}

// An output box has its map fitted to the physical device list and published, and m_idMap is then
// filled by ProcessNode. Any other node must have MIDI options for timecode device 0, which is
// mapped here directly; missing options or another type give false.
bool Controller::InitIdMap(Comm::ConstObjectRef<Lumadex::LogicalNode> const& node)
{
    TC_LOG(Os::Log::Debug, "Initializing device ID map");
    qor::counted_ref<Lumadex::PhysicalNodeArray> const physicalNodes = Lumadex::PhysicalNodeArray::GetArray();
    Comm::ObjectRef<Lumadex::PhysicalNode> const physical =
        physicalNodes ? physicalNodes->GetMyNode() : Comm::ObjectRef<Lumadex::PhysicalNode>();
    if (!physical) {
        TC_LOG(Os::Log::Error, "Physical node not found");
        return false;
    }
    if (dynamic_cast<Lumadex::OutputBox const*>(node.get()) != nullptr) {
        // The node from the array is const, so the map is changed on a clone and published from
        // there.
        Lumadex::LogicalNodeRef copy(node->Clone());
        auto* box = dynamic_cast<Lumadex::OutputBox*>(copy.operator->());
        box->GetDeviceIdMap().Remap(physical->deviceList);
        TC_LOG(Os::Log::Debug, "Publishing device ID map: " << box->GetDeviceIdMap());
        if (!Lumadex::LogicalNodeArray::GetArray()->UpdateMyNode(copy)) {
            TC_LOG(Os::Log::Error, "Logical node commit failure");
            return false;
        }
        return true;
    }
    VirtualDevice::Id const device(VirtualDevice::Timecode, 0);
    Lumadex::TimecodeOptions options;
    if (!options.Get(node, device))
        return false;
    if (options.type == Hardware::TimecodeTypeMidi) {
        Os::Key const key(m_lock);
        bool const b = m_idMap.Map(device, PhysicalDevice::Id(PhysicalDevice::TimecodeMidi, 0, 0, 0, 0));
        Trap(!b);
        return true;
    }
    TC_LOG(Os::Log::Error, "Unsupported timecode type " << Narrow(xtti::_txt(options.type)).c_str());
    return false;
}

// Brings the synthesisers in line with the node's options and may be called again at each change.
// With synthesisers for 0 and 1 and options for 0 and 2, it reconfigures 0, creates 2 and releases
// 1.
bool Controller::ProcessNode(Comm::ConstObjectRef<Lumadex::LogicalNode> const& node)
{
    Lumadex::TimecodeOptionsMap const options = Lumadex::TimecodeOptions::Get(node);
    // Declared before the key, so it is destroyed after it: dropped synthesisers are released once
    // m_lock is free.
    std::vector<SynthRef> released;
    Os::Key const key(m_lock);
    for (auto const& [device, option] : options) {
        // For a new device this inserts an empty reference, which the next lines fill.
        SynthRef& synth = m_synths[device];
        if (!synth)
            synth = new Synth(Id(m_nodeId.load(), device), m_environment);
        synth->Configure(option);
        synth->Start();
    }
    for (auto it = m_synths.begin(); it != m_synths.end();) {
        if (options.count(it->first) == 0) {
            released.push_back(it->second);
            it = m_synths.erase(it);
        } else {
            ++it;
        }
    }
    // For a node that is not an output box, the map made by InitIdMap stays in place.
    if (auto const* box = dynamic_cast<Lumadex::OutputBox const*>(node.get()))
        m_idMap = box->GetDeviceIdMap();
    return true;
}

// The reference returned keeps the synthesiser alive even if a node change drops it from the map;
// an unknown id gives an empty one.
SynthRef Controller::GetSynth(VirtualDevice::Id const& id) const
{
    Os::Key const key(m_lock);
    auto const it = m_synths.find(id);
    return it == m_synths.end() ? SynthRef() : it->second;
}

Lumadex::DeviceIdMap Controller::GetIdMap() const
{
    Os::Key const key(m_lock);
    return m_idMap;
}

void Controller::processLogicalNodeChange(Gut::Signal const& signal)
{
    using Change = Comm::ObjectMonitor<Lumadex::LogicalNode>::ChangeSignal;
    // Signals of another type, and changes that leave no node behind, are ignored.
    if (auto const* change = dynamic_cast<Change const*>(&signal); change && change->after)
        ProcessNode(change->after);
}

void Controller::FrameRead(Hardware::Timecode::Device::Id const& id, Hardware::Timecode::Frame const& frame)
{
    // Stamped first, so that time spent on the lookup, which may include reading a serial number,
    // does not count as delay of the frame.
    Os::TimeMs const time = m_environment.clock->Stamp();
    VirtualDevice::Id const device = GetVirtualId(id);
    SynthRef synth;
    {
        Os::Key const key(m_lock);
        auto const it = m_synths.find(device);
        if (it == m_synths.end()) {
            TC_LOG(Os::Log::Debug, "No synth found for virtual ID " << device);
            return;
        }
        // The copied reference lets Input run without the lock and keeps the synthesiser alive
        // should ProcessNode remove it meanwhile.
        synth = it->second;
    }
    synth->Input(time, frame);
}

void Controller::processEnabled(pb::Timecode::Id const& id, Gut::Guid const& sender)
{
    // Inverted on purpose: an enabled simulator takes over the source, so the local output is
    // switched off.
    SetEmit(id, sender, false);
}

void Controller::processDisabled(pb::Timecode::Id const& id, Gut::Guid const& sender)
{
    SetEmit(id, sender, true);
}

void Controller::SetEmit(pb::Timecode::Id const& id, Gut::Guid const& sender, bool enable)
{
    // Announcements reach the whole group; those about other nodes' sources are dropped before the
    // lock is taken.
    if (id.GetNodeId() != m_nodeId.load())
        return;
    Os::Key const key(m_lock);
    auto const it = m_synths.find(id.GetDeviceId());
    if (it == m_synths.end())
        return;
    if (enable) {
        TC_LOG(Os::Log::Information, "Enabling timecode generation for timecode ID "
                                         << id << " due to detection of simulator disable from " << sender);
        it->second->EnableEmit();
    } else {
        TC_LOG(Os::Log::Information, "Disabling timecode generation for timecode ID "
                                         << id << " due to detection of simulator enable from " << sender);
        it->second->DisableEmit();
    }
}

// Applies `change` to a clone of the physical device list and, for an output box, refits the id
// map to the result. Both nodes are edited in one session, so a single Commit publishes them
// together.
template <class Change>
void Controller::UpdateDevices(Hardware::Timecode::Device::Id const& id, char const* verb, Change const& change)
{
    Comm::Database* const database = Lumadex::Database::Get();
    qor::counted_ref<Lumadex::PhysicalNodeArray> const physicalNodes = Lumadex::PhysicalNodeArray::GetArray();
    Comm::ObjectRef<Lumadex::PhysicalNode> const mine =
        physicalNodes ? physicalNodes->GetMyNode() : Comm::ObjectRef<Lumadex::PhysicalNode>();
    if (database == nullptr || !mine) {
        TC_LOG(Os::Log::Error, "Physical node not found");
        return;
    }
    Comm::EditSession session(*database);
    Comm::ObjectRef<Lumadex::PhysicalNode> physical(mine->Clone());
    PhysicalDevice::Id const physicalId = GetPhysicalId(id);
    TC_LOG(Os::Log::Debug, verb << physicalId);
    change(physical->deviceList, physicalId);

    qor::counted_ref<Lumadex::LogicalNodeArray> const logicalNodes = Lumadex::LogicalNodeArray::GetArray();
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node =
        logicalNodes ? logicalNodes->GetMyNode() : Comm::ConstObjectRef<Lumadex::LogicalNode>();
    if (dynamic_cast<Lumadex::OutputBox const*>(node.get()) != nullptr) {
        Lumadex::LogicalNodeRef copy(node->Clone());
        auto* box = dynamic_cast<Lumadex::OutputBox*>(copy.operator->());
        // The logical node is published only when Remap reports true; otherwise the session
        // carries just the physical node.
        if (box->GetDeviceIdMap().Remap(physical->deviceList)) {
            {
                // Set before the commit, so frames from the device are already looked up in the
                // new map.
                Os::Key const key(m_lock);
                m_idMap = box->GetDeviceIdMap();
            }
            if (!logicalNodes->UpdateMyNode(copy, session))
                TC_LOG(Os::Log::Error, "Logical node update failure");
        }
    }
    if (!physicalNodes->UpdateMyNode(physical, session)) {
        TC_LOG(Os::Log::Error, "Physical node update failure");
        // Leaves without Commit, so the logical node update made in this session is not committed
        // either.
        return;
    }
    if (!session.Commit(throw_off, Task::NullProgress))
        TC_LOG(Os::Log::Error, "Device add commit failure");
}

void Controller::processAdd(Hardware::Timecode::Device::Id const& id)
{
    UpdateDevices(id, "Adding timecode device ", [](PhysicalDevice::IdList& list, PhysicalDevice::Id const& added) {
        // A device already listed, for example one known from an earlier run, is not entered
        // twice.
        if (std::find(list.begin(), list.end(), added) == list.end())
            list.push_back(added);
        list.sort();
    });
}

void Controller::processRemove(Hardware::Timecode::Device::Id const& id)
{
    UpdateDevices(id, "Removing device ",
                  [](PhysicalDevice::IdList& list, PhysicalDevice::Id const& removed) { list.remove(removed); });
    // The cache entry is dropped only after UpdateDevices has used it: with the widget gone, its
    // serial number might no longer be readable. Dropping it also makes a different device on the
    // same path be read afresh.
    if (id.device == &m_ltc) {
        std::wstring const path(m_ltc.GetWidget(id.index).GetPath().c_str());
        Os::Key const key(m_lock);
        m_ltcIds.erase(path);
    }
}

} // namespace pb::Timecode
