// Links and the loops of backward links: a record per loop, counted at
// each pass and left by its duration, a break-out at the link, and what a
// console's go does inside a loop of automatic cues.

#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playbacklist.h"
#include "playback/merrow/playbacklist_reads.h"

#include "playback/ferrel/playmessage.h"

#include <algorithm>

using namespace listreads;

namespace {

Os::Log::Context const& LoopsLogContext()
{
    static Os::Log::Context const context("Loops", PlaybackEngineLogContext(), Os::Log::AllButDebug);
    return context;
}

bool IsLink(Lumadex::Cue const& cue)
{
    return cue.type == Lumadex::CueType_LINK;
}

} // namespace

// Gives the cue that follows in list order. With cues {4, 7, 9}, 7 gives 9; 9 gives 4 with wrap
// and NoCue without. A cue that is not listed is treated like the last one, and an empty list
// gives NoCue either way.
unsigned PlayBackList::CueAfter(unsigned cue, bool wrap) const
{
    std::vector<unsigned> const cues = GetCurrentListCueMap();
    auto at = std::find(cues.begin(), cues.end(), cue);
    if (at != cues.end() && ++at != cues.end())
        return *at;
    return wrap && !cues.empty() ? cues.front() : NoCue;
}

// Returns false when the link or its destination cannot be read. A link to itself returns true and
// plays nothing. A destination that is a link too is followed by recursion, so one call can run
// through a chain of links before a cue plays.
bool PlayBackList::_TriggerLinkCue(Os::TimeMs time, unsigned link)
{
    Comm::ConstObjectRef<Lumadex::Cue> const read = CueOf(link);
    if (!read)
        return false;
    unsigned const destination = read->destination.id;
    if (destination == link)
        return true;
    Comm::ConstObjectRef<Lumadex::Cue> const target = CueOf(destination);
    if (!target)
        return false;
    // The bound is taken at the outermost link and holds for the whole chain. With three cues in
    // the list, links at depths 0, 1 and 2 are followed and the fourth is refused, because a
    // longer chain must have met some cue twice. The minimum of 1 lets a single link work when the
    // list reads as empty.
    if (m_linkDepth == 0)
        m_linkBound = std::max<std::size_t>(GetCurrentListCueMap().size(), 1);
    if (m_linkDepth >= m_linkBound) {
        // Links that lead round to themselves: the chain ends on this one.
        OS_LOG(PlaybackEngineLogContext(), Os::Log::Warning,
               "PlayBackList: the links of cuelist " << m_itemNumber << " lead round without end; link cue " << link
                                                     << " stays current and nothing plays");
        // The previous cue moves only when the link was not current already; otherwise it would be
        // overwritten with the link itself.
        if (m_cueId != link) {
            m_prevCueId = m_cueId;
            m_cueId = link;
        }
        m_currentCue = static_cast<std::int16_t>(link);
        return true;
    }
    ++m_linkDepth;
    // The destructor takes the depth back on each return below, break-out included, so the next
    // outermost call finds 0 and reads a new bound.
    struct Leave {
        unsigned& depth;
        ~Leave() { --depth; }
    } const leave{m_linkDepth};

    auto const found =
        std::find_if(m_loops.begin(), m_loops.end(), [link](LoopData const& loop) { return loop.m_linkCue == link; });
    unsigned next = destination;
    bool counting = false;
    // First arrival at this link. A loop count of 0 means the link is passed over to the cue after
    // it, wrapping at the end of the list. Otherwise only a destination with a lower number makes
    // a loop record; a forward link is a plain jump and is not counted.
    if (found == m_loops.end()) {
        if (read->linkDuration.type == Lumadex::LinkLoopDurationType_LoopCount && read->linkDuration.data.Value() == 0)
            next = CueAfter(link, true);
        else if (NumberOf(*target) < NumberOf(*read))
            _SetLinkLoop(destination, link, time);
    } else {
        // A record made with count 3 starts at 1 pass. The next two arrivals find 1 and 2, play
        // the destination again and raise the passes to 2 and 3; the arrival after that finds 3 <
        // 3 false and leaves. A timed loop is tested only here, at the link, so a pass under way
        // when the time runs out is still played to its end. Other types stay until a break-out is
        // asked for.
        bool stays = true;
        switch (found->m_type) {
        case Lumadex::LinkLoopDurationType_LoopCount:
            stays = found->m_passes < found->m_count;
            break;
        case Lumadex::LinkLoopDurationType_WaitTime:
            stays = !(found->m_endTime < pb::EngineLocalMs());
            break;
        default:
            break;
        }
        if (found->m_breakOut || !stays)
            return _DoLoopBreakout(link, found->m_exitCue, time);
        counting = true;
    }
    Comm::ConstObjectRef<Lumadex::Cue> const step = CueOf(next);
    bool const done = step && IsLink(*step) ? _TriggerLinkCue(time, next)
                                            : _TriggerNonLinkCue(time, m_sequence, next, nullptr, nullptr);
    if (done && counting) {
        // The trigger may have made or dropped records: found again.
        auto const own = std::find_if(m_loops.begin(), m_loops.end(),
                                      [link](LoopData const& loop) { return loop.m_linkCue == link; });
        if (own != m_loops.end())
            ++own->m_passes;
    }
    // Scoped after the trigger to the cue just played, so loops whose link lies before that cue
    // end here.
    _ScopeLinkLoops(next);
    return done;
}

// Adds a record without looking for an existing one; _TriggerLinkCue calls it only after its
// search for the link found none.
void PlayBackList::_SetLinkLoop(unsigned destination, unsigned link, Os::TimeMs)
{
    Comm::ConstObjectRef<Lumadex::Cue> const read = CueOf(link);
    LoopData loop;
    if (read) {
        loop.m_type = read->linkDuration.type;
        loop.m_count = read->linkDuration.data.Value();
        loop.m_hasSpecialExit = read->linkDuration.hasSpecialExit;
    }
    // The pass that the caller is about to play counts as the first.
    loop.m_passes = 1;
    loop.m_linkCue = link;
    loop.m_destinationCue = destination;
    // Without wrap: a link that is last in the list gets NoCue as its exit, which makes the
    // break-out clear all loops.
    loop.m_exitCue = CueAfter(link, false);
    loop.m_breakOut = false;
    // For a timed loop the count is a duration in milliseconds: set at 10000 with a count of 5000,
    // the loop ends at the first arrival after 15000.
    loop.m_endTime = loop.m_type == Lumadex::LinkLoopDurationType_WaitTime
                         ? Os::TimeMs(std::uint32_t(pb::EngineLocalMs()) + loop.m_count)
                         : Os::TimeMs(0);
    m_loops.push_back(loop);
    m_status |= StatusLooping;
    // A chase end that is already pending is called off, or _PrepareNextChaseStep would finish the
    // chase instead of stepping on through the loop.
    m_chaseFinishing = false;
}

// Drops the loops that playback has moved past. A cue that cannot be read leaves the records as
// they are, while NoCue clears them.
void PlayBackList::_ScopeLinkLoops(unsigned cue)
{
    if (cue == NoCue) {
        _ClearAllLinkLoops();
        return;
    }
    Comm::ConstObjectRef<Lumadex::Cue> const read = CueOf(cue);
    if (!read)
        return;
    std::uint32_t const number = NumberOf(*read);
    std::erase_if(m_loops, [&](LoopData const& loop) {
        Comm::ConstObjectRef<Lumadex::Cue> const link = CueOf(loop.m_linkCue);
        if (!link) {
            OS_LOG(LoopsLogContext(), Os::Log::Debug,
                   "PlayBackList: the loop of link cue " << loop.m_linkCue << " of cuelist " << m_itemNumber
                                                         << " is dropped: its link cannot be read");
            return true;
        }
        // Playing cue 6 drops the loop of a link at 5 and keeps those of links at 6 or 9, since
        // playback can still arrive at them.
        return NumberOf(*link) < number;
    });
    if (m_loops.empty())
        m_status &= ~StatusLooping;
}

void PlayBackList::_ClearLinkLoop(unsigned link)
{
    auto const found =
        std::find_if(m_loops.begin(), m_loops.end(), [link](LoopData const& loop) { return loop.m_linkCue == link; });
    if (found != m_loops.end())
        m_loops.erase(found);
}

void PlayBackList::_ClearAllLinkLoops()
{
    m_loops.clear();
    m_status &= ~StatusLooping;
}

// Finds the loop that playback will meet next: the search starts at the cue and goes on to the end
// of the list until a cue has the number of a recorded link. With loops linked at 5 and 9, cue 3
// gives the loop of 5 and cue 6 that of 9. Gives -1 for a cue that is not in the list.
int PlayBackList::FindLoopIndex(unsigned cue) const
{
    if (m_loops.empty())
        return -1;
    std::vector<unsigned> const cues = GetCurrentListCueMap();
    for (auto at = std::find(cues.begin(), cues.end(), cue); at != cues.end(); ++at) {
        Comm::ConstObjectRef<Lumadex::Cue> const read = CueOf(*at);
        if (!read)
            continue;
        std::uint32_t const number = NumberOf(*read);
        for (std::size_t i = 0; i < m_loops.size(); ++i) {
            Comm::ConstObjectRef<Lumadex::Cue> const link = CueOf(m_loops[i].m_linkCue);
            if (!link)
                break;
            if (NumberOf(*link) == number)
                return static_cast<int>(i);
        }
    }
    return -1;
}

// Hands out a copy. Changes to it reach m_loops only through _UpdateLoopData, which looks the
// record up again from the cue.
bool PlayBackList::_FindLoopData(unsigned cue, LoopData& out) const
{
    int const index = FindLoopIndex(cue);
    if (index < 0)
        return false;
    out = m_loops[std::size_t(index)];
    return true;
}

void PlayBackList::_UpdateLoopData(unsigned cue, LoopData const& data)
{
    int const index = FindLoopIndex(cue);
    if (index >= 0)
        m_loops[std::size_t(index)] = data;
}

// Leaves the loop without playing the exit cue itself: the link becomes the current cue, and the
// next step is prepared from there. The exit comes by value because scoping may erase the record
// it was read from.
bool PlayBackList::_DoLoopBreakout(unsigned link, unsigned exit, Os::TimeMs time)
{
    _ClearAutomaticTimer();
    _ScopeLinkLoops(exit);
    m_status &= ~StatusLooping;
    PartTimerKey const in(NewPartTimer(time, link, FADE_IN, 0));
    PartTimerKey const out(NewPartTimer(time, link, FADE_OUT, 0));
    // The current cue must be the link before the preparation below: _PrepareNextChaseStep looks
    // up m_cueId in the list to choose its step.
    m_prevCueId = m_cueId;
    m_cueId = link;
    if (m_flags & FlagChase) {
        PartTimerKey const release(NewPartTimer(time, exit, FADE_RELEASE, _GetReleaseTime()));
        _PrepareNextChaseStep(time, *in.get(), *out.get(), release.get());
    } else {
        _PrepareNextCue(time, in.get(), out.get(), false);
    }
    return true;
}

// Returns true when the go is dealt with here, with its outcome in result. False leaves result
// untouched and the go to the caller.
bool PlayBackList::LoopingGo(GoCue_PlayMessage const& message, LoopData& loop, bool& result)
{
    switch (m_loopingGoAction) {
    case Lumadex::LoopingGoAction_ExitLoopImmediately:
        m_stopAtNext = false;
        _ClearAutomaticTimer();
        _SyncCue(message.sequence_number, loop.m_linkCue, Go, SyncFadeMs, false, true);
        // The flag has to be stored before the trigger, because _TriggerLinkCue reads the record
        // in m_loops and not this copy.
        loop.m_breakOut = true;
        _UpdateLoopData(message.cueId, loop);
        result = _TriggerLinkCue(message.xtime, loop.m_linkCue);
        return true;
    case Lumadex::LoopingGoAction_ExitLoopAtEnd:
        // Only marks the record. The pass runs on, and _TriggerLinkCue breaks out when it reaches
        // the link.
        m_stopAtNext = false;
        loop.m_breakOut = true;
        _UpdateLoopData(message.cueId, loop);
        m_sequence = message.sequence_number;
        result = true;
        return true;
    case Lumadex::LoopingGoAction_Restart:
        m_stopAtNext = false;
        // With its record gone, _TriggerLinkCue takes the link as a first arrival and makes a new
        // one, so the passes and the end time start afresh.
        _ClearLinkLoop(loop.m_linkCue);
        _ClearAutomaticTimer();
        _SyncCue(message.sequence_number, loop.m_linkCue, Go, SyncFadeMs, false, true);
        result = _TriggerLinkCue(message.xtime, loop.m_linkCue);
        return true;
    case Lumadex::LoopingGoAction_StopAtNext:
        // Goes alternate here: the first asks for the stop and the second takes it back. If no
        // automatic timer is there by then, the next cue is prepared again with zero-length fades
        // so that the loop can run on.
        if (m_stopAtNext) {
            if (!m_pAutomaticCueTimer) {
                PartTimerKey const in(NewPartTimer(message.xtime, m_cueId, FADE_IN, 0));
                PartTimerKey const out(NewPartTimer(message.xtime, m_cueId, FADE_OUT, 0));
                _PrepareNextCue(message.xtime, in.get(), out.get(), false);
            }
            m_stopAtNext = false;
            m_prevCueId = m_cueId;
            m_cueId = message.cueId;
            m_currentCue = static_cast<std::int16_t>(message.cueId);
        } else {
            m_stopAtNext = true;
        }
        m_sequence = message.sequence_number;
        result = true;
        return true;
    default:
        m_stopAtNext = false;
        return false;
    }
}
