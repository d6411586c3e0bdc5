/*
 * Keeps two maps under one lock: the engines it owns, by id, and the states received from the
 * cloud, by node guid and then engine id. States come in through Init's first pull and afterwards
 * through HandleEvent, and both paths end in addState. Refresh ages the states, drops those that
 * have gone quiet and then runs the engines. Clean empties both maps and clears s_init, so that
 * the next Get runs Init again on the same object.
 */
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "playback/merrow/pixelsource/pixel_source_log.h"

#include "playback/merrow/boss.h"

#include "cloud/cloud.h"
#include "playback/playback/pb_pse_state.h"
#include "playback/playback/pb_system.h"

#include <cstdio>

namespace pb::PixelSource {

namespace {

// Held outside the manager so that IsInitialized can answer without constructing it.
std::atomic<bool> s_init{false};

// The engine's tear-down empties the manager, which sits above it.
[[maybe_unused]] bool const hooked = [] {
    Boss::AddOutputHooks(Boss::OutputHooks{[] {
        // Asked first, because Get would initialise an unused manager, subscription included, only
        // to clean it.
        if (Manager::IsInitialized())
            Manager::Get().Clean();
    }});
    return true;
}();

// "001b210a0b0c:7"
void NodeText(char (&text)[32], cloud::Guid const& guid)
{
    auto const b = guid.Node().Bytes();
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x:%u", b[0], b[1], b[2], b[3], b[4], b[5],
                  static_cast<unsigned int>(guid.Serial()));
}

} // namespace

Manager& Manager::Get()
{
    static Manager manager;
    // The exchange lets a single caller through to Init until Clean clears the flag.
    if (!s_init.exchange(true))
        manager.Init();
    return manager;
}

bool Manager::IsInitialized()
{
    return s_init.load();
}

Manager::~Manager()
{
    // Engines outliving the process's cloud would push into it at their end.
    Os::Key const hold(m_lock);
    m_states.clear();
    m_sources.clear();
}

void Manager::Init()
{
    m_initialSync.store(true, std::memory_order_relaxed);
    m_windowCount = 0;
    unsigned int count = 0;
    if (pb::IsInitialized()) {
        cloud::Cloud* const cloud = pb::Cloud();
        cloud::HGroup const group = cloud->Group(StateGroup);
        cloud->Sync(StateGroup, true);
        // A repeated Init without a Clean between them must not subscribe the handler twice.
        if (!m_bound) {
            cloud->BindEvent(StateGroup, *this);
            m_bound = true;
        }
        for (cloud::HObject<cloud::Object> const& object : cloud->ObjectsInGroup(group.Record(), nullptr, 0)) {
            cloud::HObject<pb::PSE_State> const state(object);
            if (!state.IsValid())
                continue;
            addState(state);
            ++count;
        }
    }
    OS_LOG(ManagerLogContext(), Os::Log::Information, "pulled down " << count << " pixel source engine states");
}

void Manager::Clean()
{
    if (m_bound && pb::IsInitialized()) {
        pb::Cloud()->UnbindEvent(StateGroup, *this);
        m_bound = false;
    }
    std::map<std::uint32_t, std::unique_ptr<Base>> ended;
    {
        Os::Key const hold(m_lock);
        m_states.clear();
        ended.swap(m_sources);
        s_init.store(false);
    }
    // Ended outside the lock: an engine's end deletes its state, whose
    // event comes back to this manager.
    ended.clear();
}

bool Manager::AddSource(std::uint32_t id, std::unique_ptr<Base> source)
{
    Os::Key const hold(m_lock);
    bool const added = m_sources.emplace(id, std::move(source)).second;
    OS_LOG(ManagerLogContext(), Os::Log::Information,
           "Added engine " << id << " (# active=" << static_cast<std::uint32_t>(m_sources.size()) << ")");
    return added;
}

bool Manager::RemoveSource(std::uint32_t id)
{
    // Declared ahead of the lock's block so that it is destroyed after the lock is released: the
    // engine's end sends an event back here, as in Clean.
    std::unique_ptr<Base> ended;
    {
        Os::Key const hold(m_lock);
        auto const found = m_sources.find(id);
        // An unknown id counts as success, so removing twice does no harm.
        if (found == m_sources.end())
            return true;
        ended = std::move(found->second);
        m_sources.erase(found);
        OS_LOG(ManagerLogContext(), Os::Log::Information,
               "Removed engine " << id << " (# active=" << static_cast<std::uint32_t>(m_sources.size()) << ")");
    }
    return true;
}

// The manager keeps ownership: the pointer holds only until RemoveSource or Clean ends that
// engine.
Base* Manager::GetSource(std::uint32_t id)
{
    Os::Key const hold(m_lock);
    auto const found = m_sources.find(id);
    return found == m_sources.end() ? nullptr : found->second.get();
}

void Manager::Refresh()
{
    // The flag stays up for refreshes 1 to 50 and falls in the 51st, before that refresh reaches
    // the engines.
    if (m_initialSync.load(std::memory_order_relaxed)) {
        if (++m_windowCount > InitialSyncRefreshes)
            m_initialSync.store(false, std::memory_order_relaxed);
    } else {
        m_windowCount = 0;
    }
    Os::Key const hold(m_lock);
    for (auto guid = m_states.begin(); guid != m_states.end();) {
        States& states = guid->second;
        for (auto entry = states.begin(); entry != states.end(); ++entry) {
            // addState sets the age to 0, so 24 refreshes without an update pass and the 25th
            // drops the state.
            if (++entry->second.second <= MaxStateAge)
                continue;
            char node[32];
            NodeText(node, guid->first);
            OS_LOG(ManagerLogContext(), Os::Log::Information,
                   "removed unresponsive pixel source engine " << entry->first << " at " << node);
            // The erase invalidates the iterator, hence the break; the states behind it in this
            // node's map are next looked at in the following refresh.
            states.erase(entry);
            break;
        }
        guid = states.empty() ? m_states.erase(guid) : std::next(guid);
    }
    // The engines run with m_lock held and the map being walked, so a source's Refresh must not
    // add or remove sources.
    for (auto& [id, source] : m_sources)
        source->Refresh();
}

void Manager::HandleEvent(cloud::Event const& event)
{
    cloud::HObject<pb::PSE_State> const state(event.object);
    if (!state.IsValid())
        return;
    int const code = event.code & ~cloud::Event::ByGroup;
    Os::Key const hold(m_lock);
    if (code == cloud::Event::ObjectAdded || code == cloud::Event::ObjectChanged) {
        // Takes m_lock a second time on this thread, which works only because the lock can be
        // re-entered.
        addState(state);
        return;
    }
    if (code != cloud::Event::ObjectDeleted)
        return;
    auto const guid = m_states.find(state->guid);
    if (guid == m_states.end())
        return;
    guid->second.erase(state->m_engineId);
    if (guid->second.empty())
        m_states.erase(guid);
}

void Manager::addState(cloud::HObject<pb::PSE_State> const& state)
{
    Os::Key const hold(m_lock);
    // A known engine's entry is overwritten, which also restarts its age.
    m_states[state->guid][state->m_engineId] = std::make_pair(state, 0);
}

bool Manager::GetSync(std::uint32_t id, cloud::HObject<pb::PSE_State>& out)
{
    Os::Key const hold(m_lock);
    // When no node has the id, the caller's handle is left untouched.
    for (auto const& [guid, states] : m_states) {
        auto const found = states.find(id);
        if (found != states.end()) {
            out = found->second.first;
            return true;
        }
    }
    return false;
}

std::size_t Manager::StateCount()
{
    Os::Key const hold(m_lock);
    std::size_t count = 0;
    for (auto const& [guid, states] : m_states)
        count += states.size();
    return count;
}

} // namespace pb::PixelSource
