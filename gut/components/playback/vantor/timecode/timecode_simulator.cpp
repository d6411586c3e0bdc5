/*
 * Drives simulated timecode devices from control commands and turns what they produce into stamped
 * frames for the cuelists and the LAN. An enable command builds the device of a node on first
 * need; start, stop, jump, disable and query act only on a device that already exists. Frames
 * travel the other way, from the device's frameRead signal through processFrame to the outputs.
 * Commands hold m_lock for their whole work on a device, while the frame path takes just
 * m_tableLock, so a command can wait for an instance's thread to end while that thread finishes
 * its frame.
 */
#include "playback/vantor/timecode/timecode_simulator.h"

#include "playback/playback/transport/pb_timecode_control.h"
#include "playback/playback/transport/pb_timecode_data.h"

#include "hardware/hardware/timecode/timecode_device_sim.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"
#include "system/os/oslog.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

namespace pb::Timecode {

namespace {

// A child context without Debug, so that the line written for each frame in processFrame can be
// switched apart from the Debug lines of the commands.
Os::Log::Context const& FrameContext()
{
    static Os::Log::Context const context("Frame", SimulatorLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

#define SIM_LOG(severity, message) OS_LOG(SimulatorLogContext(), severity, message)

Os::Log::Context const& SimulatorLogContext()
{
    static Os::Log::Context const context("Simulator", TimecodeLogContext(), Os::Log::All);
    return context;
}

Simulator::Simulator(QObject* parent)
    : Simulator(ControlTransceiver::Get(), &DataTransceiver::Get(), Os::MonotonicClock(), CuelistSink(), parent)
{}

Simulator::Simulator(ControlTransceiver& control, DataTransceiver const* lan, Os::MillisecondSource const& clock,
                     FrameSink const& cuelists, QObject* parent)
    : QObject(parent), m_control(control), m_lan(lan), m_clock(clock), m_cuelists(cuelists)
{}

// Finalize has to run before the members go: instance threads still reach the tables, the locks
// and the sink through processFrame.
Simulator::~Simulator()
{
    Finalize();
}

bool Simulator::Initialize()
{
    Os::Key const key(m_lock);
    // A second call must not connect again, or each command would be handled twice.
    if (m_initialized)
        return true;
    m_initialized = true;
    if (qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray()) {
        m_connections.push_back(
            connect(array.get(), &Comm::Array::txObjectChange, this, &Simulator::processObjects, Qt::DirectConnection));
        Verify(m_connections.back());
    }
    // Each by its signal, so that the transceiver counts it; a command still
    // being delivered after Finalize finds the simulator finalized.
    auto const link = [this](auto signal, auto slot) {
        // A direct connection runs the slot on the emitting thread before the emit returns, so
        // commands may arrive on several threads at once; m_lock puts them in order.
        return connect(&m_control, signal, this, slot, Qt::DirectConnection);
    };
    for (QMetaObject::Connection const& connection :
         {link(&ControlTransceiver::startReceived, &Simulator::processStart),
          link(&ControlTransceiver::stopReceived, &Simulator::processStop),
          link(&ControlTransceiver::queryReceived, &Simulator::processQuery),
          link(&ControlTransceiver::enableReceived, &Simulator::processEnable),
          link(&ControlTransceiver::disableReceived, &Simulator::processDisable),
          link(&ControlTransceiver::jumpReceived, &Simulator::processJump)}) {
        Verify(connection);
        m_connections.push_back(connection);
    }
    return true;
}

void Simulator::Finalize()
{
    Os::Key const key(m_lock);
    for (QMetaObject::Connection const& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    // The instances stop, their threads waited for, while the table still
    // knows their devices: a last frame finds its device.
    std::vector<Hardware::Timecode::DeviceSim*> devices;
    {
        // The pointers are copied out because Stop waits for a thread that may itself be waiting
        // for m_tableLock in processFrame; stopping with the table locked could hang both. They
        // stay valid in the meantime, since m_sims changes only under m_lock, which is held
        // throughout.
        qor::checked_lock const table(m_tableLock);
        for (auto const& [node, device] : m_sims)
            devices.push_back(device.get());
    }
    for (Hardware::Timecode::DeviceSim* device : devices)
        for (std::uint32_t const instance : device->GetInstances())
            device->Stop(instance);
    std::map<std::uint32_t, std::unique_ptr<Hardware::Timecode::DeviceSim>> gone;
    {
        qor::checked_lock const table(m_tableLock);
        // The swap moves the devices into a local, so they are destroyed when the function
        // returns: after m_tableLock is released, but still under m_lock.
        gone.swap(m_sims);
        m_lastFrameTimes.clear();
        m_formats.clear();
    }
    m_initialized = false;
}

bool Simulator::IsInitialized() const
{
    Os::Key const key(m_lock);
    return m_initialized;
}

Hardware::Timecode::DeviceSim* Simulator::GetDevice(std::uint32_t node) const
{
    return Find(node);
}

// The table lock covers the lookup alone, not the use of the result. The commands keep m_lock
// while they use the pointer, which stops Finalize from destroying the device under them; a caller
// of GetDevice has no such hold and must not keep the pointer past Finalize.
Hardware::Timecode::DeviceSim* Simulator::Find(std::uint32_t node) const
{
    qor::checked_lock const table(m_tableLock);
    auto const it = m_sims.find(node);
    return it == m_sims.end() ? nullptr : it->second.get();
}

void Simulator::SetFormat(Id const& id, Hardware::TimecodeFormat format)
{
    qor::checked_lock const table(m_tableLock);
    m_formats[id] = format;
}

// Drops the time of the last frame, so the next one counts as a first frame with interval 0
// instead of spanning the pause.
void Simulator::Forget(Id const& id)
{
    qor::checked_lock const table(m_tableLock);
    m_lastFrameTimes.erase(id);
}

// A start for a node without a device is ignored: only processEnable creates one.
void Simulator::processStart(pb::Timecode::Id const& id, Gut::Guid const&)
{
    Os::Key const key(m_lock);
    if (Hardware::Timecode::DeviceSim* const device = m_initialized ? Find(id.GetNodeId()) : nullptr) {
        SIM_LOG(Os::Log::Debug, "Starting simulator for timecode ID " << id);
        device->Start(id.GetDeviceId().GetIndex());
    }
}

void Simulator::processStop(pb::Timecode::Id const& id, Gut::Guid const&)
{
    Os::Key const key(m_lock);
    if (Hardware::Timecode::DeviceSim* const device = m_initialized ? Find(id.GetNodeId()) : nullptr) {
        SIM_LOG(Os::Log::Debug, "Stopping simulator for timecode ID " << id);
        device->Stop(id.GetDeviceId().GetIndex());
        // Comes after Stop, because a last frame delivered while stopping would store its time
        // again.
        Forget(id);
    }
}

void Simulator::processJump(pb::Timecode::Id const& id, Gut::Guid const&, Hardware::Timecode::Frame const& frame)
{
    Os::Key const key(m_lock);
    if (Hardware::Timecode::DeviceSim* const device = m_initialized ? Find(id.GetNodeId()) : nullptr) {
        SIM_LOG(Os::Log::Debug, "Jumping simulator for timecode ID " << id << " to frame " << frame);
        device->Jump(id.GetDeviceId().GetIndex(), frame);
    }
}

void Simulator::processDisable(pb::Timecode::Id const& id, Gut::Guid const&)
{
    {
        Os::Key const key(m_lock);
        Hardware::Timecode::DeviceSim* const device = m_initialized ? Find(id.GetNodeId()) : nullptr;
        if (device == nullptr)
            return;
        SIM_LOG(Os::Log::Debug, "Disabling simulator for timecode ID " << id);
        device->Disable(id.GetDeviceId().GetIndex());
        Forget(id);
    }
    // Sent once m_lock is released, so no other command has to wait for the send. A node without a
    // device has returned above and announces nothing.
    m_control.SendDisabled(id);
}

// Only an enabled source answers; for a disabled or unknown one the query stays without reply.
void Simulator::processQuery(pb::Timecode::Id const& id, Gut::Guid const&)
{
    bool enabled = false;
    {
        Os::Key const key(m_lock);
        Hardware::Timecode::DeviceSim* const device = m_initialized ? Find(id.GetNodeId()) : nullptr;
        enabled = device != nullptr && device->IsEnabled(id.GetDeviceId().GetIndex());
    }
    if (enabled)
        m_control.SendEnabled(id);
}

void Simulator::processEnable(pb::Timecode::Id const& id, Gut::Guid const&)
{
    if (!IsInitialized())
        return;
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node(array ? array->GetObject(id.GetNodeId(), throw_off).get()
                                                                : nullptr);
    Lumadex::TimecodeOptions options;
    if (!options.Get(node, id.GetDeviceId())) {
        SIM_LOG(Os::Log::Error, "No logical node found for node ID " << id.GetNodeId());
        return;
    }
    SIM_LOG(Os::Log::Debug, "Enabling simulator for timecode ID " << id);
    {
        Os::Key const key(m_lock);
        // Checked again because m_lock was free while the options were read, and a Finalize in
        // between would otherwise be followed by a new device.
        if (!m_initialized)
            return;
        Hardware::Timecode::DeviceSim* device = Find(id.GetNodeId());
        if (device == nullptr) {
            auto made = std::make_unique<Hardware::Timecode::DeviceSim>();
            device = made.get();
            {
                qor::checked_lock const table(m_tableLock);
                auto const pInsert = m_sims.emplace(id.GetNodeId(), std::move(made));
                // Cannot fire while changes to m_sims hold m_lock: Find has just returned null
                // under that same lock.
                Trap(!pInsert.second);
            }
            // Connected before the device is enabled, so that no frame is missed. This connection
            // is not kept in m_connections; Qt drops it when the device is destroyed.
            Verify(connect(device, &Hardware::Timecode::Device::frameRead, this, &Simulator::processFrame,
                           Qt::DirectConnection));
            device->Enable();
        }
        std::uint16_t const index = id.GetDeviceId().GetIndex();
        device->Create(index);
        // The table learns the format before the instance is enabled, so that its first frame
        // already finds it.
        SetFormat(id, options.format);
        device->SetFormat(index, options.format);
        device->Enable(index);
    }
    m_control.SendEnabled(id);
}

void Simulator::processFrame(Hardware::Timecode::Device::Id const& device, Hardware::Timecode::Frame const& frame)
{
    Os::TimeMs const now = m_clock.Stamp();
    Id id;
    Hardware::TimecodeFormat format = Hardware::TimecodeFormatInvalid;
    std::uint32_t last = 0;
    {
        qor::checked_lock const table(m_tableLock);
        auto it = m_sims.begin();
        // The table is keyed by node but a frame names only its device, so the node is found by
        // comparing pointers.
        while (it != m_sims.end() && it->second.get() != device.device)
            ++it;
        Trap(it == m_sims.end());
        id = Id(it->first, VirtualDevice::Id(VirtualDevice::Timecode, static_cast<std::uint16_t>(device.index)));
        if (auto const known = m_formats.find(id); known != m_formats.end())
            format = known->second;
        // A missing entry is created as 0, which marks the first frame. With stamps 5000 and then
        // 5040, the first frame gets interval 0.0 and the second 40.0.
        std::uint32_t& stored = m_lastFrameTimes[id];
        last = stored;
        stored = now;
    }
    Hardware::Timecode::Interval const interval(last == 0 ? 0.0 : static_cast<double>(now - last));
    Frame const timecode(frame, device.device->GetType(), format, interval, false);
    OS_LOG(FrameContext(), Os::Log::Debug, "Generating simulated frame " << timecode << " for timecode ID " << id);
    m_cuelists.HandleTimecode(id, timecode);
    if (m_lan != nullptr)
        m_lan->SendFrame(id, timecode);
}

// Needs no check of m_initialized: Finalize empties m_sims, so a late change finds no device and
// is skipped.
void Simulator::processObjects(Comm::ObjectMap const& objects)
{
    Os::Key const key(m_lock);
    for (auto const& [objectId, object] : objects) {
        Hardware::Timecode::DeviceSim* const device = Find(objectId);
        if (device == nullptr)
            continue;
        Comm::ConstObjectRef<Lumadex::LogicalNode> const node(object.get());
        Lumadex::TimecodeOptionsMap const options = Lumadex::TimecodeOptions::Get(node);
        for (auto const& [virtualId, option] : options) {
            SetFormat(Id(objectId, virtualId), option.format);
            device->SetFormat(virtualId.GetIndex(), option.format);
        }
        for (std::uint32_t const instance : device->GetInstances())
            if (options.count(VirtualDevice::Id(VirtualDevice::Timecode, static_cast<std::uint16_t>(instance))) == 0)
                device->Destroy(instance);
    }
}

} // namespace pb::Timecode
