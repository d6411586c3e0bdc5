/*
 * Turns a map of changed objects into engine events, one post per entry, all carrying the array id
 * fixed at construction; an empty map posts nothing.
 */
#include "playback/merrow/transponder.h"

#include "playback/merrow/boss.h"

PlaybackTransponder::PlaybackTransponder(Boss& boss, QObject& array, std::uint32_t arrayId)
    : TransponderObjectChange_Base(&array), m_array(arrayId), m_boss(boss)
{}

void PlaybackTransponder::processChanges(Comm::ObjectMap const& changes)
{
    PlaybackEvent event;
    event.array = m_array;
    for (auto const& [id, object] : changes) {
        event.objectId = id;
        m_boss.PostEvent(event);
    }
}
