#pragma once

#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud_handles.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "system/os/oslog.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrs_cache.h"

#include <cstdint>
#include <vector>

namespace pb {

// The control side of a console: it copies its chosen master and selection
// to the tracking consoles (the other console processes of this net
// number), saves and restores its master and page in the show's
// preferences, applies blackout to the grand master and tells the desktop
// program of master changes. Only the console of this machine acts, and
// most of it only in the console's critical process.
class CConsole : public Console {
public:
    using TrackingCache = ZubNet::NodeAttributesCache<CTaskList::NetNumSelector>;

    CConsole() = default;
    CConsole(cloud::Cloud* owner, unsigned int group) : Console(owner, group) {}
    CConsole(CConsole const& other) : Console(other) {}
    ~CConsole() override = default;

    void OnMasterRefreshSignal(HConsole const& console, cloud::HObject<Playback> const& playback, unsigned int masterId,
                               int flags) override;
    void OnChosenMasterChangedSignal(unsigned int masterId) override;
    void OnSelectedMastersChangedSignal(MasterIdSet const& masters) override;
    void OnGmDboToggle(bool dbo) override;
    void NotifyChanged(cloud::HObject<Playback> const& playback, unsigned int masterId, bool fromTemplate, bool held,
                       int flags, int ledFlags) override;
    void HandleDbo(bool on) override;
    // The rate LED lights while the chosen master's playback has the rate
    // modifier of the thruster mode.
    void RefreshRateLed() override;
    // From the previous chosen master's LED state to the new one's.
    void SetChooseLeds(unsigned int previousMasterId, unsigned int masterId) const override;
    static void SetRateLed(bool on);

    // This machine's console, filled on first use on a console; empty
    // elsewhere and until the console is there.
    static cloud::HObject<CConsole> Local();
    static ZubNet::GuidToAttrsMap TrackingNodes();
    // Every other console object whose machine runs a tracking node.
    std::vector<cloud::HObject<cloud::Object>> TrackingConsoles() const;
    // The chosen master and the current page into "playbackDefault"; true
    // when the preferences hold them afterwards, false (with a Warning for
    // a refused update) otherwise, and when there is nothing to save.
    bool SaveState() const;
    // From the first tracking console, else from the preferences.
    void RestoreState();

    // The saved form of a master id and back.
    struct SavedMaster {
        std::uint32_t surfaceType = 0;
        std::uint32_t surfaceNumber = 0;
        std::uint32_t masterIndex = 0;
    };
    static SavedMaster SaveForm(std::uint32_t masterId);
    static std::uint32_t RestoredMasterId(SavedMaster const& saved);

    static TrackingCache& Tracking();
    // The console entries of the playback state's hook table.
    static void FillHooks(Hooks& table);
};

using HCConsole = cloud::HObject<CConsole>;

// "Posts", "Notification" and "Tracking" under the console's context.
Os::Log::Context const& PBConsolePostsLogContext();
Os::Log::Context const& PBNotificationLogContext();
Os::Log::Context const& PBTrackingConsoleLogContext();

} // namespace pb
