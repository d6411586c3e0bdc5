#include "playback/vantor/playbacks/pb_batch_membership.h"

#include "playback/playback/pb_playback_emitter.h"
#include "system/os/oslog.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <vector>

namespace pb {

namespace {

// The change bits of a feedback refresh, which every batch makes its own.
constexpr int RefreshChanges = 0x80 | 0x100;

// The playbacks that have heard the change this thread is passing on, and
// how deep the passing is: each hears a change once, so batches that hold
// each other end the climb.
thread_local std::vector<cloud::Guid> t_heard;
thread_local int t_depth = 0;

} // namespace

BatchMembership& BatchMembership::Get()
{
    static BatchMembership membership;
    return membership;
}

BatchMembership::BatchMembership() : m_register(std::make_shared<Register const>())
{
    if (!connect(&PlaybackQtEmitter::Get(), &PlaybackQtEmitter::txPlaybackChanged, this,
                 &BatchMembership::rxPlaybackChanged, Qt::DirectConnection))
        _FatalError("Verify: 'connect( &PlaybackQtEmitter::Get( ), SIGNAL( txPlaybackChanged( const pb::HPlayback&, "
                    "int ) ), this, SLOT( rxPlaybackChanged( const pb::HPlayback&, int ) ), Qt::DirectConnection )' "
                    "is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
}

void BatchMembership::RegisterMembership(cloud::HObject<BatchPlayback> const& batch,
                                         BatchPlayback::Members const& members)
{
    if (!batch.IsValid())
        return;
    // The old members out and the new in as one change: a member's change
    // passed on meanwhile still finds the batch.
    Os::WriteKey hold(m_lock);
    auto next = std::make_shared<Register>(*m_register);
    Erase(*next, batch);
    for (HPlayback const& member : members) {
        if (member.IsValid())
            (*next)[member].insert(batch);
    }
    m_register = std::move(next);
}

void BatchMembership::ClearMembership(cloud::HObject<BatchPlayback> const& batch)
{
    if (!batch.IsValid())
        return;
    Os::WriteKey hold(m_lock);
    auto next = std::make_shared<Register>(*m_register);
    Erase(*next, batch);
    m_register = std::move(next);
}

void BatchMembership::Erase(Register& from, cloud::HObject<BatchPlayback> const& batch)
{
    for (auto it = from.begin(); it != from.end();) {
        it->second.erase(batch);
        it = it->second.empty() ? from.erase(it) : std::next(it);
    }
}

std::shared_ptr<BatchMembership::Register const> BatchMembership::Snapshot() const
{
    Os::ReadKey hold(m_lock);
    return m_register;
}

BatchMembership::Batches BatchMembership::BatchesOf(HPlayback const& member) const
{
    if (!member.IsValid())
        return {};
    std::shared_ptr<Register const> const snapshot = Snapshot();
    auto const found = snapshot->find(member);
    return found == snapshot->end() ? Batches{} : found->second;
}

void BatchMembership::MemberStateChanged(HPlayback const& member, int code)
{
    if (!member.IsValid() || (code & RefreshChanges))
        return;
    std::shared_ptr<Register const> const snapshot = Snapshot();
    auto const found = snapshot->find(member);
    if (found == snapshot->end())
        return;
    if (t_depth == 0) {
        t_heard.clear();
        t_heard.push_back(member->guid);
    }
    ++t_depth;
    for (cloud::HObject<BatchPlayback> const& batch : found->second) {
        if (std::find(t_heard.begin(), t_heard.end(), batch->guid) != t_heard.end())
            continue;
        t_heard.push_back(batch->guid);
        emit PlaybackQtEmitter::Get().txPlaybackChanged(HPlayback(batch), code);
        OS_LOG(BatchPlaybackLogContext(), Os::Log::Debug, "Emitted batch change");
    }
    --t_depth;
}

void BatchMembership::rxPlaybackChanged(pb::HPlayback const& playback, int code)
{
    MemberStateChanged(playback, code);
}

} // namespace pb
