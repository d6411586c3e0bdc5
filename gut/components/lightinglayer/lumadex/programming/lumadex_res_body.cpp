/*
 * Keeps palettes' resolved looks in step with their stored bodies and answers element look-ups
 * from them. A change notice only clears the resolved flag, of the palette and of the cached
 * palettes that use it; the old elements stay readable until ResolveAll or DoResolve builds the
 * pack again. The cache, the fixture memo and the marking walk are process-wide statics that rely
 * on ResolvedBodiesLock.
 */
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"

#include <set>

namespace Lumadex {

void ResBody::SetModified(unsigned int)
{
    m_resolved = false;
}

ResGroupBody::ResGroupBody() : selection(std::make_shared<ResSelection const>()) {}

// With the copy operations declared, the class has no implicit moves: a move copies too, so it
// never leaves the source with a null selection.
ResGroupBody::ResGroupBody(ResGroupBody const& other)
    : ResBody(other), selection(std::make_shared<ResSelection const>(*other.selection))
{}

ResGroupBody& ResGroupBody::operator=(ResGroupBody const& other)
{
    ResBody::operator=(other);
    selection = std::make_shared<ResSelection const>(*other.selection);
    return *this;
}

namespace {

// The fixture `find` read last and its type, good while the fixtures array
// is the one read and its change stamp stays; under the caches' lock.
struct FixtureMemo {
    Comm::Array const* array = nullptr;
    std::uint64_t stamp = 0;
    std::uint32_t fixture = Comm::invalid_object_id;
    std::uint32_t typeId = 0;
};

FixtureMemo& Memo()
{
    static FixtureMemo memo;
    return memo;
}

// The type of the fixture, through the memo; false for a fixture that is
// not there.
bool TypeOfFixture(std::uint32_t fixture, std::uint32_t& typeId)
{
    Comm::Array* const fixtures = Fixture::parray.get();
    if (!fixtures)
        return false;
    FixtureMemo& memo = Memo();
    // The stamp before the read: a change meanwhile leaves the memo stale.
    std::uint64_t const stamp = fixtures->GetChangeStamp();
    // A fresh memo never matches, as its array is null and `fixtures` is not. A fixture that isn't
    // found leaves the memo as it was.
    if (memo.fixture != fixture || memo.array != fixtures || memo.stamp != stamp) {
        Comm::ConstObjectRef<Fixture> const found = FindObject<Fixture>(fixtures, fixture);
        if (!found)
            return false;
        memo = FixtureMemo{fixtures, stamp, fixture, found->typeId};
    }
    typeId = memo.typeId;
    return true;
}

// The palettes already marked stale by the outermost SetModified and how
// deep its walk is; under the caches' lock.
struct MarkingWalk {
    std::set<unsigned int> marked;
    unsigned int depth = 0;
};

MarkingWalk& Walk()
{
    static MarkingWalk walk;
    return walk;
}

// Goes with the Disabled mode, under which IsMasked returns before it reads the set.
FuncIdSet const& NoFunctions()
{
    static FuncIdSet const none;
    return none;
}

constexpr std::uint32_t TypeBits = FgtId::GroupOrTypeBit | FgtId::TypeBit;

} // namespace

void ResPaletteBody::SetModified(unsigned int id)
{
    Os::Key const hold(ResolvedBodiesLock());
    OS_LOG(PaletteLogContext(), Os::Log::Debug, "Set palette ID " << id << " modified");
    MarkingWalk& walk = Walk();
    ++walk.depth;
    ResBody::SetModified(id);
    if (Comm::ConstObjectRef<Palette> const head = FindObject<Palette>(Palette::parray.get(), id);
        head && head->pUsageRecords) {
        auto& cache = ResPaletteBodyArray::array;
        for (PaletteId const user : head->pUsageRecords->palIdVector) {
            auto const entry = cache.find(user);
            // The insert ends cycles. If palettes 1 and 2 use each other, a notice for 1 marks 2,
            // which marks 1 again; that second visit finds 2 already in `marked` and stops. The
            // set is cleared only when the depth is back at 0, so nested calls share it.
            if (entry != cache.end() && walk.marked.insert(user).second)
                entry->second.SetModified(user);
        }
    }
    if (--walk.depth == 0)
        walk.marked.clear();
}

void ResPaletteBody::SetLook(Look const& look)
{
    resLook.pack = look.progPack;
}

ResPaletteBody::const_iterator ResPaletteBody::find(LkelSortKey const& key) const
{
    Os::Key const hold(ResolvedBodiesLock());
    return FindHeld(key);
}

ResPaletteBody::const_iterator ResPaletteBody::FindHeld(LkelSortKey const& key) const
{
    Pack<Lkel> const& pack = resLook.pack;
    LkelSortKey const global{LkelBasicData::GlobalTarget, key.funcId, key.order};
    if (auto const own = pack.find(key); own != pack.end() || (key.fgtId & TypeBits) == TypeBits)
        return own != pack.end() ? own : pack.find(global);
    // Types have returned above, so this bit now means a group, which has no type to fall back on.
    if (key.fgtId & FgtId::GroupOrTypeBit)
        return pack.find(global);
    // A fixture of type 5 without its own element gets the one keyed TypeTarget | 5 for the same
    // function and order. A fixture that isn't found skips this step and gets the global element.
    if (std::uint32_t typeId; TypeOfFixture(key.fgtId & FgtId::FixtureField, typeId)) {
        LkelSortKey const type{LkelBasicData::TypeTarget | (typeId & FgtId::GroupField), key.funcId, key.order};
        if (auto const typed = pack.find(type); typed != pack.end())
            return typed;
    }
    return pack.find(global);
}

void ResPaletteBodyArray::Initialise(bool resolve)
{
    Os::Key const hold(ResolvedBodiesLock());
    Cleanup();
    if (!resolve || !PaletteBody::parray)
        return;
    Comm::ObjectMap bodies;
    PaletteBody::parray->GetCache(bodies);
    PaletteBody::parray->GetObjects(bodies, throw_off);
    for (auto const& [id, ref] : bodies)
        ResolveAll(id, {});
}

void ResPaletteBodyArray::Cleanup()
{
    Os::Key const hold(ResolvedBodiesLock());
    ResBodyArray::Cleanup();
    // The memo compares a raw array address and a stamp, so a later array at the same address with
    // an equal stamp could match it if it were kept.
    Memo() = FixtureMemo();
}

bool ResPaletteBodyArray::ResolveAll(unsigned int id, ResLook::Flags flags)
{
    if (id == Comm::invalid_object_id)
        return true;
    Os::Key const hold(ResolvedBodiesLock());
    auto entry = array.find(id);
    if (entry != array.end() && entry->second.IsResolved())
        return true;
    OS_LOG(PaletteLogContext(), Os::Log::Debug, "Resolving look for palette ID " << id);
    Comm::ConstObjectRef<PaletteBody> const body = FindObject<PaletteBody>(PaletteBody::parray.get(), id);
    if (!body)
        return false;
    if (body->IsInAttic()) {
        if (entry != array.end()) {
            entry->second.resLook.pack.Clean();
            entry->second.SetResolved(true);
        }
        return true;
    }
    if (entry == array.end()) {
        auto const itInsert = array.try_emplace(id);
        Trap(itInsert.second == false);
        entry = itInsert.first;
    }
    // Current before it resolves, so that a palette that comes back to
    // itself, directly or through others, ends there.
    ResPaletteBody& resolved = entry->second;
    resolved.SetResolved(true);
    // This call can re-enter ResolveAll and add entries; `resolved` stays valid because std::map
    // doesn't move its elements. The pack is replaced only at the end, so a palette that refers
    // back to this one reads its earlier elements.
    bool const usable = resolved.resLook.ResolveAll(body->look.progPack, body->look.hasEmbedded,
                                                    flags | ResLook::SKIP_TYPES, Disabled, NoFunctions());
    // If a palette referred to has no body, the pack still holds what could be resolved, but the
    // entry goes back to stale so that the next call tries again.
    resolved.SetResolved(usable);
    return usable;
}

void ResPaletteBodyArray::DoResolve(unsigned int id)
{
    if (id == Comm::invalid_object_id)
        return;
    Os::Key const hold(ResolvedBodiesLock());
    OS_LOG(PaletteLogContext(), Os::Log::Debug, "Resolving look for Palette ID " << id);
    Comm::ConstObjectRef<PaletteBody> const body = FindObject<PaletteBody>(PaletteBody::parray.get(), id);
    if (!body)
        return;
    auto entry = array.find(id);
    if (body->IsInAttic()) {
        if (entry != array.end()) {
            entry->second.resLook.pack.Clean();
            entry->second.SetResolved(true);
        }
        return;
    }
    if (entry == array.end())
        entry = array.try_emplace(id).first;
    // Unlike ResolveAll, ResolvePack doesn't bring the referenced entries up to date first: a
    // stale one gives its old elements, and a reference to a palette without an entry is dropped.
    entry->second.resLook.ResolvePack(body->look.progPack, ResLook::SKIP_TYPES, Disabled, NoFunctions());
    entry->second.SetResolved(true);
}

template <class T>
std::map<unsigned int, T> ResBodyArray<T>::array;
template <class T>
std::uint64_t ResBodyArray<T>::changes = 0;

// These instantiations must follow the static members' definitions above to include them. The
// header declares both extern, so the members' storage comes from here.
template class ResBodyArray<ResGroupBody>;
template class ResBodyArray<ResPaletteBody>;

} // namespace Lumadex
