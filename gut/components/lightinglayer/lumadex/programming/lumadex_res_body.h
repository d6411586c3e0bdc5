#pragma once

// The resolved caches of group and palette bodies: per body id, the body as
// playback uses it and whether that still matches the stored body. The
// thread that applies changes to the bodies' arrays marks entries stale
// while the engine reads them, so every reader and writer holds the one
// lock of the caches.

#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "lightinglayer/lumadex/programming/lumadex_selection.h"
#include "system/os/oscriticalsection.h"

#include <map>

namespace Lumadex {

// The lock of both resolved caches.
Os::CriticalSection& ResolvedBodiesLock();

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

// A group as playback reads it: the fixtures of its selection.
class ResGroupBody : public ResBody {
public:
    ResSelection selection;
};

class ResPaletteBody : public ResBody {};

// The process's one cache of resolved bodies of type T, by body id.
template <class T>
class ResBodyArray {
public:
    static std::map<unsigned int, T> array;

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
        for (auto const& [id, ref] : changes)
            if (auto const entry = array.find(id); entry != array.end())
                entry->second.SetModified(id);
    }
};

// Resolving a body comes with the groups' and palettes' models; until then
// Initialise only empties the cache, whatever it is asked.
class ResGroupBodyArray : public ResBodyArray<ResGroupBody> {
public:
    static void Initialise(bool resolve);
};

class ResPaletteBodyArray : public ResBodyArray<ResPaletteBody> {
public:
    static void Initialise(bool resolve);
};

extern template class ResBodyArray<ResGroupBody>;
extern template class ResBodyArray<ResPaletteBody>;

} // namespace Lumadex
