#pragma once

#include "playback/playback/pb_playback.h"
#include "system/qorlib/thread_safety.h"
#include "web/skarn/websocket_base.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// The web socket "fader": a browser subscribes to master numbers, hears each
// move of a subscribed master's fader once, and sets a master's fader by
// position (0-255) or percentage (0-100), in JSON text messages.
class webSocket_Fader : public webSocket_Base {
    Q_OBJECT

public:
    // The last value sent for a master to which nothing was sent yet: one above full.
    static constexpr std::uint32_t NothingSent = 0x10001;

    explicit webSocket_Fader(QObject* parent = nullptr);
    ~webSocket_Fader() override;

    void onNewMessage(QByteArray message) override;
    void disconnected() override;

    // The web master number of a master id; the grand master's 0x100C is 0.
    static unsigned int WebMaster(unsigned int masterId);
    // The fader value a "set" message asks for, at most full; throws the
    // refusal's text.
    static std::uint32_t FaderValueOf(QMap<QString, QVariant> const& message);
    // The text sent for a master's value: what the JSON writer makes of the
    // map of "master", "percentage" and "position".
    static QByteArray FaderText(unsigned int master, unsigned int percentage, unsigned int position);
    // The masters subscribed to, each with the last value sent for it.
    std::map<unsigned int, unsigned int> const& subscriptions() const { return m_subscriptions; }

signals:
    // On the service's thread, for each master moved since the last hand-over.
    void faderValue(quint32 master, quint32 value);

public slots:
    // Sends the value of a subscribed master when it is not the one sent last.
    void onFaderValue(quint32 master, quint32 value);
    // On the thread that moved the fader: a fader move (change 8) becomes the
    // latest value of each master the playback sits on, handed to the
    // service's thread in one event for all the masters moved meanwhile.
    void rxPlaybackChanged(pb::HPlayback const& playback, int change);

private:
    using MasterValues = std::vector<std::pair<unsigned int, std::uint32_t>>;

    void Set(unsigned int master, QMap<QString, QVariant> const& message);
    // Keeps the value as the master's latest; true when a hand-over must be posted.
    bool Keep(unsigned int master, std::uint32_t value);
    // On the service's thread: faderValue for each master kept, in the order first moved.
    void HandOver();

    std::map<unsigned int, unsigned int> m_subscriptions;
    qor::checked_mutex m_movedLock; // a leaf
    MasterValues m_moved GUT_GUARDED_BY(m_movedLock);
    bool m_handOverPosted GUT_GUARDED_BY(m_movedLock) = false;
    // The moves being handed over; its room kept from one hand-over to the next.
    MasterValues m_handing;
};
