#pragma once

#include "playback/merrow/pixelsource/pixel_source_base.h"

#include "cloud/cloud_event.h"
#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "system/os/oscriticalsection.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace pb {
class PSE_State;
}

namespace pb::PixelSource {

// The pixel-source engines of this node, refreshed first in every frame,
// and the replicated timing states of every node's engines, from which each
// engine takes the reference one's timing. It holds the engines the patch
// protocols make and ends them when they are unpatched or cleaned.
class Manager : public cloud::EventHandler {
public:
    static constexpr unsigned int StateGroup = 262;
    // Refreshes during which a fresh engine joins the others' timing.
    static constexpr int InitialSyncRefreshes = 50;
    // Refreshes without an update after which a state is dropped.
    static constexpr int MaxStateAge = 24;

    // Initialises on first use and after Clean.
    static Manager& Get();
    static bool IsInitialized();

    void Init();
    // Unsubscribes and ends every engine; forgets every state.
    void Clean();

    // False, destroying the source, when the id has one already.
    bool AddSource(std::uint32_t id, std::unique_ptr<Base> source);
    // Ends the id's source.
    bool RemoveSource(std::uint32_t id);
    Base* GetSource(std::uint32_t id);

    void Refresh();
    void HandleEvent(cloud::Event const& event) override;
    void addState(cloud::HObject<pb::PSE_State> const& state);
    // The state of the lowest guid that holds the engine id.
    bool GetSync(std::uint32_t id, cloud::HObject<pb::PSE_State>& out);

    bool InitialSyncWindow() const { return m_initialSync.load(std::memory_order_relaxed); }
    std::size_t StateCount();

private:
    Manager() = default;
    ~Manager() override;

    using States = std::map<std::uint32_t, std::pair<cloud::HObject<pb::PSE_State>, int>>;

    // Taken again by a state's event while a refresh or an end holds it;
    // a leaf otherwise.
    Os::CriticalSection m_lock;
    std::map<std::uint32_t, std::unique_ptr<Base>> m_sources GUT_GUARDED_BY(m_lock);
    std::map<cloud::Guid, States> m_states GUT_GUARDED_BY(m_lock);
    std::atomic<bool> m_initialSync{true};
    int m_windowCount = 0;
    bool m_bound = false;
};

} // namespace pb::PixelSource
