/*
 * Fills the groups' cache from the stored group bodies and hands out their selections. ResolveAll
 * answers from a current entry under the lock; otherwise it notes the change count, releases its
 * hold and lets Resolve read the body, resolve it and lock again to store the result. Each rebuild
 * puts another selection object in the entry, so handles already given out don't change.
 */
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"

namespace Lumadex {

namespace {

Comm::ConstObjectRef<GroupBody> FindBody(unsigned int id)
{
    return FindObject<GroupBody>(GroupBody::parray.get(), id);
}

// One empty selection can serve all groups in the attic, because a selection is const once it is
// in an entry.
ResSelectionHandle const& NoFixtures()
{
    static ResSelectionHandle const empty = std::make_shared<ResSelection const>();
    return empty;
}

// The stale or missing entry's resolution, apart so that the current
// entry's path stays a look-up; `seen` the change count before the body is read.
[[gnu::noinline]] bool Resolve(unsigned int id, std::uint64_t seen)
{
    auto& array = ResGroupBodyArray::array;
    auto const& changes = ResGroupBodyArray::changes;
    Comm::ConstObjectRef<GroupBody> const body = FindBody(id);
    if (!body)
        return false;
    ResSelectionHandle resolved = NoFixtures();
    bool usable = true;
    if (!body->IsInAttic()) {
        auto fresh = std::make_shared<ResSelection>();
        usable = fresh->ResolveAll(body->selection);
        resolved = std::move(fresh);
    }
    Os::Key const hold(ResolvedBodiesLock());
    auto entry = array.find(id);
    if (entry == array.end()) {
        // An entry is not made just to hold no fixtures.
        if (body->IsInAttic())
            return false;
        entry = array.try_emplace(id).first;
    }
    entry->second.selection = std::move(resolved);
    // A notice heard since the body was read may be of a newer body: the
    // entry stays stale, for the next use to resolve again.
    entry->second.SetResolved(usable && seen == changes);
    // Doesn't tell whether the entry is current: if `seen` is 7 and a notice has made the count 8,
    // the selection is stored, the entry stays stale and the answer is still `usable`.
    return usable;
}

} // namespace

bool ResGroupBodyArray::ResolveAll(unsigned int id)
{
    std::uint64_t seen;
    {
        Os::Key const hold(ResolvedBodiesLock());
        if (auto const entry = array.find(id); entry != array.end() && entry->second.IsResolved()) [[likely]]
            return true;
        // Taken before the body is read; a count taken afterwards would hide a notice that came
        // during the read.
        seen = changes;
    }
    return Resolve(id, seen);
}

void ResGroupBodyArray::DoResolve(unsigned int id)
{
    Comm::ConstObjectRef<GroupBody> const body = FindBody(id);
    if (!body)
        throw qor::runtime(L"GroupBody DoResolve - can't find object to resolve!");
    if (body->IsInAttic()) {
        Os::Key const hold(ResolvedBodiesLock());
        if (auto const entry = array.find(id); entry != array.end())
            entry->second.selection = NoFixtures();
        return;
    }
    auto fresh = std::make_shared<ResSelection>();
    fresh->DoResolve(body->selection);
    Os::Key const hold(ResolvedBodiesLock());
    array[id].selection = std::move(fresh);
}

void ResGroupBodyArray::Initialise(bool resolve)
{
    Cleanup();
    if (!resolve || !GroupBody::parray)
        return;
    Comm::ObjectMap bodies;
    GroupBody::parray->GetCache(bodies);
    GroupBody::parray->GetObjects(bodies, throw_off);
    for (auto const& [id, ref] : bodies)
        ResolveAll(id);
}

ResSelectionHandle ResGroupBodyArray::Handle(unsigned int id)
{
    Os::Key const hold(ResolvedBodiesLock());
    // Doesn't resolve anything, so a caller that needs current fixtures calls ResolveAll first.
    // The handle is copied while the lock is still held.
    return array[id].selection;
}

} // namespace Lumadex
