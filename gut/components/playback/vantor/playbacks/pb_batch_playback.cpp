/*
 * Plays a batch by passing tasks, references and feedback refreshes on to the playbacks of the
 * items it lists. InitMembers reads that list from the show, leaves out batches that would close a
 * loop, finds or creates the member playbacks and has IndexMembers lay out their feedback slots.
 * It has to run before Register, which announces the members to BatchMembership; PostLink and
 * OnRebind keep that order. DoTask lets the batch act first and then offers the task to the
 * members, while FixupFeedback works the other way and folds their feedback into the batch's own.
 */
#include "playback/vantor/playbacks/pb_batch_playback.h"

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/feedback/datacollator.h"
#include "playback/vantor/playbacks/pb_batch_membership.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/tasks/pb_task_list.h"

#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace pb {

namespace {

cloud::StdObjectFactory<BatchPlayback> batchFactory;

// The lambda runs during static initialisation, so the factory is registered without a call from
// elsewhere. batchFactory has to stay above it, because objects of one source file are built in
// the order of their declaration.
[[maybe_unused]] bool const batchRegistered = [] {
    __CLOUD_RegisterObjFactory_playback(ObjBatchPlayback, &batchFactory);
    return true;
}();

// The release a playback gives itself as its last reference goes.
constexpr std::uint32_t ReleaseOnLastReference = 0x2;
constexpr unsigned int BatchRefMode = 2;
constexpr unsigned int NoBatchObject = 0xFFFFFFFF;
constexpr std::uint32_t TapSyncCommand = 47;
// The engine reports the member active.
constexpr std::uint32_t ActiveFeedback = 0x4000;

// Gotos, rates, effects and thrusters: the members' alone.
bool IsMembersOnlyCommand(std::uint32_t command)
{
    // For these commands LocalDoTask skips the positional base class but still returns false, so
    // the batch itself does nothing and the members are asked.
    switch (command) {
    case 6:
    case 16:
    case 17:
    case 18:
    case 19:
    case 28:
    case 30:
    case 50:
    case 51:
    case 52:
        return true;
    default:
        return false;
    }
}

// The faders and scalers, which a member takes only when it captures them.
bool IsCapturedCommand(std::uint32_t command)
{
    return (command >= 12 && command <= 14) || (command >= 31 && command <= 33);
}

// Finds a batch by its object number in the current show. The result is empty for the none number,
// without a database or without a batch array, so callers test it before use.
Comm::ConstObjectRef<Lumadex::Batch> BatchOf(unsigned int objectId)
{
    if (objectId == NoBatchObject)
        return {};
    Comm::Database* const database = Lumadex::Database::Get();
    if (!database)
        return {};
    Comm::ArrayRef const array = database->GetArray(Lumadex::Batch::ArrayId);
    if (!array)
        return {};
    return Comm::ConstObjectRef<Lumadex::Batch>(array->GetObject(objectId, throw_off));
}

// The batches whose feedback this thread is merging, outermost first: a
// batch met again is a cycle that a stale member set still holds.
thread_local std::vector<cloud::Guid> t_merging;

} // namespace

Os::Log::Context const& BatchPlaybackLogContext()
{
    // Built on first use, so code that logs during static initialisation finds it ready whatever
    // the order of the source files.
    static Os::Log::Context const context("BatchPlayback", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

BatchPlayback::BatchPlayback(cloud::Cloud* owner, unsigned int group)
    : CPositionalPlayback(owner, group, ObjBatchPlayback)
{}

BatchPlayback::BatchPlayback(PlaybackCreateStruct const& create) : CPositionalPlayback(create, ObjBatchPlayback) {}

BatchPlayback::BatchPlayback(BatchPlayback const& other) : CPositionalPlayback(other)
{
    // Holds the source's lock so that the item ids and members are copied as a matching pair. The
    // feedback pointers and slots are not copied but rebuilt from the new member set.
    Os::Key hold(other);
    m_showItemIds = other.m_showItemIds;
    m_members = other.m_members;
    IndexMembers();
}

void BatchPlayback::PostLink(cloud::HConstObject<cloud::Object> const& object)
{
    CPositionalPlayback::PostLink(object);
    // The members must exist before Register, which takes its copy of them. The false says that
    // the playback store's lock is not held here.
    InitMembers(false);
    Register();
}

void BatchPlayback::Initialize(bool lockGroup)
{
    CPositionalPlayback::Initialize(lockGroup);
    InitMembers(lockGroup);
}

Comm::ConstObjectRef<Lumadex::Batch> BatchPlayback::BatchRef() const
{
    return BatchOf(Descriptor().item.GetObjectId());
}

// Walks the listed batches depth first with its own stack instead of recursion. With own batch 1,
// item 2, 2 listing 3 and 3 listing 1, the stack goes {2}, {3}, {1} and the answer is true. An
// item that is the batch itself gives true at once.
bool BatchPlayback::LeadsBack(Lumadex::ShowItemId const& item) const
{
    Lumadex::ShowItemId const own = Descriptor().item;
    std::vector<unsigned int> pending{item.GetObjectId()};
    std::vector<unsigned int> seen;
    while (!pending.empty()) {
        unsigned int const id = pending.back();
        pending.pop_back();
        if (Lumadex::ShowItemId(Lumadex::Batch::ArrayId, id).Value() == own.Value())
            return true;
        // Ends loops that do not pass through this batch: if 2 lists 3 and 3 lists 2, the second
        // visit to 2 is dropped and the stack runs empty. Without it the walk would not end.
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        if (Comm::ConstObjectRef<Lumadex::Batch> const batch = BatchOf(id)) {
            for (Lumadex::ShowItemId const& member : batch->m_showItemIds) {
                if (member.GetArrayId() == Lumadex::Batch::ArrayId)
                    pending.push_back(member.GetObjectId());
            }
        }
    }
    return false;
}

void BatchPlayback::InitMembers(bool storeLocked)
{
    Comm::ConstObjectRef<Lumadex::Batch> const batch = BatchRef();
    Os::Key hold(*this);
    // When the show has no such batch, the item ids of the last build stay and the members are
    // made again from them.
    if (batch) {
        m_showItemIds.clear();
        for (Lumadex::ShowItemId const& id : batch->m_showItemIds)
            m_showItemIds.insert(id);
    }
    m_members.clear();
    for (Lumadex::ShowItemId const& id : m_showItemIds) {
        // Only batches are checked, as the walk follows no other kind of item. A loop let in here
        // would send a task round without end.
        if (id.GetArrayId() == Lumadex::Batch::ArrayId && LeadsBack(id)) {
            OS_LOG(BatchPlaybackLogContext(), Os::Log::Warning,
                   "Batch " << Descriptor().item.GetObjectId() << ": member batch " << id.GetObjectId()
                            << " leads back to it, left out");
            continue;
        }
        // The flag is turned round on the way: a caller that already holds the store's lock passes
        // false to the lookup.
        HPlayback const member = FindOrCreate(MakeDescriptor(id.GetArrayId(), id.GetObjectId()), !storeLocked);
        // An invalid handle must stay out, since the set's ordering reads the guid through the
        // handle.
        if (member.IsValid())
            m_members.insert(member);
    }
    // Done under the same hold as the member change, so that a refresh can't meet slots that
    // belong to the old set.
    IndexMembers();
}

// Builds three parallel arrays in which index i means the same member. A handle that is not an
// FPlayback gets no slot, so these indexes need not match positions in m_members. The pointers are
// plain ones taken from the handles, so this must follow each change of m_members.
void BatchPlayback::IndexMembers()
{
    m_feedbackMembers.clear();
    for (HPlayback const& handle : m_members)
        if (auto const* const member = dynamic_cast<FPlayback const*>(handle.Get()))
            m_feedbackMembers.push_back(member);
    m_memberFeedback.resize(m_feedbackMembers.size());
    m_memberHeld.assign(m_feedbackMembers.size(), 0);
    for (std::size_t i = 0; i < m_feedbackMembers.size(); ++i)
        m_memberFeedback[i].playset = m_feedbackMembers[i]->guid;
}

BatchPlayback::MemberIds BatchPlayback::MemberShowItemIds() const
{
    Os::Key hold(*this);
    return m_showItemIds;
}

// Returns a copy, so that callers can walk it and call into the members with this batch's lock
// released.
BatchPlayback::Members BatchPlayback::MemberPlaybacks() const
{
    Os::Key hold(*this);
    return m_members;
}

cloud::HObject<BatchPlayback> BatchPlayback::Self()
{
    // Locking the weak pointer gives an empty handle when no shared owner exists, where
    // shared_from_this would throw.
    return cloud::HObject<BatchPlayback>(weak_from_this().lock());
}

void BatchPlayback::Register()
{
    cloud::HObject<BatchPlayback> const self = Self();
    if (self.IsValid())
        BatchMembership::Get().RegisterMembership(self, MemberPlaybacks());
}

int BatchPlayback::DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data)
{
    // Copied before the batch acts, so that the members get the data as it came in, whatever
    // LocalDoTask writes to the original. They share this one copy, so a change made by one member
    // is seen by the next.
    std::unique_ptr<ControlData> const copy(data.Clone());
    int flags = 0;
    if (LocalDoTask(mapping, task, data, flags))
        return flags;
    for (HPlayback const& member : MemberPlaybacks()) {
        if (member.IsValid() && IsTaskAllowed(member, mapping, task, *copy))
            flags |= member->DoTask(mapping, task, *copy);
    }
    return flags;
}

bool BatchPlayback::LocalDoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                                ControlData& data, int& flags)
{
    std::uint32_t const command = static_cast<std::uint32_t>(task.command);
    if (command == TapSyncCommand) {
        // The tap works on the caller's own data and not on the copy, so the armed state and the
        // last tap time are still there at the next tap.
        if (auto* const tap = dynamic_cast<TapSyncButtonControlData*>(&data))
            flags |= HandleTapSync(mapping, task, *tap) ? 1 : 0;
        // Returns true even when the data is of another type, so a tap sync command doesn't reach
        // the members through DoTask.
        return true;
    }
    if (IsMembersOnlyCommand(command))
        return false;
    flags |= CPositionalPlayback::DoTask(mapping, task, data);
    return false;
}

bool BatchPlayback::HandleTapSync(Lumadex::ControlMapping const&, Lumadex::PlayBackTask const&,
                                  TapSyncButtonControlData& data)
{
    Members const members = MemberPlaybacks();
    // Differences of the 32-bit clock: the interval holds across its wrap.
    auto const now = static_cast<std::uint32_t>(CListPlayback::TapClock().Now());
    // Also keeps the interval below at 1 or more, which the division needs.
    if (now == static_cast<std::uint32_t>(data.m_lastTap))
        return false;
    for (HPlayback const& member : members) {
        cloud::HObject<CListPlayback> const list(member);
        if (!list.IsValid() || !list->CheckSourceOptions(CListPlayback::Chase))
            continue;
        // The first tap only arms: it stores its time and leaves the rates alone, as there is no
        // interval yet. This sits behind the chase test, so a batch without a chase is not armed.
        if (!data.m_armed) {
            data.m_armed = true;
            data.m_lastTap = Os::TimeMs(now);
            data.m_first = true;
            return true;
        }
        std::uint32_t const interval = now - static_cast<std::uint32_t>(data.m_lastTap);
        // Taps per minute as a 16.16 factor of 120: 500 ms gives 120 and so 65536 (1.0), 400 ms
        // gives 150 and so 81920 (1.25). The product is at most 60000 * 65536 = 3932160000, which
        // still fits 32 unsigned bits.
        std::uint32_t const tapped = ((60000u / interval) * 65536u) / 120u;
        // The first measured interval sets the rate outright; later ones are averaged with the
        // chase's present rate, so 65536 and 81920 give 73728. The sum is made in 64 bits and
        // capped before it is narrowed.
        std::int64_t rate = tapped;
        if (!data.m_first)
            rate = (static_cast<std::int64_t>(list->Rate()) + tapped) / 2;
        list->SetRate(static_cast<std::int32_t>(std::min<std::int64_t>(rate, CListPlayback::MaxTapRate)), false, true,
                      true, true);
        PlaybackDataElement feedback;
        list->Feedback(feedback);
        // A chase that is not active takes the new rate but is not started by the tap.
        if (feedback.data.flags & ActiveFeedback)
            list->Go(CListPlayback::NoTime, false, data.m_learnedTime);
        list->UpdateSourceRate();
    }
    // Stored only after the loop, so that the chases of one batch are all measured against the
    // same previous tap.
    data.m_lastTap = Os::TimeMs(now);
    data.m_first = false;
    return true;
}

bool BatchPlayback::IsTaskAllowed(HPlayback const& member, Lumadex::ControlMapping const&,
                                  Lumadex::PlayBackTask const& task, ControlData& data) const
{
    std::uint32_t const command = static_cast<std::uint32_t>(task.command);
    if (command == 2) {
        auto const* const release = dynamic_cast<ReleaseButtonControlData const*>(&data);
        // A release with this flag passes over a member that a page still refers to.
        if (release && (release->m_flags & ReleaseOnLastReference))
            return member->RefCount(ObjPage) == 0;
        return true;
    }
    if (IsCapturedCommand(command)) {
        auto const* const fader = dynamic_cast<FaderControlData const*>(&data);
        // Data that is not a fader move, or a move with b set, goes through without the capture
        // test. Otherwise the member decides from the old and new positions, so one member may
        // follow the fader while another waits.
        if (!fader || fader->b)
            return true;
        return member->CheckCapture(fader->newPos, fader->oldPos, task.command);
    }
    return command != TapSyncCommand;
}

void BatchPlayback::OnAddRef(std::int32_t type, cloud::Guid const& holder)
{
    // Nodes without authority leave the members' counts alone. Type and holder are passed on
    // unchanged, so that OnRemoveRef can take back the same reference.
    if (!CTaskList::IsAuthority())
        return;
    for (HPlayback const& member : MemberPlaybacks()) {
        if (member.IsValid())
            member->AddRef(type, holder, 1);
    }
}

void BatchPlayback::OnRemoveRef(std::int32_t type, cloud::Guid const& holder)
{
    if (CTaskList::IsAuthority()) {
        for (HPlayback const& member : MemberPlaybacks()) {
            if (member.IsValid())
                member->RemoveRef(type, holder, 1);
        }
    }
    CPositionalPlayback::OnRemoveRef(type, holder);
}

void BatchPlayback::OnRebind(bool rebound)
{
    if (!rebound) {
        CPlayback::OnRebind(false);
        return;
    }
    // Read once, so that saving the old set and moving the references rest on the same answer.
    bool const authority = CTaskList::IsAuthority();
    Members old;
    // Has to be copied before InitMembers clears the set.
    if (authority)
        old = MemberPlaybacks();
    InitMembers(false);
    if (authority) {
        for (HPlayback const& member : MemberPlaybacks()) {
            // With old members A and B and new ones B and C, B and C are set to 1 and B is struck
            // from the old set, which leaves A to be set to 0 below. Giving the count itself, not
            // a step, keeps B from being counted twice.
            member->SetRefCount(ObjBatchPlayback, guid, 1, BatchRefMode);
            old.erase(member);
        }
        for (HPlayback const& gone : old)
            gone->SetRefCount(ObjBatchPlayback, guid, 0, BatchRefMode);
    }
    Register();
    // Comes last, because it may activate or release the batch, which should find the new members
    // in place.
    CPlayback::OnRebind(true);
}

void BatchPlayback::FixupFeedback(PlaybackDataElement& element, int& mask) const
{
    // A batch already being merged on this thread adds nothing, and its element and mask stay as
    // they are. This ends the recursion that nested batches make through their members'
    // FixupFeedback.
    if (std::find(t_merging.begin(), t_merging.end(), guid) != t_merging.end())
        return;
    t_merging.push_back(guid);
    // The refresh holds this lock already: the members are walked in place,
    // and each member's lock nests inside it.
    Os::Key hold(*this);
    Os::TimeMs updated = element.updated;
    PlaybackDataCollator::Get().GetPlaybackData(m_memberFeedback, m_memberHeld);
    for (std::size_t i = 0; i < m_feedbackMembers.size(); ++i) {
        // A slot that the collector did not fill may hold values of an earlier refresh, so it is
        // left out of the merge.
        if (!m_memberHeld[i])
            continue;
        FPlayback const* const member = m_feedbackMembers[i];
        PlaybackDataElement& own = m_memberFeedback[i];
        int refresh = member->GetRefreshFlags();
        member->FixupFeedback(own, refresh);
        // Flags add up, so 0x1 and 0x4 give 0x5, while cue and reported value come from the last
        // held member in guid order. The mark cue is replaced only by a member that has one.
        element.data.flags |= own.data.flags;
        element.data.cue = own.data.cue;
        element.data.reportedValue = own.data.reportedValue;
        if (own.data.markCue != pb::fb::PlaybackData::NoCue)
            element.data.markCue = own.data.markCue;
        element.fades.Merge(own.fades);
        if (own.updated > updated)
            updated = own.updated;
        mask |= refresh;
    }
    element.updated = updated;
    // Pairs with the push above; a return in between would leave this batch marked and shut it out
    // of later merges on the thread.
    t_merging.pop_back();
}

} // namespace pb
