#pragma once

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/ordered_set.h"

#include <cstdint>
#include <vector>

namespace pb {

// Handles of the cloud ordered by the guid of the object they hold; an
// invalid handle is never put where this orders.
struct HandleByGuid {
    template <class Handle>
    bool operator()(Handle const& a, Handle const& b) const
    {
        return a->guid < b->guid;
    }
};

// The playback of a batch, a show item that lists other sources (cuelists,
// scenes, groups, macros and batches): every action on the batch's
// controls is handed on to each member's playback, its feedback is the
// merge of its members', and a reference to it counts for each member. Its
// lock guards both member sets, which every node builds from the show;
// members are called with it released, except in the feedback refresh,
// where member locks nest inside the batch's.
class BatchPlayback : public CPositionalPlayback {
public:
    using MemberIds = qor::OrderedSet<Lumadex::ShowItemId>;
    using Members = qor::OrderedSet<HPlayback, HandleByGuid>;

    BatchPlayback(cloud::Cloud* owner, unsigned int group);
    explicit BatchPlayback(PlaybackCreateStruct const& create);
    BatchPlayback(BatchPlayback const& other);
    ~BatchPlayback() override = default;

    void PostLink(cloud::HConstObject<cloud::Object> const& object) override;
    bool RememberFaderPos() const override { return true; }
    // The batch's own positional share first, then each member that may
    // take the task, all with one copy of the data.
    int DoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data) override;
    void Initialize(bool lockGroup) override;
    void OnAddRef(std::int32_t type, cloud::Guid const& holder) override;
    void OnRemoveRef(std::int32_t type, cloud::Guid const& holder) override;
    // Rebuilds the members; the authority moves the batch's references
    // from the members that left to those that came.
    void OnRebind(bool rebound) override;
    void FixupFeedback(PlaybackDataElement& element, int& mask) const override;
    void RefreshParameters(PlaybackDataElement const&) override {}

    // The batch of the current show that the descriptor's item names;
    // empty without one.
    Comm::ConstObjectRef<Lumadex::Batch> BatchRef() const;
    // Rebuilds both sets from the show; `storeLocked` tells that the caller
    // holds the playback store's lock. A member whose batches lead back to
    // this batch is left out with a Warning.
    void InitMembers(bool storeLocked);
    bool IsTaskAllowed(HPlayback const& member, Lumadex::ControlMapping const& mapping,
                       Lumadex::PlayBackTask const& task, ControlData& data) const;
    // The batch's own share of a task; true when the members get nothing.
    bool LocalDoTask(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task, ControlData& data,
                     int& flags);
    // Tap sync on the members that run as chases, on the cuelists' tap
    // clock; true when the tap was taken. A tap in the millisecond of the
    // last one is not.
    bool HandleTapSync(Lumadex::ControlMapping const& mapping, Lumadex::PlayBackTask const& task,
                       TapSyncButtonControlData& data);

    MemberIds MemberShowItemIds() const;
    Members MemberPlaybacks() const;

private:
    // Whether the batch of `item`, through the batches it lists, lists
    // this batch's own item.
    bool LeadsBack(Lumadex::ShowItemId const& item) const;
    // This batch's handle, empty while no cloud holds it.
    cloud::HObject<BatchPlayback> Self();
    void Register();
    // The members' control playbacks and their feedback slots, in member
    // order, made again with the member set.
    void IndexMembers();

    MemberIds m_showItemIds;
    Members m_members;
    // The refresh reads every member's feedback in one read of the
    // collector and merges from these slots, which keep their fade lists'
    // room from one refresh to the next. Guarded by this playback's lock.
    std::vector<FPlayback const*> m_feedbackMembers;
    mutable std::vector<PlaybackDataElement> m_memberFeedback;
    mutable std::vector<std::uint8_t> m_memberHeld;
};

// The log of the batch playbacks, under "PB".
Os::Log::Context const& BatchPlaybackLogContext();

} // namespace pb
