#pragma once

#include "playback/vantor/datasets/pb_playback_data_set.h"
#include "playback/vantor/datasets/pb_surface_playback_data_set.h"

#include "cloud/cloud_event.h"
#include "playback/playback/pb_playback_emitter.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

#include <atomic>

namespace pb {

// Owns the desktop's two playback tables and keeps them in step with the
// playback cloud: rows follow the playbacks created and deleted, cells the
// playback changes, the surface table the console's masters. Outside the
// desktop program it holds no table and forwards to nothing.
class PlaybackDataSetManager : public QObject, public cloud::EventHandler {
    Q_OBJECT

public:
    // The playback group of the cloud.
    static constexpr unsigned int PlaybackGroup = 257;

    static PlaybackDataSetManager s_self;

    PlaybackDataSetManager();
    ~PlaybackDataSetManager() override;

    // In the desktop program: new tables, bound to the playback group and
    // filled with the playbacks there are, in the cloud's order.
    void Initialize();
    // Unbound, the tables cleaned and released; a grid that holds one keeps
    // its rows, empty.
    void Finalize();
    void ConnectToEmitters();
    void DisconnectFromEmitters();
    // A playback created adds its row, one deleted removes it.
    void HandleEvent(cloud::Event const& event) override;

    void AddPlayback(HPlayback const& playback);
    void RemovePlayback(HPlayback const& playback);
    void SetPlayback(int surface, int index, HPlayback const& playback, bool fromTemplate, bool heldOver);
    void NotifyChanged(HSurface const& surface, int index, unsigned column);
    void NotifySurfaceFaderPos(HSurface const& surface, int index);
    void NotifySurfaceLockState(HSurface const& surface, int index);

    void NotifyPlaybackType(HPlayback const& playback);
    void NotifyShowItemId(HPlayback const& playback);
    void NotifyFaderPos(HPlayback const& playback);
    void NotifyLedState(HPlayback const& playback);
    void NotifyStyle(HPlayback const& playback);
    void NotifyOptions(HPlayback const& playback);
    void NotifyRate(HPlayback const& playback);
    void NotifyFxRate(HPlayback const& playback);
    void NotifyFxSize(HPlayback const& playback);
    void NotifyIntensity(HPlayback const& playback);
    void NotifyFeedback(HPlayback const& playback);
    void NotifyActiveFades(HPlayback const& playback);
    void NotifyHeld(HPlayback const& playback);

    // What the console application's grids attach to; empty outside the
    // desktop program, before Initialize and after Finalize.
    qor::counted_ref<PlaybackDataSet> PlaybackTable() const;
    qor::counted_ref<SurfacePlaybackDataSet> SurfaceTable() const;

public slots:
    void rxPlaybackChanged(pb::HPlayback const& playback, int flags);

private:
    template <class Call>
    void ForBoth(Call call) const;

    // Only held to copy or replace the references: the console's master
    // changes come on its own thread, which no disconnection stops before
    // Finalize.
    mutable qor::checked_mutex m_refsLock; // a leaf
    // A start the library left before going live never connected: its stop
    // has nothing to disconnect.
    std::atomic<bool> m_connected{false};
    qor::counted_ref<PlaybackDataSet> m_playbacks GUT_GUARDED_BY(m_refsLock);
    qor::counted_ref<SurfacePlaybackDataSet> m_surfaces GUT_GUARDED_BY(m_refsLock);
};

// "DataSets" under "PB".
Os::Log::Context const& PBDataSetsLogContext();

} // namespace pb
