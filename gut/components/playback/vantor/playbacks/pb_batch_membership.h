#pragma once

#include "playback/vantor/playbacks/pb_batch_playback.h"

#include "system/os/osrwlock.h"

#include <QObject>

#include <map>
#include <memory>
#include <set>

namespace pb {

// For every member playback, the batches that hold it: a member's changes
// are passed on as changes of those batches, so that whatever watches a
// batch sees its members change. The register is replaced whole at each
// change of a batch's members, so a passed change reads it without
// copying; signals leave with no lock held.
class BatchMembership : public QObject {
    Q_OBJECT

public:
    using Batches = std::set<cloud::HObject<BatchPlayback>, HandleByGuid>;
    using Register = std::map<HPlayback, Batches, HandleByGuid>;

    // Made on first use, kept until the library unloads.
    static BatchMembership& Get();

    // Everything recorded for the batch replaced by these members, in one
    // step.
    void RegisterMembership(cloud::HObject<BatchPlayback> const& batch, BatchPlayback::Members const& members);
    void ClearMembership(cloud::HObject<BatchPlayback> const& batch);
    // The change of a member passed on to each batch that holds it, unless
    // it is a feedback refresh's (0x80, 0x100). Each batch hears it once
    // per change, however batches hold each other.
    void MemberStateChanged(HPlayback const& member, int code);
    // The batches that hold the member now.
    Batches BatchesOf(HPlayback const& member) const;

public slots:
    void rxPlaybackChanged(pb::HPlayback const& playback, int code);

private:
    BatchMembership();

    std::shared_ptr<Register const> Snapshot() const;
    static void Erase(Register& from, cloud::HObject<BatchPlayback> const& batch);

    Os::RwLock m_lock{10};
    std::shared_ptr<Register const> m_register;
};

} // namespace pb
