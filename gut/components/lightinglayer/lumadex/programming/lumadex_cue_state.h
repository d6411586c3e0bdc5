#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/comm/object/comm_object_map.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/dlist.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Lumadex {

// The elements one source cue gives a tracked state.
class CueStateEntry : public qor::dlist_node<CueStateEntry> {
public:
    CueStateEntry(std::uint32_t cue, std::uint32_t index) : cueId(cue), mergeIndex(index) {}

    std::uint32_t cueId;
    Pack<Lkel> look;
    // The merge position under which the look builder added the source;
    // 32 bits, so that positions never wrap in a long cuelist.
    std::uint32_t mergeIndex;
};

class CueState;
using CueStateRef = qor::counted_ref<CueState>;

// What the stage shows when a cue runs: the looks of the cues that track
// into it, one entry per source in ascending merge position, with the cue's
// own time and the fade it releases with. Filled once by the look builder
// and read by whoever holds it.
//
// The class's statics are the process's cache of these states by cue id.
// A state is built from the nearest earlier cue of its cuelist whose state
// is cached, from committed objects only, and dropped when a cue body, a cue
// or a cuelist it was built from changes.
class CueState : public qor::counter {
public:
    // Told the id of a cue whose cached state was just dropped, on the
    // thread that dropped it, with the cache's locks held.
    class StateChangeHandler {
    public:
        virtual ~StateChangeHandler() = default;
        virtual void OnStateChanged(Comm::ObjectId id) = 0;
    };

    // The cue's tracked state, built and cached when absent; null for the
    // invalid id and when the build fails. `skipMutex` goes to the look
    // builder of a build and is no part of the key.
    static CueStateRef GetState(unsigned int id, bool skipMutex);
    // Drops the states of every cue of the cuelist that holds the cue.
    static void CleanList(CueId cue);
    // The cue bodies changed (a null object: removed): drops the states of
    // each body's cue and of the cues after it in its cuelist.
    static void SetStateChanged(Comm::ObjectMap const& bodies);
    // Cues changed in any way: the same for each cue.
    static void SetCuesChanged(Comm::ObjectMap const& cues);
    // Cuelists changed: a cuelist with a new cue order, or removed, drops
    // the states of all its cues.
    static void SetCuelistsChanged(Comm::ObjectMap const& cuelists);
    // A handler is kept once per id; the cache does not own it.
    static void InstallChangeHandler(unsigned int id, StateChangeHandler* handler);
    static void RemoveChangeHandler(unsigned int id, StateChangeHandler* handler);
    // Empties the cache, then follows the current show's arrays.
    static void Initialise();
    // Stops following the arrays, then empties the cache.
    static void Cleanup();

    // Frees every entry; both times 0.
    void Clean();
    // The state merged back into one pack.
    void BuildLook(Pack<Lkel>& pack) const;

    qor::owner_dlist<CueStateEntry> entries;
    // The longest in-delay plus in-fade of the cue's own timed elements.
    std::uint32_t longestTime = 0;
    std::uint32_t releaseFade = 0;

private:
    struct Cached {
        CueStateRef state;
        // The cue's number when it was built, for the log.
        decimal number;
    };
    struct Plan;
    using HandlerSet = std::set<StateChangeHandler*>;

    // Reads, outside the lock, what a build of cue `id` merges.
    static bool ReadPlan(unsigned int id, bool withBase, Plan& plan);
    // Merges a plan; the state-map lock is held.
    static CueStateRef Merge(Plan const& plan, bool skipMutex);
    // The cached state of the id, or null; the state-map lock is held.
    static Cached const* Find(unsigned int id);
    // The states dropped under the locks, handed to the releaser when it
    // goes, after the locks: the caller does not wait for their freeing.
    class Released {
    public:
        Released() = default;
        ~Released();
        Released(Released const&) = delete;
        Released& operator=(Released const&) = delete;
        void Add(CueStateRef&& state) { m_states.push_back(std::move(state)); }

    private:
        std::vector<CueStateRef> m_states;
    };
    // Drops the id's state, or the states from the id on in each cuelist
    // order it was built with, notifying; both locks are held.
    static void Drop(unsigned int id, Released& released);
    static void DropFrom(unsigned int id, Released& released);
    static void DropList(unsigned int cuelistId, Released& released);
    static void Notify(unsigned int id);
    static void Clear();

    static std::map<Comm::ObjectId, Cached> M_stateMap;
    static Os::CriticalSection M_stateMapLock;
    static std::map<Comm::ObjectId, HandlerSet> M_handlerMap;
    static Os::CriticalSection M_handlerMapLock;
    // The cue order each cuelist's cached states were built with.
    static std::map<Comm::ObjectId, std::vector<Comm::ObjectId>> M_listOrders;
    // Moves on with every change the cache hears of, so that a build whose
    // objects were read meanwhile is not cached.
    static std::uint64_t M_epoch;
};

// "CueState" below "Lumadex", everything but Debug.
Os::Log::Context const& CueStateLogContext();

} // namespace Lumadex
