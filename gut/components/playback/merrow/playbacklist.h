#pragma once

#include "playback/merrow/playback.h"

#include "cloud/cloud_handles.h"
#include "system/qorlib/circ.h"

#include <cstdint>
#include <vector>

namespace Lumadex {
class Cue;
}

// The engine playback of a cuelist: its current cue, the sequence number
// of the last command taken, and the gos, jumps, releases and automatic
// triggers that move it. Every engine node runs one for the same
// replicated playback and keeps in step by the sequence numbers and the
// sync gos alone. Engine thread only.
class PlayBackList : public PlayBack {
public:
    static constexpr std::uint32_t NoCue = 0xFFFFFFFF;

    // m_flags
    static constexpr std::uint32_t FlagHtp = 0x2;
    static constexpr std::uint32_t FlagResetOnRelease = 0x20;
    static constexpr std::uint32_t FlagCueOnly = 0x40;
    static constexpr std::uint32_t FlagAlwaysGo = 0x80;
    static constexpr std::uint32_t FlagChase = 0x100;
    static constexpr std::uint32_t FlagChaseEnds = 0xE00;
    static constexpr std::uint32_t FlagChaseReleasesOnStop = 0x1000;
    static constexpr std::uint32_t FlagReleaseAtEnd = 0x40000;
    static constexpr std::uint32_t FlagNoMarkOnWrap = 0x400000;

    // Go flags
    static constexpr std::uint32_t GoExplicit = 0x01;
    static constexpr std::uint32_t GoPrepareNext = 0x02;
    static constexpr std::uint32_t GoJumpStatus = 0x04;
    static constexpr std::uint32_t GoManual = 0x08;
    static constexpr std::uint32_t GoInvertManual = 0x10;
    static constexpr std::uint32_t GoFromConsole = 0x20;

    // A trigger whose go keeps failing is given up after this many frames.
    static constexpr unsigned MaxTriggerRetries = 250;
    static constexpr unsigned MaxLinksFollowed = 16;

    explicit PlayBackList(cloud::HObject<pb::Playback> const& object);
    ~PlayBackList() override;

    void Update(cloud::HObject<pb::Playback> const& object) override;
    void RefreshTimers(Os::TimeMs now) override;
    void RefreshFeedback() override;
    bool Process(PlayMessage const& message) override;
    PartTimer* NewPartTimer(Os::TimeMs start, unsigned cue, FadeType type, unsigned length) override;
    bool AssertCom(Timed_PlayMessage const& message) override;
    bool ReleaseCom(Timed_PlayMessage const& message) override;
    bool ChangeAllRateCom(Rate_PlayMessage const& message) override;
    bool GoManualCom(Manual_PlayMessage const&) override { return true; }
    bool ReleaseManualCom(Manual_PlayMessage const& message) override;
    bool PauseCom(Timed_PlayMessage const& message) override;
    bool ActivateCom(Timed_PlayMessage const& message) override;
    bool StandbyCueCom(GoCue_PlayMessage const& message) override;
    bool DeactivateCom(Timed_PlayMessage const& message, unsigned itemId) override;
    bool SyncResponseCom(SyncResponse_PlayMessage const& message) override;
    using PlayBack::GoLook;
    bool GoLook(Os::TimeMs time, PartTimer* in, PartTimer* out, PartTimer* release, unsigned cue, bool timed,
                unsigned fade, bool intensityOnly, bool afterMark) override;
    virtual bool GoCom(GoCue_PlayMessage const& message);
    virtual bool JumpGoCom(GoCue_PlayMessage const& message);

    // Whether a command numbered `number` is newer than the last taken.
    bool IsNewer(circ number) const { return number > m_sequence; }
    bool CheckFromConsole(GoCue_PlayMessage const& message) const;
    bool _DoGo(Os::TimeMs time, circ sequence, unsigned cue, bool prepareNext, bool sync, bool assert, PartTimer* in,
               PartTimer* out, bool explicitTimes, unsigned inTime, unsigned outTime);
    bool _DoJumpGo(Os::TimeMs time, circ sequence, unsigned cue, bool explicitTimes, unsigned inTime, unsigned outTime,
                   bool jumpStatus, bool prepareNext, bool sync, bool assert, PartTimer* in, PartTimer* out);
    void _SyncCue(circ sequence, unsigned cue, unsigned command, unsigned fade, bool explicitTimes, bool makeCurrent);
    void _OnAutomaticCueTimerExpiry(Os::TimeMs now);
    bool _TriggerAutomaticCue(Os::TimeMs time, unsigned cue, PartTimer* in, PartTimer* out);
    bool _TriggerNonLinkCue(Os::TimeMs time, circ sequence, unsigned cue, PartTimer* in, PartTimer* out);
    void _PrepareNextCue(Os::TimeMs time, PartTimer* in, PartTimer* out, bool noTimers);
    unsigned GetNextCueId(unsigned cue) const;
    // The cue ids of the current cue's cuelist in order; empty without one.
    std::vector<unsigned> GetCurrentListCueMap() const;
    unsigned _GetReleaseTime() const;
    void _DoRelease(Os::TimeMs time, PartTimer* timer, unsigned fade, bool clearLoops, bool cleanStates);
    bool _GoIntensityOnly(Os::TimeMs time, unsigned fade);

    std::uint32_t m_cueId = NoCue;
    std::uint32_t m_prevCueId = NoCue;
    std::uint32_t m_markCueId = NoCue;
    circ m_sequence;
    std::uint32_t m_standbyCueId = NoCue;
    bool m_fresh = true;
    bool m_activated = false;
    bool m_hasIntensity = false;
    Lumadex::LoopingGoAction m_loopingGoAction = Lumadex::LoopingGoAction_GoNext;
    Lumadex::ChaseDirection m_chaseDirection = Lumadex::ChaseDirection_Up;
    std::uint32_t m_chaseStepLength = 96;
    std::uint32_t m_chaseCrossfade = 0x10000;
    std::uint32_t m_chaseReferenceTime = 0;
    std::uint32_t m_chaseLoops = 0;
    std::uint32_t m_firstCueId = NoCue;

private:
    // Reads the cuelist's options into the members; false when it cannot
    // be read.
    bool TakeOptions(bool updating);
    // The cues of the cuelist numbered m_itemNumber, in order.
    std::vector<unsigned> OwnListCues() const;
    // A go or jump that threw: retained (false) while the database is not
    // ready, else done with one Error.
    bool FailedGo(char const* what, unsigned cue);
    void Resume(Os::TimeMs time);
    // Loops come with the links; until then a link cue is followed to its
    // destination as a plain go.
    bool FollowLink(Os::TimeMs time, Lumadex::Cue const& link, bool prepareNext, bool assert);
    void Manualise(PartTimer& in, PartTimer& out, Os::TimeMs time, bool invert);

    cloud::HObject<pb::Playback> m_object;
    unsigned m_triggerRetries = 0;
    unsigned m_linkDepth = 0;
};
