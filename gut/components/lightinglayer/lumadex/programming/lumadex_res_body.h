#pragma once

// The resolved caches of group and palette bodies: per body id, the body as
// playback uses it and whether that still matches the stored body. The
// thread that applies changes to the bodies' arrays marks entries stale
// while the engine reads them, so every reader and writer holds the one
// lock of the caches.

#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "lightinglayer/lumadex/programming/lumadex_selection.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Lumadex {

// The lock of both resolved caches. Recursive: a palette's resolution
// resolves the palettes and groups it refers to, and a reader that holds it
// across its reads calls the caches' entry points. It is taken before an
// array's own lock, never inside one: the change notices that take it come
// after the arrays are unlocked. Inline: every current-entry look-up takes
// it.
inline Os::CriticalSection& ResolvedBodiesLock()
{
    static Os::CriticalSection lock;
    return lock;
}

// A resolved body: stale until it is resolved, and again once its stored
// body changes.
class ResBody {
public:
    virtual ~ResBody() = default;

    bool IsResolved() const { return m_resolved; }
    void SetResolved(bool resolved) { m_resolved = resolved; }
    // The stored body `id` changed.
    virtual void SetModified(unsigned int id);

private:
    bool m_resolved = false;
};

// A group's resolved selection as the cache hands it out: the cache may
// replace or drop its entry meanwhile, the holder keeps what it was given.
using ResSelectionHandle = std::shared_ptr<ResSelection const>;

// A group as playback reads it: the fixtures of its selection. A new entry
// holds an empty selection; a copy holds a copy of the selection.
class ResGroupBody : public ResBody {
public:
    ResGroupBody();
    ResGroupBody(ResGroupBody const& other);
    ResGroupBody& operator=(ResGroupBody const& other);

    // Never null; replaced, never changed, once handed out.
    ResSelectionHandle selection;
};

// A palette's look as playback reads it: its references resolved.
class ResPaletteBody : public ResBody {
public:
    using const_iterator = Pack<Lkel>::const_iterator;

    // Also marks stale the cached palettes that use this one, through the
    // palettes' usage records, each once however they are linked.
    void SetModified(unsigned int id) override;
    // The look's elements as they stand replace this body's.
    void SetLook(Look const& look);
    // The element of the key; for a fixture's key without one, the element
    // of the fixture's type, then the global target's, of the same function
    // and order; for a group's or a type's, the global target's; end() for
    // none. Holds the caches' lock, which the caller holds as long as it
    // uses the answer.
    const_iterator find(LkelSortKey const& key) const;
    // The same for a caller that holds the lock.
    const_iterator FindHeld(LkelSortKey const& key) const;
    const_iterator end() const { return resLook.pack.end(); }
    Pack<Lkel> const& GetPack() const { return resLook.pack; }

    ResLook resLook;
};

// The process's one cache of resolved bodies of type T, by body id.
template <class T>
class ResBodyArray {
public:
    // Every access to `array` and `changes` holds ResolvedBodiesLock.
    static std::map<unsigned int, T> array;
    // Counts the change notices, so that a resolution that read a body
    // before a notice, without the lock, leaves its entry stale.
    static std::uint64_t changes;

    static void Cleanup()
    {
        Os::Key const hold(ResolvedBodiesLock());
        array.clear();
    }
    // The entries of the changed bodies are stale; ids without one are
    // passed over.
    static void SetModified(Comm::ObjectMap const& changes)
    {
        Os::Key const hold(ResolvedBodiesLock());
        ++ResBodyArray::changes;
        for (auto const& [id, ref] : changes)
            if (auto const entry = array.find(id); entry != array.end())
                entry->second.SetModified(id);
    }
};

// The groups' cache, by group id, over the group bodies array. A body is
// read and resolved outside the caches' lock unless the caller holds it, as
// a look's resolution does.
class ResGroupBodyArray : public ResBodyArray<ResGroupBody> {
public:
    // Empties the cache; with `resolve`, resolves every group body, in
    // ascending id.
    static void Initialise(bool resolve);
    // Makes the group's entry current unless it is; whether it is usable.
    // False, no entry made, without a body; a body in the attic resolves
    // to no fixtures only where an entry is. A current entry is trusted
    // without a look at the body: a body removed without a change notice
    // still answers true, with its last fixtures.
    static bool ResolveAll(unsigned int id);
    // Resolves the group's body again whatever its entry says, keeping the
    // entry's flag (stale for a new one); a body in the attic empties an
    // entry that is there. Throws qor::runtime without a body.
    static void DoResolve(unsigned int id);
    // The entry's selection, an empty stale entry made for an id without
    // one.
    static ResSelectionHandle Handle(unsigned int id);
};

// The palettes' cache, by palette id, over the palette bodies array. Each
// operation holds the caches' lock for all it does, the bodies' reads and
// the resolutions of what a palette refers to included.
class ResPaletteBodyArray : public ResBodyArray<ResPaletteBody> {
public:
    // Empties the cache; with `resolve`, resolves every palette body, in
    // ascending id.
    static void Initialise(bool resolve);
    // Also forgets the fixture `find` read last.
    static void Cleanup();
    // Makes the palette's entry current unless it is, with what it refers
    // to; whether every request of the resolution succeeded. True for the
    // invalid id; false, no entry made, without a body; a body in the attic
    // empties an entry that is there and makes none.
    static bool ResolveAll(unsigned int id, ResLook::Flags flags);
    // Resolves the palette's body again from the entries as they stand,
    // and marks the entry current whatever that gave. Nothing without a
    // body.
    static void DoResolve(unsigned int id);
};

extern template class ResBodyArray<ResGroupBody>;
extern template class ResBodyArray<ResPaletteBody>;

} // namespace Lumadex
