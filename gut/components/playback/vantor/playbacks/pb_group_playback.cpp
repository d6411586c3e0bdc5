/*
 * Registers a factory for group playbacks as the module loads, and gives a group's answers to its
 * base class: what its activity record holds, whether it stays active, and which feedback bit
 * means that it affects the stage.
 */
#include "playback/vantor/playbacks/pb_group_playback.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"

namespace pb {

namespace {

cloud::StdObjectFactory<CGroupPlayback> groupFactory;

[[maybe_unused]] bool const groupRegistered = [] {
    __CLOUD_RegisterObjFactory_playback(ObjCGroupPlayback, &groupFactory);
    return true;
}();

constexpr std::uint32_t StageFlag = 0x20;

} // namespace

CGroupPlayback::CGroupPlayback(cloud::Cloud* owner, unsigned int group) : CPlayback(owner, group, ObjCGroupPlayback) {}

CGroupPlayback::CGroupPlayback(PlaybackCreateStruct const& create) : CPlayback(create, ObjCGroupPlayback) {}

CPlayback::ActivityRecord CGroupPlayback::ActivityMacroPrefs() const
{
    ActivityRecord record;
    record.flags = ActivityRecord::HoldsIntensity | ActivityRecord::HoldsFaderPos;
    // The two getters lock separately, so intensity and fader position may come from different
    // moments.
    record.intensity = Intensity();
    record.faderPos = FaderPos();
    return record;
}

int CGroupPlayback::ActivateResponse() const
{
    return IsAttached() == 0 ? 1 : 0;
}

bool CGroupPlayback::CheckAffectingStage(std::uint32_t flags) const
{
    return (flags & StageFlag) != 0;
}

} // namespace pb
