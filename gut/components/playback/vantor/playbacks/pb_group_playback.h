#pragma once

#include "playback/vantor/playbacks/pb_cplayback.h"

namespace pb {

// The playback of a group: a control playback that is active while
// anything holds it and affects the stage while its engine says so.
class CGroupPlayback : public CPlayback {
public:
    CGroupPlayback(cloud::Cloud* owner, unsigned int group);
    explicit CGroupPlayback(PlaybackCreateStruct const& create);
    CGroupPlayback(CGroupPlayback const& other) = default;
    ~CGroupPlayback() override = default;

    // Intensity and fader position, read without the lock: each getter
    // takes it.
    ActivityRecord ActivityMacroPrefs() const override;
    // Deactivated when nothing holds it, activated otherwise.
    int ActivateResponse() const override;
    // The engine's feedback bit 0x20.
    using CPlayback::CheckAffectingStage;
    bool CheckAffectingStage(std::uint32_t flags) const override;
    void DoSuppress(bool) override {}
};

} // namespace pb
