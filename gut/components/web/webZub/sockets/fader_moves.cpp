/*
 * Fans one fader move out to the joined services. The emitter's signal runs Changed on the moving
 * thread, which reads the move once, keeps its address in a thread-local and calls each service
 * under m_lock; the service gets the move back through Current instead of going through the
 * surfaces again.
 */
#include "web/webZub/sockets/fader_moves.h"

#include "playback/playback/pb_playback_emitter.h"
#include "playback/playback/pb_surface.h"
#include "system/qorlib/globals.h"
#include "web/webZub/sockets/websocket_fader.h"

#include <algorithm>

namespace webZub {

namespace {

// Points at a local of Changed, so it is set only while the services are called.
thread_local FaderMoves::Move const* t_handingOut = nullptr;

} // namespace

FaderMoves& FaderMoves::Get()
{
    // Kept to the end: the emitter, which it listens to, is too.
    static FaderMoves* const moves = new FaderMoves();
    return *moves;
}

FaderMoves::FaderMoves()
{
    // Direct, on the thread that moves the fader.
    Verify(QObject::connect(&pb::PlaybackQtEmitter::Get(), &pb::PlaybackQtEmitter::txPlaybackChanged,
                            [this](pb::HPlayback const& playback, int change) { Changed(playback, change); }));
}

void FaderMoves::Join(webSocket_Fader* service)
{
    qor::checked_lock const hold(m_lock);
    m_services.push_back(service);
}

void FaderMoves::Leave(webSocket_Fader* service)
{
    qor::checked_lock const hold(m_lock);
    m_services.erase(std::remove(m_services.begin(), m_services.end(), service), m_services.end());
}

FaderMoves::Move FaderMoves::Read(pb::HPlayback const& playback)
{
    Move move;
    move.playback = playback.Get();
    move.value = playback->FaderPos();
    for (cloud::HConstObject<pb::Surface> const& surface : pb::Surface::ConstSurfaces())
        for (pb::MasterId const id : surface->MasterIds(playback))
            move.masters.push_back(webSocket_Fader::WebMaster(id));
    return move;
}

FaderMoves::Move const* FaderMoves::Current(pb::HPlayback const& playback)
{
    return t_handingOut && t_handingOut->playback == playback.Get() ? t_handingOut : nullptr;
}

void FaderMoves::Changed(pb::HPlayback const& playback, int change)
{
    if (change != pb::Playback::NotifyFaderMoved || !playback.IsValid())
        return;
    {
        // With no service joined, a move costs only this check. The list may change before the
        // lock is taken again.
        qor::checked_lock const hold(m_lock);
        if (m_services.empty())
            return;
    }
    // Read before the lock: the surfaces take the console's.
    Move const move = Read(playback);
    // Held across the calls below, which is what makes Leave wait; a service must not join or
    // leave from within rxPlaybackChanged.
    qor::checked_lock const hold(m_lock);
    t_handingOut = &move;
    for (webSocket_Fader* const service : m_services)
        service->rxPlaybackChanged(playback, change);
    t_handingOut = nullptr;
}

} // namespace webZub
