#pragma once

#include "playback/merrow/VirtualEngine.h"

#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace pb {

// Makes the engine of a virtual device of a node; the DMX layer fills it
// when it loads. Without one no engine is built.
using VirtualEngineMaker = std::unique_ptr<VirtualEngine> (*)(std::uint32_t node, VirtualDevice::Id const& id);
void SetVirtualEngineMaker(VirtualEngineMaker maker);
// Sends what the outputs queued during a Transmit, once at its end; the
// output layer fills it when it loads.
using TransmitFlush = void (*)();
void SetTransmitFlush(TransmitFlush flush);

// The output engines of this machine: one per DMX universe of each node's
// device-id map, or in visualiser mode one per output of each large
// processor. The frame refreshes and transmits them on the output thread
// while start-up and the LAN's DMX-state service reach them too, so one
// recursive lock guards the table, and every operation holds it whole.
class VirtualEngineManager {
public:
    // Serves the DMX state of this machine's engines on the LAN (0xA004)
    // when the LAN framework runs.
    VirtualEngineManager();
    ~VirtualEngineManager();
    VirtualEngineManager(VirtualEngineManager const&) = delete;
    VirtualEngineManager& operator=(VirtualEngineManager const&) = delete;

    void Sync(std::uint32_t node);
    // The engines of the node's own device-id map.
    void SyncReal(std::uint32_t node);
    void SyncVisualization(std::uint32_t node);
    void ShutdownEngines();
    // Empties the node's table; the node stays mapped.
    void ShutdownEngines(std::uint32_t node);
    bool GetVisualizerMode() const;
    // Rebuilds every known node's engines in the new mode.
    void SetVisualizerMode(bool on);

    // Null when there is none. The pointer is good only while the caller
    // holds no other way in: WithEngine is the safe form.
    VirtualEngine* GetEngine(std::uint32_t node, VirtualDevice::Id const& id);
    VirtualEngine* GetEngine(std::uint32_t node, std::uint16_t device)
    {
        return GetEngine(node, VirtualDevice::Id(VirtualDevice::DMX, device));
    }
    // Runs `use` on the engine while the lock is held, so that no pointer to
    // it outlives the lock; false when the node has no such engine.
    bool WithEngine(std::uint32_t node, VirtualDevice::Id const& id, std::function<void(VirtualEngine&)> const& use);
    // The engine of the highlight's output rebuilds its overrides.
    void RefreshHighlights(std::uint32_t node, std::uint16_t device);
    bool IsNodeMapped(std::uint32_t node) const;
    // Whether an engine here serves the record.
    bool MatchRecord(Lumadex::PatchRecord const& record) const;
    // An engine made outside the device maps (a host's own), under its id;
    // one already there is replaced.
    void Insert(std::uint32_t node, std::unique_ptr<VirtualEngine> engine);

    void Refresh();
    void Transmit();

    // The DMX state of the node's output as its engine last sent it; false,
    // with an error, for a node or output without engine.
    bool GetLocalDmxState(std::uint32_t node, VirtualDevice::Index output, Dmx::Universe& state) const;

private:
    class DmxStateService;
    using Table = std::map<VirtualDevice::Id, std::unique_ptr<VirtualEngine>>;

    void BuildVisualization(std::uint32_t processor, bool inputs) GUT_REQUIRES(m_lock);

    mutable Os::CriticalSection m_lock;
    std::map<std::uint32_t, Table> m_engines GUT_GUARDED_BY(m_lock);
    bool m_visualizerMode GUT_GUARDED_BY(m_lock) = false;
    // Made last and ended first: its queries come from the LAN thread.
    std::unique_ptr<DmxStateService> m_service;
};

// "PB.VirtualEngineManager" with "Refresh" and "Transmit".
Os::Log::Context const& VirtualEngineManagerLogContext();

} // namespace pb
