#pragma once

#include "playback/merrow/VirtualEngine.h"

#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pb {

// Makes the output engines of a logical node; filled by the output layers
// when they load. Without one a node has no engines.
using VirtualEngineFactory = std::vector<std::unique_ptr<VirtualEngine>> (*)(std::uint32_t logicalNode);
void SetVirtualEngineFactory(VirtualEngineFactory factory);

// The output engines of this node. The frame refreshes and transmits them
// on the output thread while start-up and the LAN's DMX-state service reach
// them too, so one recursive lock guards the table.
class VirtualEngineManager {
public:
    void Refresh();
    void Transmit();
    // Null when the node has no engine for the device.
    VirtualEngine* GetEngine(std::uint32_t logicalNode, std::uint16_t device);
    // Runs `use` on the engine while the lock is held, so that no pointer to
    // it outlives the lock; false when the node has no such engine.
    bool WithEngine(std::uint32_t logicalNode, VirtualDevice::Id const& id,
                    std::function<void(VirtualEngine&)> const& use);
    // The engine of the highlight's output rebuilds its overrides.
    void RefreshHighlights(std::uint32_t logicalNode, std::uint16_t device);
    // The node's engines as the factory makes them, replacing those it had.
    void Sync(std::uint32_t logicalNode);
    void ShutdownEngines(std::uint32_t logicalNode);
    bool GetVisualizerMode() const;
    void SetVisualizerMode(bool on);

private:
    mutable Os::CriticalSection m_lock;
    std::vector<std::unique_ptr<VirtualEngine>> m_engines GUT_GUARDED_BY(m_lock);
    bool m_visualizerMode GUT_GUARDED_BY(m_lock) = false;
};

} // namespace pb
