#pragma once

#include "playback/playback/pb_playback.h"
#include "playback/vantor/feedback/playbackdata.h"

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "system/comm/object/comm_object_ref.h"

#include <atomic>
#include <cstdint>

namespace pb {

// The 16-bit status code of a playback that the playback data sets show.
using cell_status = std::uint16_t;

// The first control-side playback: a cached copy of the engine's feedback
// with its periodic refresh, the status code derived from it, and the flash
// keys (flash, flash off, latching flash).
class FPlayback : public Playback {
public:
    // The change bits of a refresh: LED or feedback state, feedback timing.
    static constexpr int ChangedState = 0x80;
    static constexpr int ChangedTiming = 0x100;
    // A refresh that changed something is followed by this many more that
    // notify, so that a view that missed one catches up.
    static constexpr std::uint32_t FollowUps = 2;
    // Active but stopped for more refreshes than this: released.
    static constexpr std::uint32_t StoppedLimit = 6;
    // Source options under which a stopped playback is kept.
    static constexpr int KeepStoppedOptions = 0x1A;

    ~FPlayback() override = default;

    void Read(qor::istream& stream) override;
    void OnWrite(qor::ostream& stream) const override;
    int DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data) override;
    bool PrepareVirtualFader(unsigned int position, bool send) override;

    virtual void FixupFeedback(PlaybackDataElement&, int&) const {}
    virtual void OnRefreshFeedback(bool, int&) {}
    virtual bool NeedsFeedback() const { return false; }
    // Called under the playback's lock, by the refresh in its hold.
    virtual void RefreshParameters(PlaybackDataElement const&) {}
    virtual void RefreshLedState(int) {}
    virtual bool FlashResponse(Lumadex::ControlMapping const&, Lumadex::PlayBackTask const&, bool, int, unsigned int,
                               unsigned int)
    {
        return true;
    }

    // What the desktop's playback tables show of a playback, read in one
    // hold of its lock: a grid reads a row's cells one by one, and each of
    // its values from its own getter would take the lock again.
    struct TableValues {
        struct Master {
            std::int32_t value = 0x10000;
            std::int32_t modifier = 0;
            float scale = 1.0f;
        };
        // The playback's own, fixed once it is made.
        Lumadex::PlayBackDescriptor const* descriptor = nullptr;
        std::uint32_t faderPos = FullPos;
        std::uint32_t ledState = InitialLedState;
        Lumadex::PlayBackCommand style{};
        bool held = false;
        // Its fade list keeps its storage when read again into these values.
        PlaybackDataElement feedback{cloud::Guid::Invalid};
        // Of a control playback, of a positional one, of a cuelist's.
        std::uint32_t intensity = FullPos;
        Master rate;
        Master fxRate;
        Master fxSize;
        std::uint32_t chaseXFade = 0;
    };
    void ReadTableValues(TableValues& values) const;

    // The cached feedback, the fade list included.
    void Feedback(PlaybackDataElement& element) const;
    // Leaves the code as it is when the feedback gives none.
    void GetStatus(cell_status& status) const;
    // The cached feedback's flags, and with them whether the playback is on
    // stage, without copying the fade list.
    std::uint32_t FeedbackFlags() const;
    void StageState(std::uint32_t& flags, bool& onStage) const;
    void SetRefreshFlags(int flags);
    int GetRefreshFlags() const;
    bool OnStage() const;
    void NotifyGo();
    bool Latched() const;

    void RefreshFeedback();
    // Every playback of the playback group.
    static void StaticRefreshFeedback();

    int HandleFlash(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, unsigned int masterId,
                    std::int32_t value, unsigned int time);
    int HandleFlashOff(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, unsigned int masterId,
                       std::int32_t value);

protected:
    FPlayback(cloud::Cloud* owner, unsigned int group, std::uint16_t type) : Playback(owner, group, type) {}
    FPlayback(PlaybackCreateStruct const& create, std::uint16_t type) : Playback(create, type) {}
    FPlayback(FPlayback const& other);

    // The console's authority and the current user's show preferences, as
    // the refresh of the parameters asks them: taken once for a whole
    // StaticRefreshFeedback pass on the thread that runs it, asked afresh
    // at any other time.
    static bool RefreshAuthority();
    // One flag of the preferences' playback defaults into `value`; false
    // when there are no preferences. Read in place, not through a counted
    // copy for each playback.
    static bool RefreshPlaybackDefault(bool Lumadex::PlaybackPrefs::*flag, bool& value);
    // The node's type, the same way.
    static bool RefreshOnCritical();
    static bool RefreshOnOB();
    // Whether the playback affects the stage now, from its feedback's flags,
    // whether it is on stage and whether it was affecting, all read in one
    // hold of its lock by the refresh.
    virtual void UpdateAffectingStageFrom(std::uint32_t, bool, bool) {}
    // A subclass's own table values, under the playback's lock.
    virtual void OnReadTableValues(TableValues&) const {}

    // Held: a flash of this playback is held down on this node, or the grand
    // master's dead blackout is on. Not replicated.
    bool m_flashHeld = false;

private:
    PlaybackDataElement m_feedback{cloud::Guid::Invalid};
    std::uint32_t m_stoppedCount = 0;
    // Changed under the lock; read without it by a batch's merge of its
    // members' feedback, which reads a hundred of them each refresh.
    std::atomic<int> m_refreshFlags{0};
    std::uint32_t m_refreshCountdown = 0;
    bool m_onStage = false;
    bool m_latched = false;
};

// The show's preferences of the current user; empty before the show state
// or the preferences array is there.
Comm::ConstObjectRef<Lumadex::Preferences> ShowPreferences();

// The status code of feedback flags and fades; the caller's code when they
// give none.
cell_status StatusOf(std::uint32_t flags, pb::fb::ActiveFades const& fades, cell_status status);

} // namespace pb
