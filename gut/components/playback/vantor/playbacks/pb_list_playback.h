#pragma once

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_list_show_control.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/osclock.h"

#include <cstdint>
#include <optional>
#include <set>

namespace pb {

namespace Timecode {
class Frame;
class Id;
} // namespace Timecode

// The playback of one cuelist: which cue runs, which cue a go fires next
// (the pointer cue), and the play messages that fire them. Its lock guards
// the two cue ids and the chase crossfade. Cues are stepped in the order of
// the list's cue directory.
class CListPlayback : public CPositionalPlayback {
public:
    static constexpr std::uint32_t NoCue = 0xFFFFFFFF;
    static constexpr std::uint32_t NoTime = 0xFFFFFFFF;
    static constexpr std::uint32_t NoHandler = 0xFFFFFFFF;
    // Option bits of the played cuelist.
    enum Option : int {
        Htp = 0x2,
        ReleaseToFirst = 0x20,
        WrapIsGo = 0x80,
        Chase = 0x100,
        NoBackwardTimecode = 0x4000,
        ReleaseOnOtherGo = 0x10000,
        ReleaseAtEnd = 0x20000,
        FollowsTimecode = 0x200000,
        StopAtEnd = 0x400000,
    };
    // Commands of the cue family.
    static constexpr std::uint32_t StandbyCue = 1;
    static constexpr std::uint32_t GoCue = 2;
    static constexpr std::uint32_t JumpGo = 3;
    static constexpr std::uint32_t Pause = 15;
    static constexpr std::uint32_t Resume = 16;
    static constexpr std::uint32_t ChaseXFadeCommand = 20;
    static constexpr std::uint32_t SyncResponse = 23;
    static constexpr std::uint32_t ActivateCommand = 21;
    static constexpr std::uint32_t PauseFx = 26;
    static constexpr std::uint32_t ResumeFx = 27;
    // The go flags every cue message starts from.
    static constexpr std::uint32_t GoFlags = 0x22;
    // The kinds of the learn-timing posts to the Desktop.
    static constexpr std::uint16_t LearnedCue = 4;
    static constexpr std::uint16_t LearnedTime = 3;
    // The high half of the goto command line's functional message.
    static constexpr std::uint32_t GotoFunction = 0x01320000;
    // Tap sync never sets a rate above 2000 %.
    static constexpr std::int32_t MaxTapRate = MaxRate;
    // The chase crossfade, 16.16: 100 % at first, at most 10,000 % by its
    // wheel; its change bit.
    static constexpr std::uint32_t DefaultChaseXFade = 0x10000;
    static constexpr std::uint32_t MaxChaseXFade = 0x640000;
    static constexpr int ChangedChaseXFade = 0x2000;
    // A go's flag: a back that runs no trigger macros; its echoes run none
    // either.
    static constexpr std::uint32_t BackWithoutMacros = 0x40;

    using CueIterator = Lumadex::DirectoryIterator<Lumadex::Cue>;

    CListPlayback(cloud::Cloud* owner, unsigned int group);
    explicit CListPlayback(PlaybackCreateStruct const& create);
    CListPlayback(CListPlayback const& other);
    ~CListPlayback() override = default;

    // The trigger macros of one cue: at most one task per cue is pending in
    // a playback; the task keeps the cue, and so its macros, alive.
    class ListTriggerMacroTask : public TriggerMacroTask {
    public:
        ListTriggerMacroTask(cloud::HObject<CPlayback> const& playback, Lumadex::CueId cueId,
                             Comm::ConstObjectRef<Lumadex::Cue> const& cue, bool authorityOnly);
        ~ListTriggerMacroTask() override = default;

        bool Add() override;
        void Remove() override;

    private:
        Lumadex::CueId m_cueId;
        Comm::ConstObjectRef<Lumadex::Cue> m_cue;
    };

    // After the positional part: the chase crossfade, the list, the running
    // cue and the pointer cue, 32-bit big-endian each.
    void Read(qor::istream& stream) override;
    void OnWrite(qor::ostream& stream) const override;
    // The chase crossfade of another copy (message 279, kind 3).
    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    // Takes the list's rates and chase crossfade, without messages.
    void OnRebind(bool rebound) override;
    bool OnProcessPlayMsg(PlayMessage const& message) override;
    bool HandlePMSync(PlayMessage const& message) override;
    bool HandlePMRelease(Timed_PlayMessage const& message) override;
    std::int32_t RateMultiplier() const override;
    void UpdateSourceRate() override;
    void UpdateSourceFxRate() override;
    void UpdateSourceFxSize() override;
    void RebindRate() override;
    void RebindFxRate() override;
    void RebindFxSize() override;
    int DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data) override;
    void Initialize(bool lockGroup) override;
    void OnResetOnRelease() override;
    bool CheckSourceOptions(int mask) const override;
    void FixupFeedback(PlaybackDataElement& element, int& mask) const override;
    void Assert(unsigned int time) override;
    unsigned int AssertTime(Lumadex::PlayBackData const* data) override;
    unsigned int ReleaseTime(Lumadex::PlayBackData const* data) override;
    void Activate(unsigned int time) override;
    void Go(unsigned int time, bool timed, unsigned int learnHandler) override;
    void Halt(Lumadex::PlayBackData const* data, unsigned int time, bool force, bool noHaltedAction) override;
    void Release(unsigned int time, bool reset, unsigned int flags) override;
    bool IsReleaseOnOtherGo() const override;
    // Everything, the running cue included, except that an HTP list at
    // fader 0 holds only its scales.
    ActivityRecord ActivityMacroPrefs() const override;
    void GoManual(bool invert, bool advance, bool enter) override;
    int HandleHalt(Lumadex::PlayBackTask const& task, unsigned int masterId, std::int32_t time) override;

    virtual void Goto(unsigned int cueId, unsigned int time);
    virtual unsigned int BackTime(Lumadex::PlayBackData const* data);
    virtual void Go(unsigned int time, bool timed, unsigned int learnHandler, bool jump);
    virtual int HandleBack(Lumadex::PlayBackTask const& task, unsigned int time);
    virtual int HandleRestart(Lumadex::PlayBackTask const& task, unsigned int time);
    virtual int HandleSkipForward(Lumadex::PlayBackTask const& task);
    virtual int HandleSkipBack(Lumadex::PlayBackTask const& task);
    virtual int HandleGotoCue(Lumadex::PlayBackTask const& task, unsigned int time);
    virtual int HandleGotoCmdLine(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                                  GotoButtonControlData& data);
    virtual int HandleTapSync(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                              TapSyncButtonControlData& data);
    virtual void ProcessTimecode(Timecode::Id const& id, Timecode::Frame const& frame);
    // Stores the rates and the chase crossfade in the list at once.
    virtual void UpdateSourceOptions();
    // The echoes of the play messages of this list's copies: each is taken
    // only when its sequence number is newer than the copy's; true when
    // taken.
    virtual bool HandlePMStandbyCue(GoCue_PlayMessage const& message);
    virtual bool HandlePMGoCue(GoCue_PlayMessage const& message);
    virtual bool HandlePMJumpGo(GoCue_PlayMessage const& message);
    virtual bool HandlePMPause(Timed_PlayMessage const& message);
    // The list sends its resume as a bare play message.
    virtual bool HandlePMResume(PlayMessage const& message);
    virtual bool HandlePMChaseXFade(Rate_PlayMessage const& message);

    bool IsChase() const;
    std::uint32_t ChaseXFade() const;
    // Nothing for the current value; with replicate the other copies get
    // message 279, unless local the engines get the play message.
    void SetChaseXFade(unsigned int value, bool local, bool replicate);
    void OnChaseXFadeChanged(unsigned int value, bool send);
    void SendChaseXFade();
    void NotifyChaseXFadeChange();
    // The wheel's low 8 bits, signed, in raw steps within 0 ... 0x640000.
    int HandleChaseXFadeDelta(DeltaControlData const& data);
    void RebindXFade();
    void UpdateSourceXFade() const;

    // Fires the pointer cue, or the running cue, or the first cue.
    void InternalGo(bool jump, bool timed, unsigned int time, bool manual, bool invert);
    void InternalBack(unsigned int time, Lumadex::PlayBackData const* data);
    void InternalSkipForward();
    void InternalSkipBack();
    // 6 when it went to the first cue, 0 for an empty list.
    int InternalRestart();
    void InternalHalt(unsigned int time);
    void InternalHaltFx();
    void InternalResumeFx();
    void DoResetNextCueId();
    // Moves the pointer cue for a go; false when there is nothing to fire.
    // Called under the lock.
    bool IterateNextCueId(bool& jump, bool forceJump);
    // False when the command line must open instead; fills the value with
    // the cue and its fade as 16-bit halves.
    bool PrepareGoto(Lumadex::PlayBackTask const& task, GotoButtonControlData& data) const;

    // The played cuelist; empty when it cannot be read.
    Comm::ConstObjectRef<Lumadex::Cuelist> List() const;
    // Over the list's cues, placed on the cue; unplaced for NoCue, a cue not
    // listed or a list that cannot be read.
    CueIterator CueListIterator(unsigned int cueId) const;
    // The cue `steps` places after the pointer cue; NoCue when there is none.
    unsigned int FeedbackCueId(unsigned int steps) const;
    unsigned int FeedbackCueId(unsigned int steps, Comm::ConstObjectRef<Lumadex::Cue>& cue) const;

    unsigned int ListId() const { return m_listId; }
    unsigned int CurrentCueId() const;
    unsigned int NextCueId() const;

    // One frame of a timecode source to every cuelist that follows it;
    // false when the playback library is not running or the show has no
    // cuelist directory.
    static bool HandleTimecode(Timecode::Id const& id, Timecode::Frame const& frame);
    // What tap sync measures its intervals on; the local clock unless given.
    static void SetTapClock(Os::MillisecondSource const& clock);
    static Os::MillisecondSource const& TapClock();

    // Show Control and OSC commands for this cuelist, under the playback's
    // lock; `address` is a row of the OSC address table.
    void ProcessOscCommand(unsigned int address, decimal cue) override;
    void ProcessMscCommand(unsigned int command, decimal cue) override;
    // The announcements of a go, standby, halt, resume or release.
    void SendMSC(unsigned int command, decimal cue) const;
    void SendOSC(unsigned int address, decimal cue) const;

    // Queues a task that runs the cue's trigger macros on the task list's
    // process; false when there is no cue, this is not that process, or the
    // cue's macros are pending already.
    bool ProcessTriggerMacros(Lumadex::CueId cueId, Comm::ConstObjectRef<Lumadex::Cue> const& cue, bool authorityOnly);
    // Whether the cue's macros are pending.
    bool MacrosPending(Lumadex::CueId cueId) const;

protected:
    void OnReadTableValues(TableValues& values) const override;

private:
    // The iterator on a cue of the given list.
    CueIterator IteratorIn(Lumadex::Cuelist const& list, unsigned int cueId) const;
    // The first cue of the list numbered so (a decimal's 32-bit form).
    unsigned int CueOfNumber(Lumadex::Cuelist const& list, std::uint32_t number) const;
    bool Halted(std::uint32_t& flags) const;
    void SendResume();
    void SendTimed(std::uint32_t command, unsigned int time, std::uint32_t data);
    void PostLearnTiming(unsigned int handler) const;
    Lumadex::CuelistOptions const* SharedCuelistOptions(Comm::ConstObjectRef<Comm::Object>& holder) const;
    // The list's time, else the show's default, else 2000 ms.
    unsigned int OptionTime(std::uint32_t Lumadex::CuelistOptions::*time) const;
    // While idle: the standby one cue on, wrapping, told to the engines.
    void StepStandby(bool forward);
    // A command's go or standby on the cue of the number (the pointer cue
    // for none); `report` logs a number that is not in the list.
    void CommandGo(decimal cue, bool timed, bool moveOn, bool report);
    void CommandStandby(decimal cue, bool report);
    // What a command asks, OSC's or Show Control's.
    void RunCommand(ListAction action, decimal cue, bool fromOsc);
    // The cue of a command's number; none for a number not in the list.
    std::optional<unsigned int> CommandCue(decimal cue, bool report) const;
    // Both announcements of a cue's go, and its trigger macros queued.
    void AnnounceGo(unsigned int cueId, decimal number, bool timed, unsigned int time);
    // A go's announcements: the timed go's for one in no time.
    void SendGo(decimal number, bool inNoTime) const;
    // Queues the cue's trigger macros when it has any.
    void RunCueMacros(unsigned int cueId, Comm::ConstObjectRef<Lumadex::Cue> const& cue, bool authorityOnly);
    // The cue of an echo; empty when it cannot be read.
    static Comm::ConstObjectRef<Lumadex::Cue> ReadCue(unsigned int cueId);
    // A newer number of a command that is never stamped: its 0 is no echo.
    bool AdoptUnstamped(circ sequence);
    // Writes the list back with the options edited; a refusal logs a
    // Warning naming the list and `what`.
    template <class Edit>
    bool StoreList(char const* what, Edit&& edit) const;
    // The stored rate of the list as it runs, chase or not.
    static std::uint32_t StoredRate(Lumadex::CuelistOptions const& options);

    std::uint32_t m_listId = NoCue;
    std::uint32_t m_currentCueId = NoCue;
    std::uint32_t m_nextCueId = NoCue;
    std::uint32_t m_chaseXFade = DefaultChaseXFade;
    // The cues whose trigger-macro task is pending.
    std::set<std::uint32_t> m_macroCues;
};

// The cuelist playbacks' log, under "PB", and its children.
Os::Log::Context const& CListPlaybackLogContext();
Os::Log::Context const& CListPlaybackTimecodeLogContext();
Os::Log::Context const& CListPlaybackPostLogContext();

} // namespace pb
