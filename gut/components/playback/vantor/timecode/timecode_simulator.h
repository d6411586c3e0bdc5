#pragma once

#include "playback/playback/transport/pb_timecode.h"
#include "playback/vantor/timecode/timecode_frame_sink.h"

#include "hardware/hardware/timecode/timecode_device.h"
#include "system/comm/object/comm_object_map.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/osclock.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Hardware::Timecode {
class DeviceSim;
}

namespace pb::Timecode {

class ControlTransceiver;
class DataTransceiver;

// "PB.Timecode.Simulator", every severity, with "Frame" (everything but Debug).
Os::Log::Context const& SimulatorLogContext();

// Simulated timecode sources under the LAN's timecode control: one
// simulated device per logical node, one instance per virtual timecode
// device of it. Every frame an instance makes goes to the cuelists
// and the LAN; enabling and disabling a source is announced, so that the
// node owning the input mutes its own synthesiser meanwhile.
//
// The LAN is trusted here: any node admitted to it may steer a source.
class Simulator : public QObject {
    Q_OBJECT

public:
    explicit Simulator(QObject* parent = nullptr);
    // Frames are timed on the clock, handed to `cuelists` and sent through
    // `lan` when not null.
    Simulator(ControlTransceiver& control, DataTransceiver const* lan, Os::MillisecondSource const& clock,
              FrameSink const& cuelists, QObject* parent = nullptr);
    ~Simulator() override;

    // Follows the show's logical nodes and the LAN's commands; true.
    bool Initialize();
    // Stops following the show and the LAN, and destroys every simulated
    // source; a later Initialize follows again.
    void Finalize();

    bool IsInitialized() const;
    // The node's simulated device; null when it has none.
    Hardware::Timecode::DeviceSim* GetDevice(std::uint32_t node) const;

private slots:
    void processStart(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void processStop(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void processQuery(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void processEnable(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void processDisable(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void processJump(pb::Timecode::Id const& id, Gut::Guid const& sender, Hardware::Timecode::Frame const& frame);
    void processFrame(Hardware::Timecode::Device::Id const& id, Hardware::Timecode::Frame const& frame);
    void processObjects(Comm::ObjectMap const& objects);

private:
    Hardware::Timecode::DeviceSim* Find(std::uint32_t node) const;
    void SetFormat(Id const& id, Hardware::TimecodeFormat format);
    void Forget(Id const& id);

    ControlTransceiver& m_control;
    DataTransceiver const* const m_lan;
    Os::MillisecondSource const& m_clock;
    FrameSink const& m_cuelists;
    // Serialises the commands, the node changes, Initialize and Finalize;
    // held while instances stop, so never taken by the frame path. Taken
    // before m_tableLock.
    mutable Os::CriticalSection m_lock;
    bool m_initialized GUT_GUARDED_BY(m_lock) = false;
    std::vector<QMetaObject::Connection> m_connections GUT_GUARDED_BY(m_lock);
    // Held only for a table operation: never while calling into a device,
    // nor while a frame goes out. Changes also hold m_lock.
    mutable qor::checked_mutex m_tableLock;
    std::map<std::uint32_t, std::unique_ptr<Hardware::Timecode::DeviceSim>> m_sims GUT_GUARDED_BY(m_tableLock);
    std::map<Id, std::uint32_t> m_lastFrameTimes GUT_GUARDED_BY(m_tableLock);
    // Each instance's format as last set, so that a frame reads no device.
    std::map<Id, Hardware::TimecodeFormat> m_formats GUT_GUARDED_BY(m_tableLock);
};

} // namespace pb::Timecode
