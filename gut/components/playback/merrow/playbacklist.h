#pragma once

#include "playback/merrow/playback.h"

#include "cloud/cloud_handles.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "system/qorlib/circ.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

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

    // m_status: a loop of a backward link is being run.
    static constexpr std::uint32_t StatusLooping = 0x2;

    // A trigger whose go keeps failing is given up after this many frames.
    static constexpr unsigned MaxTriggerRetries = 250;

    // One loop of a backward link being run: how long it runs, how often
    // its destination has been gone to, and where it is left.
    struct LoopData {
        Lumadex::LinkLoopDurationType m_type = Lumadex::LinkLoopDurationType_Forever;
        std::uint32_t m_count = 0;
        bool m_hasSpecialExit = false;
        std::uint32_t m_passes = 1;
        std::uint32_t m_linkCue = NoCue;
        std::uint32_t m_destinationCue = NoCue;
        std::uint32_t m_exitCue = NoCue;
        bool m_breakOut = false;
        // "Wait Time": the engine's local clock when the loop ends.
        Os::TimeMs m_endTime;
    };

    // A fixture dark in the current cue that waits for its intensities to
    // go out before it moves to the marked cue.
    struct MarkFixture {
        struct MarkData {
            std::uint32_t m_funcId = 0;
            std::uint32_t m_paramIndex = 0;
            std::uint32_t m_zeroLevel = 0;
            std::uint32_t m_level = 0;
            bool m_ready = false;
        };
        std::uint32_t m_fixture = 0;
        std::uint32_t m_markCue = NoCue;
        std::map<std::uint32_t, MarkData> m_params;
    };

    // The generator of "Random" chase steps, 31 bits a draw; one per
    // process, seeded once unless a test seeds it.
    static void SeedChaseRandom(std::uint32_t seed);

    explicit PlayBackList(cloud::HObject<pb::Playback> const& object);
    ~PlayBackList() override;

    void Update(cloud::HObject<pb::Playback> const& object) override;
    void RefreshTimers(Os::TimeMs now) override;
    void RefreshFeedback() override;
    bool Process(PlayMessage const& message) override;
    void CheckItemUpdate(unsigned arrayId, unsigned item) override;
    void DoItemUpdate() override;
    void SetMark(unsigned fixture, unsigned funcId) override;
    void GoMark(std::set<unsigned> const& fixtures, unsigned markCue) override;
    bool CanFixtureMarkBegin(unsigned fixture, unsigned& markCue) override;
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
    // False while the edited cue lies ahead: the message waits.
    virtual bool UpdateLookCom(AddLook_PlayMessage const& message);
    virtual bool ChaseXfadeCom(Rate_PlayMessage const& message);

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

    bool _TriggerLinkCue(Os::TimeMs time, unsigned link);
    void _SetLinkLoop(unsigned destination, unsigned link, Os::TimeMs time);
    void _ScopeLinkLoops(unsigned cue);
    void _ClearLinkLoop(unsigned link);
    void _ClearAllLinkLoops();
    bool _FindLoopData(unsigned cue, LoopData& out) const;
    void _UpdateLoopData(unsigned cue, LoopData const& data);
    bool _DoLoopBreakout(unsigned link, unsigned exit, Os::TimeMs time);

    void _PrepareNextChaseStep(Os::TimeMs time, PartTimer& in, PartTimer& out, PartTimer* third);

    void SetupMarkDataOnCue(unsigned current, unsigned markCue);
    void ClearMarkData();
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
    std::vector<LoopData> m_loops;
    bool m_stopAtNext = false;
    Lumadex::LoopingGoAction m_loopingGoAction = Lumadex::LoopingGoAction_GoNext;
    Lumadex::ChaseDirection m_chaseDirection = Lumadex::ChaseDirection_Up;
    std::uint32_t m_chaseStepLength = 96;
    std::uint32_t m_chaseCrossfade = 0x10000;
    std::uint32_t m_chaseReferenceTime = 0;
    std::uint32_t m_chaseLoops = 0;
    std::uint32_t m_chasePasses = 0;
    bool m_chaseFinishing = false;
    std::uint32_t m_firstCueId = NoCue;
    std::map<std::uint32_t, MarkFixture> m_markData;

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
    // The looping go actions of a console's go inside a loop; true when
    // the action ended the command, with its result in `result`.
    bool LoopingGo(GoCue_PlayMessage const& message, LoopData& loop, bool& result);
    // The index of the loop that a walk of the current list from the cue
    // meets first, or -1.
    int FindLoopIndex(unsigned cue) const;
    // The cue after `cue` in the current list; NoCue at its end, or the
    // first cue when `wrap`.
    unsigned CueAfter(unsigned cue, bool wrap) const;
    // On every scheduled device, this playback's playels that the update
    // did not touch are released; of those of one cue only, for an update
    // of that cue alone, so that what earlier cues track in stays.
    void ReleaseNotUpdated(PartTimer& timer);
    void ReleaseCueNotUpdated(unsigned cue, PartTimer& timer);
    // The mark of the destination of the link that comes next, when the
    // link will go there.
    void PrepareMarkBeyondLink(Lumadex::Cue const& link);
    std::int32_t ChaseFadeRate() const;
    std::uint32_t ChaseStepMs() const;
    void ReleaseChase(Os::TimeMs time);
    void Manualise(PartTimer& in, PartTimer& out, Os::TimeMs time, bool invert);

    cloud::HObject<pb::Playback> m_object;
    unsigned m_triggerRetries = 0;
    // A chain of links is followed at most as many steps as the list has
    // cues.
    unsigned m_linkDepth = 0;
    std::size_t m_linkBound = 0;
};
