/*
 * Keeps one process-wide list of raw follower pointers behind a mutex, and passes each timecode
 * frame to the cuelists and then down that list. The walk holds the same mutex that Remove takes,
 * so a Remove from another thread waits for a running pass to end, and the follower may be
 * destroyed once it returns.
 */
#include "playback/vantor/timecode/timecode_followers.h"

#include "playback/playback/pb_system.h"
#include "playback/vantor/playbacks/pb_list_playback.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace pb::Timecode {

namespace {

struct Registry {
    std::mutex mutex; // a leaf
    std::vector<Followers::Follower*> followers;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void Followers::Add(Follower& follower)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> const lock(registry.mutex);
    // A repeated Add of the same object changes nothing, so a follower gets each frame once and a
    // single Remove takes it out.
    if (std::find(registry.followers.begin(), registry.followers.end(), &follower) == registry.followers.end())
        registry.followers.push_back(&follower);
}

void Followers::Remove(Follower& follower)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> const lock(registry.mutex);
    std::erase(registry.followers, &follower);
}

void Followers::HandleTimecode(Id const& id, Frame const& frame)
{
    // The cuelists first, outside the registry's lock: their search takes
    // the playbacks' locks and may create a playback.
    if (IsInitialized())
        CListPlayback::HandleTimecode(id, frame);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> const lock(registry.mutex);
    for (Follower* follower : registry.followers)
        follower->HandleTimecode(id, frame);
}

} // namespace pb::Timecode
