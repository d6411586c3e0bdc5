#pragma once

#include "system/comm/database/comm_transponder.h"

#include <cstdint>

class Boss;

// Hears the changes of one show array, on the thread that applies them,
// and posts one show-data event for each changed object, in id order, to
// the engine that made it.
class PlaybackTransponder : public Comm::TransponderObjectChange_Base {
public:
    PlaybackTransponder(Boss& boss, QObject& array, std::uint32_t arrayId);

    void processChanges(Comm::ObjectMap const& changes) override;

    std::uint32_t const m_array;

private:
    Boss& m_boss;
};

// The same on a body array whose resolved bodies the cache T keeps: the
// changed bodies' entries are marked stale, under the caches' lock, before
// the events are posted.
template <class T>
class PlaybackModTransponder : public PlaybackTransponder {
public:
    using PlaybackTransponder::PlaybackTransponder;

    void processChanges(Comm::ObjectMap const& changes) override
    {
        T::SetModified(changes);
        PlaybackTransponder::processChanges(changes);
    }
};
