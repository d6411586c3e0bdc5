#pragma once

#include "playback/playback/pb_playback.h"
#include "web/skarn/websocket_base.h"

#include <QByteArray>

#include <cstdint>
#include <map>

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
    // The masters subscribed to, each with the last value sent for it.
    std::map<unsigned int, unsigned int> const& subscriptions() const { return m_subscriptions; }

signals:
    void faderValue(quint32 master, quint32 value);

public slots:
    // Sends the value of a subscribed master when it is not the one sent last.
    void onFaderValue(quint32 master, quint32 value);
    // On the thread that moved the fader: a fader move (change 8) becomes
    // faderValue for each master the playback sits on.
    void rxPlaybackChanged(pb::HPlayback const& playback, int change);

private:
    void Set(unsigned int master, QMap<QString, QVariant> const& message);

    std::map<unsigned int, unsigned int> m_subscriptions;
    // The message sent, its members made once.
    QMap<QString, QVariant> m_message;
};
