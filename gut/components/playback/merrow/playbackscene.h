#pragma once

#include "playback/merrow/playback.h"

#include "cloud/cloud_handles.h"

#include <cstdint>

namespace Lumadex {
class Scene;
}

// The engine playback of a scene: its stored look played as a whole in one
// fade, crossfaded by hand, released by itself when its fade ends, its
// intensities alone when activated, and followed through edits while on.
// Engine thread only.
class PlayBackScene : public PlayBack {
public:
    // m_flags
    static constexpr std::uint32_t FlagActivateIntensity = 0x2;
    static constexpr std::uint32_t FlagHeldOn = 0x8;
    static constexpr std::uint32_t FlagReleaseAtEnd = 0x40000;

    // A held-on scene queues its own go, without fade, for the next
    // command processing.
    explicit PlayBackScene(cloud::HObject<pb::Playback> const& object);

    void Update(cloud::HObject<pb::Playback> const& object) override;
    void RefreshTimers(Os::TimeMs now) override;
    void RefreshFeedback() override;
    bool Process(PlayMessage const& message) override;
    void CheckItemUpdate(unsigned arrayId, unsigned number) override;
    void DoItemUpdate() override;
    bool ReleaseCom(Timed_PlayMessage const& message) override;
    bool GoManualCom(Manual_PlayMessage const& message) override;
    bool ActivateCom(Timed_PlayMessage const& message) override;
    bool DeactivateCom(Timed_PlayMessage const& message, unsigned itemId) override;
    using PlayBack::GoLook;
    bool GoLook(Os::TimeMs time, PartTimer* in, PartTimer* out, PartTimer* release, unsigned cueId, bool timed,
                unsigned fade, bool intensityOnly, bool afterMark) override;
    // False when the scene body does not exist.
    virtual bool GoSceneCom(Timed_PlayMessage const& message, bool timed);
    virtual bool UpdateLookCom(AddLook_PlayMessage const& message);

    unsigned _GetReleaseTime() const;
    bool _GoIntensityOnly(Timed_PlayMessage const& message);
    void _OnAutomaticCueTimerExpiry(Os::TimeMs now);

    bool m_on = false;
    bool m_activated = false;
    bool m_hasIntensity = false;

private:
    // Flags, rates, intensity and masking from the scene's options; false
    // when the scene cannot be read.
    bool TakeOptions(bool updating);
    // The longer of the two (out when equal) becomes the automatic timer
    // that releases the scene at its end.
    void ArmRelease(PartTimer& in, PartTimer& out);
    // On every scheduled device, what the update did not touch goes.
    void ReleaseNotUpdated(PartTimer& timer);
    unsigned SceneNumber() const { return static_cast<unsigned>(m_itemNumber); }

    cloud::HObject<pb::Playback> m_object;
};
