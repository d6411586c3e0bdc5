/*
 * Loads bodies for playback and strips the looks of palettes, scenes and cues by a shared fixture
 * set, which SetFilter replaces.
 */
#include "playback/merrow/api/LoadFilter.h"

#include "lightinglayer/lumadex/programming/lumadex_look_body.h"
#include "system/comm/object/comm_object.h"
#include "system/os/oscriticalsection.h"

#include <set>

namespace {

Os::CriticalSection g_filterLock;
std::set<unsigned int> g_filter;

Comm::Object* LoadStripped(qor::istream& stream)
{
    // Loaded before the lock is taken, so a slow stream does not hold up SetFilter; the filter
    // that counts is the one in force afterwards.
    Comm::Object* const object = Comm::Object::LoadObject(stream);
    auto* const body = dynamic_cast<Lumadex::LookBody*>(object);
    if (!body)
        return object;
    Os::Key const hold(g_filterLock);
    if (!g_filter.empty())
        body->look.StripFixtures(g_filter);
    return object;
}

} // namespace

void PlaybackAPI::SetFilter(qor::vector<unsigned short> const& fixtures)
{
    // One hold covers the clearing and the refilling, so no load sees a half-filled set.
    Os::Key const hold(g_filterLock);
    g_filter.clear();
    for (unsigned short const fixture : fixtures)
        g_filter.insert(fixture);
}

Comm::Object* GroupBodyOnPlaybackReceiver(qor::istream& stream)
{
    return Comm::Object::LoadObject(stream);
}

Comm::Object* PaletteBodyOnPlaybackReceiver(qor::istream& stream)
{
    return LoadStripped(stream);
}

Comm::Object* SceneBodyOnPlaybackReceiver(qor::istream& stream)
{
    return LoadStripped(stream);
}

Comm::Object* CueBodyOnPlaybackReceiver(qor::istream& stream)
{
    return LoadStripped(stream);
}
