#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Lumadex {

// Archives up to this version kept no kind or timing in the items of bodies.
inline constexpr std::int32_t lastKindlessVersion = 6;

// The show a body was just read for from an archive up to
// `lastKindlessVersion`, with its item's id in `array`; none for a newer
// archive, a failed read or a read outside a show.
inline void const* KindlessArchiveItem(qor::istream& s, unsigned int array, unsigned int& id)
{
    if (!s.igood() || s.m_version < 0 || s.m_version > lastKindlessVersion)
        return nullptr;
    void const* const database = s.ReadContext(0);
    if (database)
        id =
            _ToObjectId(database, array, static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(s.ReadContext(1))));
    return database;
}

// What bodies read from old archives note for their items, per show. Bodies
// are read on whichever thread loads them; their notes are applied later,
// in one edit session once every body is read, so that a read never writes
// another array and one missing item costs the show nothing else.
template <class Note>
class LoadNotes {
public:
    void Add(void const* database, Note const& note)
    {
        qor::checked_lock lock(m_mutex);
        m_notes.emplace_back(database, note);
    }

    std::vector<Note> Take(void const* database)
    {
        qor::checked_lock lock(m_mutex);
        std::vector<Note> taken;
        std::erase_if(m_notes, [&](std::pair<void const*, Note> const& entry) {
            if (entry.first != database)
                return false;
            taken.push_back(entry.second);
            return true;
        });
        return taken;
    }

    // Reads every body of the array, so that each old one notes its item,
    // then hands the show's notes to `apply(session, note)` in one session.
    template <class Apply>
    bool ApplyAfterReading(Comm::Server& server, unsigned int bodies, Apply apply)
    {
        if (Comm::ArrayRef const array = server.GetArray(bodies)) {
            Comm::ObjectMap all;
            array->GetObjects(all, throw_off);
        }
        std::vector<Note> const notes = Take(static_cast<Comm::Database const*>(&server));
        if (notes.empty())
            return true;
        Comm::EditControl session(server);
        for (Note const& note : notes)
            apply(session, note);
        return session.Commit(throw_off, Task::NullProgress);
    }

    // What bodies read later noted goes with the show.
    void Forget(Comm::Server& server) { Take(static_cast<Comm::Database const*>(&server)); }

private:
    // A leaf: nothing else is taken while it is held.
    qor::checked_mutex m_mutex;
    std::vector<std::pair<void const*, Note>> m_notes GUT_GUARDED_BY(m_mutex);
};

} // namespace Lumadex
