// Live updates of a running cuelist: an edited cue that the output shows
// (the current cue, an earlier one that tracks into it, the marked cue) is
// played again in place, what it no longer holds is released, and a deleted
// current cue jumps back or releases.

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playbacklist.h"
#include "playback/merrow/playbacklist_reads.h"
#include "playback/merrow/playels/playel.h"

#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "playback/ferrel/playmessage.h"

using namespace listreads;

namespace {

// Changes to other arrays are ignored by CheckItemUpdate.
constexpr unsigned CueBodies = 23;

Comm::ConstObjectRef<Lumadex::CueBody> CueBodyOf(unsigned cue)
{
    // NoCue gives an empty reference, so DoItemUpdate can ask for the mark cue without checking
    // first that there is one.
    if (cue == PlayBackList::NoCue || !Lumadex::CueBody::parray)
        return {};
    return Comm::ConstObjectRef<Lumadex::CueBody>(Lumadex::CueBody::parray->GetObject(cue, throw_off));
}

} // namespace

// Decides whether a changed cue affects the output. The current cue is tested first because it may
// have been deleted, then the mark cue, then cues numbered up to the current one, as they can
// track into it. A change to a later, unmarked cue does nothing here.
void PlayBackList::CheckItemUpdate(unsigned arrayId, unsigned item)
{
    if (arrayId != CueBodies || m_cueId == NoCue)
        return;
    Comm::ConstObjectRef<Lumadex::Cue> const changed = CueOf(item);
    if (!changed || std::int32_t(changed->cuelistId.id) != m_itemNumber)
        return;
    if (item == m_cueId) {
        if (!changed->IsInAttic()) {
            DoItemUpdate();
            return;
        }
        // The current cue was deleted: back to the cue before it.
        std::uint32_t const number = NumberOf(*changed);
        // Ends as the last cue before the deleted number: with cues 1, 2 and 4, deleting 3 gives
        // 2. Deleting the first cue gives NoCue, and the list is then released.
        unsigned before = NoCue;
        for (unsigned const cue : OwnListCues()) {
            Comm::ConstObjectRef<Lumadex::Cue> const read = CueOf(cue);
            if (read && NumberOf(*read) >= number)
                break;
            before = cue;
        }
        Os::TimeMs const now = ListNow();
        if (before != NoCue) {
            // The pending automatic step belongs to the deleted cue, so it is cancelled before the
            // jump back.
            _ClearAutomaticTimer();
            _DoJumpGo(now, m_sequence, before, true, 0, 0, false, true, true, true, nullptr, nullptr);
            return;
        }
        std::uint32_t const release = _GetReleaseTime();
        PartTimerKey const timer(NewPartTimer(now, m_cueId, FADE_RELEASE, release));
        _DoRelease(now, timer.get(), release, true, false);
        return;
    }
    // Tested ahead of the numbers, since a mark cue usually lies after the current one and would
    // fail that comparison.
    if (item == m_markCueId) {
        DoItemUpdate();
        return;
    }
    Comm::ConstObjectRef<Lumadex::Cue> const current = CueOf(m_cueId);
    if (current && NumberOf(*changed) <= NumberOf(*current))
        DoItemUpdate();
}

// Plays the looks again first and releases afterwards what was not refreshed. The marks are
// rebuilt at the end, because the edit may have changed which fixtures are dark.
void PlayBackList::DoItemUpdate()
{
    if (m_cueId == NoCue)
        return;
    Os::TimeMs const now = ListNow();
    // A cue-only list plays just the current cue's own body. Otherwise the tracked state is
    // played, with the parts kept under the cues they come from.
    if (m_flags & FlagCueOnly) {
        Comm::ConstObjectRef<Lumadex::CueBody> const body = CueBodyOf(m_cueId);
        if (!body)
            return;
        Lumadex::ResLook look;
        ResolveWithMasking(look, body->look.progPack);
        UpdateLook(look, now, m_cueId, 0);
    } else if (Lumadex::CueStateRef const state = Lumadex::CueState::GetState(m_cueId, true)) {
        for (Lumadex::CueStateEntry const& part : state->entries) {
            Lumadex::ResLook look;
            ResolveWithMasking(look, part.look);
            UpdateLook(look, now, part.cueId, 0);
        }
    }
    // Fixtures already marking follow the edited mark cue.
    if (Comm::ConstObjectRef<Lumadex::CueBody> const marked = CueBodyOf(m_markCueId)) {
        // Collected before the records are rebuilt below, which sets the ready marks back to
        // false.
        std::set<unsigned> ready;
        for (auto const& [fixture, entry] : m_markData) {
            bool all = true;
            for (auto const& [function, data] : entry.m_params)
                all = all && data.m_ready;
            if (all)
                ready.insert(fixture);
        }
        if (!ready.empty()) {
            Lumadex::Look moved = marked->look;
            moved.StripFixturesAndIntensity(ready);
            Lumadex::ResLook look;
            ResolveWithMasking(look, moved.progPack);
            UpdateLook(look, now, m_markCueId, 0);
        }
    }
    PartTimerKey const update(NewPartTimer(now, m_cueId, FADE_UPDATE, 0));
    // Has to follow the updates above, those of the marked fixtures included, or the values they
    // refresh would count as no longer held.
    ReleaseNotUpdated(*update.get());
    if (m_markCueId != NoCue)
        SetupMarkDataOnCue(m_cueId, m_markCueId);
}

// Covers whatever this list has on the scheduled devices, whichever cue it came from. A default
// iterator means the list has no tier on that device.
void PlayBackList::ReleaseNotUpdated(PartTimer& timer)
{
    if (!Boss::s_pBoss)
        return;
    for (auto& [key, device] : Boss::s_pBoss->m_schedule) {
        PlayDevice::TierIterator const tier = device->FindPlayelTier(*this);
        if (tier != PlayDevice::TierIterator())
            device->ReleaseNotUpdated(tier, &timer);
    }
}

// The narrower release for an update of a single cue. For an edit of cue 5, a refreshed playel
// stays and loses its flag, an unrefreshed one of cue 5 is released unless it is an assert, and
// one of cue 4 is left alone.
void PlayBackList::ReleaseCueNotUpdated(unsigned cue, PartTimer& timer)
{
    if (!Boss::s_pBoss)
        return;
    for (auto& [key, device] : Boss::s_pBoss->m_schedule) {
        PlayDevice::TierIterator const tier = device->FindPlayelTier(*this);
        if (tier == PlayDevice::TierIterator())
            continue;
        for (Playel* p = tier->m_playels.front(); p;) {
            if (p->Has(Playel::FlagUpdated)) {
                // The flag is taken off so that the next update does not mistake this playel for
                // one it has refreshed.
                p->m_flags &= static_cast<std::uint16_t>(~Playel::FlagUpdated);
                p = p->next();
            } else if (p->GetCueId() == cue && !p->IsAssert()) {
                // Release returns the playel to go on with; p may not be valid for next() after
                // it.
                p = p->Release(&timer, 0, 0);
            } else {
                p = p->next();
            }
        }
    }
}

// Returns false when the edit cannot be applied yet or a cue cannot be read. True also covers
// edits with nothing to do, such as NoCue.
bool PlayBackList::UpdateLookCom(AddLook_PlayMessage const& message)
{
    unsigned const cue = message.cueId;
    if (cue == NoCue)
        return true;
    // Before the first go, only an activated list takes an edit, and only one of its first cue.
    if (m_cueId == NoCue) {
        if (!m_activated || cue != m_firstCueId)
            return true;
    } else if (cue != m_cueId && cue != m_markCueId) {
        Comm::ConstObjectRef<Lumadex::Cue> const current = CueOf(m_cueId);
        Comm::ConstObjectRef<Lumadex::Cue> const edited = CueOf(cue);
        if (!current || !edited)
            return false;
        Comm::ConstObjectRef<Lumadex::Cue> const marked = CueOf(m_markCueId);
        std::uint32_t const number = NumberOf(*edited);
        // A later cue waits until it is reached or marked.
        if (NumberOf(*current) < number && !(marked && NumberOf(*marked) >= number))
            return false;
    }
    Lumadex::ResLook look;
    ResolveWithMasking(look, message.lkelPack);
    UpdateLook(look, message.xtime, cue, 0);
    PartTimerKey const update(NewPartTimer(ListNow(), cue, FADE_UPDATE, 0));
    // Limited to the edited cue: the message brings that cue's look alone, so values from other
    // cues are not refreshed and must stay.
    ReleaseCueNotUpdated(cue, *update.get());
    return true;
}
