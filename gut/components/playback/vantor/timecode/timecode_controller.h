#pragma once

#include "playback/vantor/timecode/timecode_synth.h"

#include "hardware/hardware/timecode/timecode_device_ltc.h"
#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "lightinglayer/lumadex/library/lumadex_logical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace Gut {
class Signal;
}

namespace pb::Timecode {

class ControlTransceiver;

// "PB.Timecode.Controller", everything but Debug.
Os::Log::Context const& ControllerLogContext();

// Connects the machine's timecode inputs to the show: the USB LTC
// interfaces on the largest DMX processor, MIDI timecode on a console. It
// keeps this node's physical devices and their map to virtual devices in
// the show, runs one synthesiser per virtual timecode device that the
// node's options name, and hands each frame read to the synthesiser of its
// device. A simulated source announced on the LAN for one of this node's
// inputs mutes that input's synthesiser until the source is disabled.
//
// The LAN is trusted here: any node admitted to it may mute an input.
class Controller : public QObject, private Hardware::Timecode::Device::FrameListener {
    Q_OBJECT

public:
    explicit Controller(QObject* parent = nullptr);
    // The synthesisers get the environment; frames are stamped on its clock.
    Controller(SynthEnvironment const& environment, ControlTransceiver& control, QObject* parent = nullptr);
    // Releases the synthesisers; does not finalize.
    ~Controller() override;

    // True once running, also when it already was; false, finalized, when
    // this node or its options cannot be taken.
    bool Initialize();
    // Undoes Initialize; fine when it failed or never ran.
    void Finalize();

    // LTC only on a DMX processor of type 1133, MIDI only on a console client.
    bool IsSupported(Comm::ConstObjectRef<Lumadex::LogicalNode> const& node, PhysicalDevice::Type type) const;
    PhysicalDevice::Id GetPhysicalId(Hardware::Timecode::Device::Id const& id) const;
    VirtualDevice::Id GetVirtualId(Hardware::Timecode::Device::Id const& id) const;
    bool InitIdMap(Comm::ConstObjectRef<Lumadex::LogicalNode> const& node);
    // Makes, reconfigures and drops synthesisers to follow the node's options.
    bool ProcessNode(Comm::ConstObjectRef<Lumadex::LogicalNode> const& node);

    bool IsInitialized() const { return m_initialized.load(); }
    // The synthesiser of a virtual device; null when there is none.
    SynthRef GetSynth(VirtualDevice::Id const& id) const;
    Lumadex::DeviceIdMap GetIdMap() const;
    Hardware::Timecode::DeviceLtc& GetLtc() { return m_ltc; }

private slots:
    void processEnabled(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void processDisabled(pb::Timecode::Id const& id, Gut::Guid const& sender);
    void processAdd(Hardware::Timecode::Device::Id const& id);
    void processRemove(Hardware::Timecode::Device::Id const& id);
    void processLogicalNodeChange(Gut::Signal const& signal);

private:
    // Every frame of the LTC interfaces and the MIDI input, on its thread.
    void FrameRead(Hardware::Timecode::Device::Id const& id, Hardware::Timecode::Frame const& frame) override;

    // Stores this node's device list changed by `change`, and the remapped
    // logical node with it; the session commits outside the lock.
    template <class Change>
    void UpdateDevices(Hardware::Timecode::Device::Id const& id, char const* verb, Change const& change);
    void SetEmit(pb::Timecode::Id const& id, Gut::Guid const& sender, bool enable);

    SynthEnvironment const m_environment;
    ControlTransceiver& m_control;
    std::atomic<std::uint32_t> m_nodeId{0xFFFFFFFF};
    // Recursive; taken before each synthesiser's lock, never held while a
    // synthesiser takes input or while the show commits.
    mutable Os::CriticalSection m_lock;
    std::atomic<bool> m_initialized{false};
    Hardware::Timecode::DeviceLtc m_ltc;
    Lumadex::DeviceIdMap m_idMap GUT_GUARDED_BY(m_lock);
    std::map<VirtualDevice::Id, SynthRef> m_synths GUT_GUARDED_BY(m_lock);
    // The physical ids of the LTC interfaces by device path, read once when
    // first asked: a frame then opens no interface, and a removal still
    // knows the id of the interface gone.
    mutable std::map<std::wstring, PhysicalDevice::Id> m_ltcIds GUT_GUARDED_BY(m_lock);
};

} // namespace pb::Timecode
