#include "playback/merrow/VirtualEngineManager.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace pb {

namespace {

std::atomic<VirtualEngineFactory> g_factory{nullptr};

} // namespace

void SetVirtualEngineFactory(VirtualEngineFactory factory)
{
    g_factory.store(factory);
}

void VirtualEngineManager::Refresh()
{
    Os::Key const hold(m_lock);
    for (std::unique_ptr<VirtualEngine> const& engine : m_engines)
        engine->Refresh();
}

void VirtualEngineManager::Transmit()
{
    Os::Key const hold(m_lock);
    for (std::unique_ptr<VirtualEngine> const& engine : m_engines)
        engine->Transmit();
}

VirtualEngine* VirtualEngineManager::GetEngine(std::uint32_t logicalNode, std::uint16_t device)
{
    Os::Key const hold(m_lock);
    for (std::unique_ptr<VirtualEngine> const& engine : m_engines)
        if (engine->LogicalNode() == logicalNode && engine->Device() == device)
            return engine.get();
    return nullptr;
}

bool VirtualEngineManager::WithEngine(std::uint32_t logicalNode, VirtualDevice::Id const& id,
                                      std::function<void(VirtualEngine&)> const& use)
{
    Os::Key const hold(m_lock);
    for (std::unique_ptr<VirtualEngine> const& engine : m_engines)
        if (engine->LogicalNode() == logicalNode && engine->Id() == id) {
            use(*engine);
            return true;
        }
    return false;
}

void VirtualEngineManager::RefreshHighlights(std::uint32_t logicalNode, std::uint16_t device)
{
    Os::Key const hold(m_lock);
    if (VirtualEngine* const engine = GetEngine(logicalNode, device))
        engine->RefreshHighlights();
}

void VirtualEngineManager::Sync(std::uint32_t logicalNode)
{
    VirtualEngineFactory const factory = g_factory.load();
    std::vector<std::unique_ptr<VirtualEngine>> made;
    if (factory)
        made = factory(logicalNode);
    Os::Key const hold(m_lock);
    std::erase_if(m_engines, [&](auto const& engine) { return engine->LogicalNode() == logicalNode; });
    std::move(made.begin(), made.end(), std::back_inserter(m_engines));
}

void VirtualEngineManager::ShutdownEngines(std::uint32_t logicalNode)
{
    Os::Key const hold(m_lock);
    std::erase_if(m_engines, [&](auto const& engine) { return engine->LogicalNode() == logicalNode; });
}

bool VirtualEngineManager::GetVisualizerMode() const
{
    Os::Key const hold(m_lock);
    return m_visualizerMode;
}

void VirtualEngineManager::SetVisualizerMode(bool on)
{
    Os::Key const hold(m_lock);
    m_visualizerMode = on;
}

} // namespace pb
