/*
 * Keeps physical engines in a map by device id and passes refresh and transmit calls on to all of
 * them. Sync brings the map in line with a list of ids, and the other calls act on the engines it
 * holds at that moment. The map owns the engines, so dropping an entry destroys its engine.
 */
#include "playback/merrow/VirtualEngine.h"

#include "playback/playback/feedback/pb_log.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <algorithm>

namespace pb {

// A newly created engine is not synced in the same step; an id listed twice finds it the second
// time and syncs it then.
void VirtualEngine::Sync(PhysicalDevice::IdList const& ids)
{
    for (PhysicalDevice::Id const& id : ids) {
        auto const found = m_physicalEngines.find(id);
        if (found == m_physicalEngines.end()) {
            OS_LOG(VirtualEngineLogContext(), Os::Log::Debug, "Creating physical engine " << id);
            AddPhysicalEngine(id);
        } else {
            OS_LOG(VirtualEngineLogContext(), Os::Log::Debug, "Syncing physical engine " << id);
            found->second->Sync();
        }
    }
    for (auto at = m_physicalEngines.begin(); at != m_physicalEngines.end();) {
        if (std::find(ids.begin(), ids.end(), at->first) != ids.end()) {
            ++at;
            continue;
        }
        OS_LOG(VirtualEngineLogContext(), Os::Log::Debug, "Deleting physical engine " << at->first);
        // erase returns the next entry, so the loop steps forward itself only past the engines it
        // keeps.
        at = m_physicalEngines.erase(at);
    }
}

void VirtualEngine::AddPhysicalEngine(PhysicalDevice::Id const& id)
{
    if (id.GetType() == PhysicalDevice::Invalid)
        return;
    std::unique_ptr<PhysicalEngine> engine = CreatePhysicalEngine(id);
    // Nothing is stored for an id without an engine, so the loops below use the pointers
    // unchecked, and the next Sync that lists the id tries again.
    if (!engine)
        return;
    // emplace leaves an existing entry alone; Sync gets here only after a failed lookup, so its id
    // is new.
    auto const pInsert = m_physicalEngines.emplace(id, std::move(engine));
    Trap(!pInsert.second);
}

void VirtualEngine::Refresh()
{
    for (auto const& [id, engine] : m_physicalEngines) {
        OS_LOG(VirtualEngineRefreshLogContext(), Os::Log::Debug, "Refreshing physical engine " << id);
        engine->Refresh();
    }
}

void VirtualEngine::Transmit()
{
    for (auto const& [id, engine] : m_physicalEngines) {
        OS_LOG(VirtualEngineTransmitLogContext(), Os::Log::Debug, "Transmitting on physical engine " << id);
        engine->Transmit();
    }
}

void VirtualEngine::StopTransmit()
{
    for (auto const& [id, engine] : m_physicalEngines) {
        OS_LOG(VirtualEngineTransmitLogContext(), Os::Log::Debug, "Stopping transmit on physical engine " << id);
        engine->StopTransmit();
    }
}

// False when there are no engines.
bool VirtualEngine::IsTransmitting() const
{
    return std::any_of(m_physicalEngines.begin(), m_physicalEngines.end(),
                       [](auto const& entry) { return entry.second->IsTransmitting(); });
}

// The pointer is borrowed and dies when Sync drops the id; an unknown id gives null.
PhysicalEngine* VirtualEngine::FindPhysicalEngine(PhysicalDevice::Id const& id) const
{
    auto const found = m_physicalEngines.find(id);
    return found == m_physicalEngines.end() ? nullptr : found->second.get();
}

Os::Log::Context const& VirtualEngineLogContext()
{
    static Os::Log::Context const context("VirtualEngine", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& VirtualEngineRefreshLogContext()
{
    // Asking for the parent here builds it first, whichever context is used first.
    static Os::Log::Context const context("Refresh", VirtualEngineLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& VirtualEngineTransmitLogContext()
{
    static Os::Log::Context const context("Transmit", VirtualEngineLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace pb
