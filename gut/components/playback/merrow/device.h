#pragma once

#include "system/qorlib/dlist.h"

#include <cstdint>
#include <map>

class PlayBack;
struct PlayDeviceKey;

// One playback's share of a device: the tier its playels on the device
// belong to.
class PlayelTier : public qor::dlist_node<PlayelTier> {
public:
    explicit PlayelTier(PlayBack& playback) : m_playback(&playback) {}

    PlayBack* m_playback;
};

// The engine's side of one fixture: its place in the schedule, a refresh
// that subclasses fill, and its playel tiers, highest playback priority
// first, so that group masters (negative priorities) come last. Its
// parameters, playels and configuration from the patch come with the play
// parameters and playels.
class PlayDevice {
public:
    using TierIterator = qor::owner_dlist<PlayelTier>::iterator;

    explicit PlayDevice(std::uint32_t fixture) : m_fixture(fixture) {}
    virtual ~PlayDevice() = default;
    PlayDevice(PlayDevice const&) = delete;
    PlayDevice& operator=(PlayDevice const&) = delete;

    virtual void Refresh() {}

    // The playback's tier, or a null iterator.
    TierIterator FindPlayelTier(PlayBack const& playback);
    // A new tier for the playback, after every tier of its priority.
    TierIterator AddPlayelTier(PlayBack& playback);
    // The tier a new playel of the playback joins: its own tier when one
    // comes before the first tier of lower priority, else a new one before
    // every tier of its priority.
    TierIterator TierForPlayel(PlayBack& playback);
    // Moves the tier in front of the others of its priority; false when it
    // is there already.
    bool AssertPlayelTier(TierIterator tier);
    TierIterator TieredListBegin() { return m_tiers.begin(); }
    TierIterator TieredListEnd() { return m_tiers.end(); }

    // Every device of the range, in schedule order. A device that throws is
    // passed over for the frame with an Error, at most one a second, and
    // the others refresh.
    template <class Iterator>
    static void RefreshLoop1(Iterator first, Iterator last)
    {
        for (; first != last; ++first) {
            try {
                first->second->Refresh();
            } catch (...) {
                ReportRefreshFailure(first->second->m_fixture);
            }
        }
    }

    std::uint32_t m_fixture;
    qor::owner_dlist<PlayelTier> m_tiers;

private:
    static void ReportRefreshFailure(std::uint32_t fixture);
    // The first tier whose priority is below `priority` (or at most it).
    TierIterator FirstBelow(std::int32_t priority, bool orEqual);
};
