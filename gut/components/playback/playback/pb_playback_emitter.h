#pragma once

#include "playback/playback/pb_master_id.h"
#include "playback/playback/pb_playback.h"

#include <QMetaType>
#include <QObject>

Q_DECLARE_METATYPE(pb::HPlayback)

namespace pb {

// The process's one source of playback-change notices, emitted on the
// thread that made the change.
class PlaybackQtEmitter : public QObject {
    Q_OBJECT

public:
    // Made on first use, kept until the process ends.
    static PlaybackQtEmitter& Get();

signals:
    void txPlaybackChanged(pb::HPlayback const& playback, int flags);
};

// A receiver of playback-change notices derives from it and replaces the
// slot, which runs on the emitting thread.
class PlaybackSignalRelay : public QObject {
    Q_OBJECT

public:
    PlaybackSignalRelay();
    ~PlaybackSignalRelay() override;

signals:
    void txPlaybackChanged(pb::HPlayback const& playback, int flags);

public slots:
    virtual void rxPlaybackChanged(pb::HPlayback const& playback, int flags);
};

} // namespace pb
