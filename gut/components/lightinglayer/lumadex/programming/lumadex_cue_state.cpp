/*
 * Builds the tracked state of a cue by merging the looks before it in its cuelist, and caches the
 * result by cue id. A request first looks in the cache, then reads a plan of committed objects
 * without holding the lock across the reads, and merges it under the state-map lock. An epoch
 * counter shows whether something changed during the reads, in which case the plan is read again.
 * Change calls drop the affected states, tell the installed handlers and leave the freeing to the
 * releaser thread. Where both locks are needed, the state-map lock is taken before the handler
 * lock; keep that order, or two threads can deadlock.
 */
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state_qt_recvr.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state_releaser.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "system/comm/object/comm_exception.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"

#include <algorithm>

namespace Lumadex {

// What one build merges, read from the committed objects before the
// state-map lock is taken: reading may wait for a load from the server,
// which the thread that applies changes, and then waits for the lock,
// answers.
struct CueState::Plan {
    // One cue between the base and the requested cue, in cuelist order. The number is there only
    // for the log.
    struct Step {
        Comm::ObjectId id;
        decimal number;
        // Null for a cue that is skipped.
        Comm::ConstObjectRef<CueBody> body;
    };

    Comm::ObjectId cue = Comm::invalid_object_id;
    decimal number;
    Comm::ObjectId cuelist = Comm::invalid_object_id;
    // The whole cuelist, including the cues after the requested one, since it is recorded and
    // compared as a unit.
    std::vector<Comm::ObjectId> order;
    CueStateRef base;
    // Means something only while base is set; a new attempt does not reset it.
    decimal baseNumber;
    std::vector<Step> steps;
    Comm::ConstObjectRef<CueBody> own;
    // The cache's epoch before anything was read.
    std::uint64_t epoch = 0;
};

// An entry may hold a null state: dropping a state empties the entry but leaves it in the map.
std::map<Comm::ObjectId, CueState::Cached> CueState::M_stateMap;
Os::CriticalSection CueState::M_stateMapLock;
std::map<Comm::ObjectId, CueState::HandlerSet> CueState::M_handlerMap;
Os::CriticalSection CueState::M_handlerMapLock;
std::map<Comm::ObjectId, std::vector<Comm::ObjectId>> CueState::M_listOrders;
std::uint64_t CueState::M_epoch = 0;

namespace {

// Builds that found their objects changed while they read them; the last
// reads the whole list without a base and is returned uncached when the
// objects changed again.
constexpr unsigned int lastAttempt = 3;

// The committed object of class T; not_ready where there is none.
template <class T>
Comm::ConstObjectRef<T> Committed(Comm::ArrayRef const& array, unsigned int arrayId, unsigned int id)
{
    // No array and no object end in the same exception, so callers can use the result without a
    // null test.
    if (!array)
        throw Comm::not_ready(arrayId, id);
    Comm::ConstObjectRef<T> object(array->GetObject(id, throw_on));
    if (!object)
        throw Comm::not_ready(arrayId, id);
    return object;
}

// The quiet counterpart of Committed: a missing array or object gives a null reference, which the
// caller must test.
template <class T>
Comm::ConstObjectRef<T> CommittedOrNone(Comm::ArrayRef const& array, unsigned int id)
{
    if (!array)
        return {};
    return Comm::ConstObjectRef<T>(array->GetObject(id, throw_off));
}

// Reduces the list to plain ids in order, so that two orders can be compared with a simple vector
// comparison.
std::vector<Comm::ObjectId> OrderOf(Cuelist const& list)
{
    std::vector<Comm::ObjectId> order;
    order.reserve(list.cues.m_list.size());
    for (ShowItemId const& entry : list.cues.m_list)
        order.push_back(entry.GetObjectId());
    return order;
}

// The cue and its cuelist of a change, for the log: false, logged, when
// either is gone.
bool CueAndCuelistFound(unsigned int id)
{
    Os::Log::Context const& log = CueStateLogContext();
    Comm::ConstObjectRef<Cue> const cue = CommittedOrNone<Cue>(Cue::parray, id);
    if (!cue) {
        OS_LOG(log, Os::Log::Error, "No Cue found for ID " << id);
        return false;
    }
    auto const cuelistId = static_cast<unsigned int>(cue->cuelistId);
    if (!CommittedOrNone<Cuelist>(Cuelist::parray, cuelistId)) {
        OS_LOG(log, Os::Log::Error, "No Cuelist found for ID " << cuelistId);
        return false;
    }
    return true;
}

} // namespace

CueStateRef CueState::GetState(unsigned int id, bool skipMutex)
{
    if (id == Comm::invalid_object_id)
        return {};
    Os::Log::Context const& log = CueStateLogContext();
    Plan plan;
    {
        // Held only for the lookup. The epoch is noted under the same lock and before any read, so
        // a change that arrives during the reads is bound to show as a different value.
        Os::Key const hold(M_stateMapLock);
        if (Cached const* cached = Find(id)) {
            OS_LOG(log, Os::Log::Debug, "Cue state for ID " << id << " already generated");
            return cached->state;
        }
        plan.epoch = M_epoch;
    }
    OS_LOG(log, Os::Log::Debug, "Generating cue state for ID " << id);
    try {
        // Attempts run from 0 to 3, four at most. If the epoch was 7 when the reads began and a
        // change made it 8, the plan is stale: 8 is noted and the objects are read again.
        for (unsigned int attempt = 0;; ++attempt) {
            bool const last = attempt == lastAttempt;
            if (!ReadPlan(id, !last, plan))
                return {};
            // Declared before the lock so that it is destroyed after it, once the lock is open.
            Released released;
            Os::Key const hold(M_stateMapLock);
            // Another thread may have built the same cue during the reads; its state is shared
            // instead of making a second one.
            if (Cached const* cached = Find(id))
                return cached->state;
            // States of an order that changed under the reads are not kept.
            auto const recorded = M_listOrders.find(plan.cuelist);
            if (recorded != M_listOrders.end() && recorded->second != plan.order) {
                // DropList calls handlers, so their lock is needed too. It also moves the epoch
                // on, which makes this attempt count as out of date.
                Os::Key const handlers(M_handlerMapLock);
                DropList(plan.cuelist, released);
            }
            bool const current = plan.epoch == M_epoch;
            if (!current && !last) {
                plan.epoch = M_epoch;
                continue;
            }
            CueStateRef const state = Merge(plan, skipMutex);
            if (current) {
                // State and order are stored together: DropFrom finds the later cues through the
                // recorded order, and without it a change to an earlier cue would leave this state
                // in place.
                M_stateMap[id] = Cached{state, plan.number};
                M_listOrders[plan.cuelist] = plan.order;
            }
            return state;
        }
    } catch (qor::exception const& e) {
        OS_LOG(log, Os::Log::Error,
               "Caught exception \"" << e.gwhat().c_str() << "\" building cue state for ID " << id);
        return {};
    }
}

bool CueState::ReadPlan(unsigned int id, bool withBase, Plan& plan)
{
    plan.cue = id;
    // The same plan serves every attempt, so what the previous one collected must go first.
    plan.base = CueStateRef();
    plan.steps.clear();
    Comm::ConstObjectRef<Cue> const cue = Committed<Cue>(Cue::parray, CUE_ID_SPACE, id);
    if (cue->IsInAttic()) {
        OS_LOG(CueStateLogContext(), Os::Log::Error, "Cue state requested for deleted ID ");
        return false;
    }
    plan.number = cue->number;
    plan.cuelist = static_cast<unsigned int>(cue->cuelistId);
    plan.order = OrderOf(*Committed<Cuelist>(Cuelist::parray, CUELIST_ID_SPACE, plan.cuelist));
    auto const at = std::find(plan.order.begin(), plan.order.end(), id);
    // An unlisted cue is never reached: its walk ends past the list, where
    // no body is.
    if (at == plan.order.end())
        Committed<CueBody>(CueBody::parray, CueBody::ArrayId, Comm::invalid_object_id);
    // For the order 10, 11, 12, 13 and cue 13 the position is 3. If 11 is the nearest cached cue,
    // it becomes the base, first becomes 2 and only 12 is read as a step. Without a base, first
    // stays 0 and all three are read.
    auto const position = static_cast<std::size_t>(at - plan.order.begin());
    std::size_t first = 0;
    if (withBase) {
        // Needed only for the search. The plan's own reference keeps the base alive if the cache
        // drops it afterwards.
        Os::Key const hold(M_stateMapLock);
        for (std::size_t i = position; i-- > 0;)
            if (Cached const* cached = Find(plan.order[i])) {
                plan.base = cached->state;
                plan.baseNumber = cached->number;
                first = i + 1;
                break;
            }
    }
    for (std::size_t i = first; i < position; ++i) {
        Comm::ObjectId const stepId = plan.order[i];
        Comm::ConstObjectRef<Cue> const step = Committed<Cue>(Cue::parray, CUE_ID_SPACE, stepId);
        Plan::Step& merged = plan.steps.emplace_back(Plan::Step{stepId, step->number, {}});
        // Deleted cues and cues of another type keep a null body and are skipped by the merge, so
        // they need no body in the array.
        if (!step->IsInAttic() && step->type == CueType_LOOK)
            merged.body = Committed<CueBody>(CueBody::parray, CueBody::ArrayId, stepId);
    }
    // Read whatever the cue's type is: unlike a step, the requested cue must have a body, or the
    // build fails.
    plan.own = Committed<CueBody>(CueBody::parray, CueBody::ArrayId, id);
    return true;
}

CueStateRef CueState::Merge(Plan const& plan, bool skipMutex)
{
    Os::Log::Context const& log = CueStateLogContext();
    LookBuilder builder(skipMutex);
    // The merge position. Skipped steps do not use one up: without a base, a look, a mark and a
    // look before the cue take positions 0 and 1, and the cue itself gets 2.
    unsigned int counter = 0;
    if (plan.base) {
        OS_LOG(log, Os::Log::Debug, "Found previously built state for cue number " << plan.baseNumber);
        builder.Merge(*plan.base, counter);
    }
    for (Plan::Step const& step : plan.steps) {
        if (!step.body) {
            OS_LOG(log, Os::Log::Debug, "Skipping cue number " << step.number << " as deleted or link/mark");
            continue;
        }
        OS_LOG(log, Os::Log::Debug, "Merging in look for cue number " << step.number);
        builder.MergeLeaveTime(step.body->look.progPack, counter, step.id);
        ++counter;
    }
    // The cue's own look goes in last and through a different call from the steps, since the state
    // carries this cue's own timing.
    builder.MergeAdjustingTime(plan.own->look.progPack, counter, plan.cue);
    CueStateRef const state(new CueState);
    builder.FixupTiming();
    builder.Build(*state);
    return state;
}

CueState::Released::~Released()
{
    CueStateReleaser::Release(std::move(m_states));
}

CueState::Cached const* CueState::Find(unsigned int id)
{
    // An emptied entry counts as absent, so callers never receive a null state from here.
    auto const found = M_stateMap.find(id);
    return found != M_stateMap.end() && found->second.state ? &found->second : nullptr;
}

// Does nothing, and tells nobody, when no state is cached, so a repeated id in one change is
// harmless.
void CueState::Drop(unsigned int id, Released& released)
{
    auto const found = M_stateMap.find(id);
    if (found == M_stateMap.end() || !found->second.state)
        return;
    OS_LOG(CueStateLogContext(), Os::Log::Debug, "State changed for cue number " << found->second.number);
    released.Add(std::move(found->second.state));
    // Emptied before the handlers are told, so a handler that asks for the state gets a new build
    // and not the old one.
    found->second.state = CueStateRef();
    Notify(id);
}

// The id itself is dropped even if no recorded order holds it. With the order 1, 2, 3, 4 and id 2,
// the states of 2, 3 and 4 go and that of 1 stays, as tracking only runs forward. Callers move the
// epoch on first.
void CueState::DropFrom(unsigned int id, Released& released)
{
    // Handlers may build states meanwhile, which changes the orders.
    std::vector<Comm::ObjectId> dropped{id};
    for (auto const& [cuelist, order] : M_listOrders) {
        auto const at = std::find(order.begin(), order.end(), id);
        if (at != order.end())
            dropped.insert(dropped.end(), std::next(at), order.end());
    }
    for (Comm::ObjectId const cue : dropped)
        Drop(cue, released);
}

void CueState::DropList(unsigned int cuelistId, Released& released)
{
    auto const found = M_listOrders.find(cuelistId);
    if (found == M_listOrders.end())
        return;
    // The order is taken out of the map before anything is dropped, because a handler that builds
    // a state may record a new order for this cuelist.
    std::vector<Comm::ObjectId> const dropped = std::move(found->second);
    M_listOrders.erase(found);
    ++M_epoch;
    for (Comm::ObjectId const cue : dropped)
        Drop(cue, released);
}

// Walks a copy but looks each handler up again before the call: one removed meanwhile is skipped,
// and one added meanwhile is not told this time.
void CueState::Notify(unsigned int id)
{
    auto const found = M_handlerMap.find(id);
    if (found == M_handlerMap.end())
        return;
    // A handler may remove itself or others while it is told.
    HandlerSet const handlers = found->second;
    for (StateChangeHandler* handler : handlers) {
        auto const now = M_handlerMap.find(id);
        if (now != M_handlerMap.end() && now->second.count(handler) != 0)
            handler->OnStateChanged(id);
    }
}

void CueState::SetStateChanged(Comm::ObjectMap const& bodies)
{
    // Done before the locks are taken, as these reads may wait. It only logs; the states are
    // dropped whether or not the cue and cuelist are found.
    for (auto const& [id, body] : bodies)
        CueAndCuelistFound(id);
    Released released;
    Os::Key const hold(M_stateMapLock);
    Os::Key const handlers(M_handlerMapLock);
    ++M_epoch;
    for (auto const& [id, body] : bodies) {
        DropFrom(id, released);
        // A reused id inherits nothing.
        if (!body)
            M_stateMap.erase(id);
    }
}

void CueState::SetCuesChanged(Comm::ObjectMap const& cues)
{
    // Locals are destroyed in reverse order, so both locks open before the collected states are
    // handed on.
    Released released;
    Os::Key const hold(M_stateMapLock);
    Os::Key const handlers(M_handlerMapLock);
    ++M_epoch;
    for (auto const& [id, cue] : cues) {
        DropFrom(id, released);
        if (!cue)
            M_stateMap.erase(id);
    }
}

void CueState::SetCuelistsChanged(Comm::ObjectMap const& cuelists)
{
    Released released;
    Os::Key const hold(M_stateMapLock);
    Os::Key const handlers(M_handlerMapLock);
    ++M_epoch;
    for (auto const& [id, object] : cuelists) {
        auto const recorded = M_listOrders.find(id);
        // No recorded order means that no cached state depends on this cuelist.
        if (recorded == M_listOrders.end())
            continue;
        Comm::ConstObjectRef<Cuelist> const cuelist(object);
        // A change that leaves the order alone keeps the states. Going from 1, 2, 3 to 1, 3, 2
        // drops all three, even though cue 1 has not moved.
        if (!cuelist || OrderOf(*cuelist) != recorded->second)
            DropList(id, released);
    }
}

// Finds the cuelist through the committed cue before locking; if either is gone, the cache is left
// as it is.
void CueState::CleanList(CueId cue)
{
    Os::Log::Context const& log = CueStateLogContext();
    auto const id = static_cast<unsigned int>(cue);
    Comm::ConstObjectRef<Cue> const found = CommittedOrNone<Cue>(Cue::parray, id);
    if (!found) {
        OS_LOG(log, Os::Log::Error, "No Cue found for ID " << id);
        return;
    }
    auto const cuelistId = static_cast<unsigned int>(found->cuelistId);
    if (!CommittedOrNone<Cuelist>(Cuelist::parray, cuelistId)) {
        OS_LOG(log, Os::Log::Error, "No Cuelist found for ID " << cuelistId);
        return;
    }
    Released released;
    Os::Key const hold(M_stateMapLock);
    Os::Key const handlers(M_handlerMapLock);
    DropList(cuelistId, released);
}

void CueState::InstallChangeHandler(unsigned int id, StateChangeHandler* handler)
{
    Os::Log::Context const& log = CueStateLogContext();
    if (id == Comm::invalid_object_id) {
        OS_LOG(log, Os::Log::Error, "Invalid ID");
        return;
    }
    OS_LOG(log, Os::Log::Debug, "Installing handler for ID " << id);
    Os::Key const hold(M_handlerMapLock);
    M_handlerMap[id].insert(handler);
}

void CueState::RemoveChangeHandler(unsigned int id, StateChangeHandler* handler)
{
    Os::Log::Context const& log = CueStateLogContext();
    if (id == Comm::invalid_object_id) {
        OS_LOG(log, Os::Log::Error, "Invalid ID");
        return;
    }
    OS_LOG(log, Os::Log::Debug, "Uninstalling handler for ID " << id);
    // Handlers are called with this lock held, so a removal from another thread waits for a
    // running notification. Once it returns, the handler is not called for this id again unless it
    // is reinstalled.
    Os::Key const hold(M_handlerMapLock);
    M_handlerMap[id].erase(handler);
}

// Tells no handlers and leaves them installed. Moving the epoch on keeps a build already under way
// from caching what it read before.
void CueState::Clear()
{
    Os::Key const hold(M_stateMapLock);
    M_stateMap.clear();
    M_listOrders.clear();
    ++M_epoch;
}

// The show's array pointers must be set before this, because the receiver skips an array that is
// null.
void CueState::Initialise()
{
    Clear();
    CueStateQtRecvr::Get().ConnectMe();
}

void CueState::Cleanup()
{
    CueStateQtRecvr::Get().DisconnectMe();
    Clear();
    // Comes last so that states handed over by earlier changes are freed before this returns.
    CueStateReleaser::Stop();
}

void CueState::Clean()
{
    entries.clear();
    longestTime = 0;
    releaseFade = 0;
}

// Starts from a fresh builder at position 0. FixupTiming is not called here; for a state from
// GetState it already ran during the merge.
void CueState::BuildLook(Pack<Lkel>& pack) const
{
    LookBuilder builder(false);
    unsigned int counter = 0;
    builder.Merge(*this, counter);
    builder.Build(pack, nullptr);
}

Os::Log::Context const& CueStateLogContext()
{
    static Os::Log::Context const context("CueState", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Lumadex
