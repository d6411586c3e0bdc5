#pragma once

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "playback/playback/transport/pb_dmx.h"
#include "system/os/oslog.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace Lumadex {
class PatchRecord;
}

namespace pb {

// One endpoint that carries a virtual engine's output: a USB port, an
// Art-Net or sACN universe, a visualiser universe or an Art-Net input.
class PhysicalEngine {
public:
    PhysicalEngine(std::uint32_t nodeId, PhysicalDevice::Id const& id) : m_nodeId(nodeId), m_id(id) {}
    virtual ~PhysicalEngine() = default;
    PhysicalEngine(PhysicalEngine const&) = delete;
    PhysicalEngine& operator=(PhysicalEngine const&) = delete;

    virtual void Sync() = 0;
    virtual void Refresh() = 0;
    virtual void Transmit() = 0;
    virtual bool IsTransmitting() const = 0;
    virtual void StopTransmit() = 0;

    std::uint32_t NodeId() const { return m_nodeId; }
    PhysicalDevice::Id const& Id() const { return m_id; }

protected:
    std::uint32_t const m_nodeId;
    PhysicalDevice::Id const m_id;
};

// One virtual device of a logical node and the physical engines it is
// mapped to, refreshed and transmitted once a frame under the manager's lock.
class VirtualEngine {
public:
    VirtualEngine(std::uint32_t nodeId, VirtualDevice::Id const& id) : m_nodeId(nodeId), m_id(id) {}
    virtual ~VirtualEngine() = default;
    VirtualEngine(VirtualEngine const&) = delete;
    VirtualEngine& operator=(VirtualEngine const&) = delete;

    virtual void RefreshHighlights() = 0;
    virtual bool MatchRecord(Lumadex::PatchRecord const& record) const = 0;
    // Makes the physical engines those of the list: new ones added, known
    // ones synchronised, the others destroyed.
    virtual void Sync(PhysicalDevice::IdList const& ids);
    // Null for a device this engine cannot serve.
    virtual std::unique_ptr<PhysicalEngine> CreatePhysicalEngine(PhysicalDevice::Id const& id) = 0;

    // The universe as the last Transmit left it, for a reader on another
    // thread; false for an engine without one.
    virtual bool GetDmxState(Dmx::Universe&) const { return false; }

    void AddPhysicalEngine(PhysicalDevice::Id const& id);
    virtual void Refresh();
    virtual void Transmit();
    void StopTransmit();
    bool IsTransmitting() const;

    std::uint32_t LogicalNode() const { return m_nodeId; }
    VirtualDevice::Id const& Id() const { return m_id; }
    std::uint16_t Device() const { return m_id.GetIndex(); }
    std::size_t PhysicalEngineCount() const { return m_physicalEngines.size(); }
    // Null when the id has no engine.
    PhysicalEngine* FindPhysicalEngine(PhysicalDevice::Id const& id) const;

protected:
    std::uint32_t const m_nodeId;
    VirtualDevice::Id const m_id;
    std::map<PhysicalDevice::Id, std::unique_ptr<PhysicalEngine>> m_physicalEngines;
};

// "PB.VirtualEngine" and its children "Refresh" and "Transmit".
Os::Log::Context const& VirtualEngineLogContext();
Os::Log::Context const& VirtualEngineRefreshLogContext();
Os::Log::Context const& VirtualEngineTransmitLogContext();

} // namespace pb
