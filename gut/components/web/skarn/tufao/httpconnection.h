#pragma once

#include "web/skarn/tufao/httprequestreader.h"
#include "web/skarn/tufao/limits.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>

class QTcpSocket;

namespace Tufao {

class HttpServer;
class HttpServerRequest;
class HttpServerResponse;

// One accepted connection: reads its requests one after another, holds them
// in order until each is answered, writes the answers in that order, and
// hands the socket over when a request asks for an upgrade. Bytes are parsed
// once, as they arrive, and only the bodies are kept; reading stops while
// answers wait or the peer leaves too much of them unread, so that what a
// peer holds of the engine stays bounded.
class HttpConnection : public QObject, private HttpRequestReader::Listener {
    Q_OBJECT

public:
    // Takes the socket as its child.
    HttpConnection(QTcpSocket* socket, HttpServer& server, Limits const& limits);
    ~HttpConnection() override;

    // Writes what the answers at the front have ready, retires the ended
    // ones and reads on once there is room.
    void Flush();
    // Closes at once: every open request signals close().
    void Shut();
    // The peer's address, as the server counts its connections.
    QString const& Peer() const { return m_peer; }

    // Requests a peer may have waiting for their answers before the
    // connection stops reading.
    static constexpr std::size_t MaxQueued = 32;
    // How long a refused peer may go on sending before the connection closes.
    static constexpr int LingerMs = 2000;
    // What is taken from the socket at once, and what Qt holds of it unread.
    static constexpr qsizetype ReadPiece = 64 * 1024;

private:
    struct Exchange {
        HttpServerRequest* request;
        HttpServerResponse* response;
        bool bodyDone = false;
        bool continueDue = false;
    };

    void OnHead(HttpRequestReader::Head& head) override;
    void OnBody(char const* data, std::size_t size) override;
    void OnEnd() override;

    void ReadOn();
    void ReadOnLater();
    bool MayRead() const;
    void ReadOnWhenDue();
    void OnWritten();
    void OnHeadLate();
    void OnBodyLate();
    void WatchOutput();
    void Refuse(int status, QByteArray const& text = QByteArray());
    void Upgrade();
    void Linger();
    void OnDisconnected();
    void OnIdle();
    void ReleaseAll();
    void StopTimers();
    void WatchIdle();
    bool WaitingOnPeer() const;

    QTcpSocket* m_socket;
    HttpServer& m_server;
    Limits const m_limits;
    QString const m_peer;
    HttpRequestReader m_reader;
    std::deque<Exchange> m_queue;
    // The request that asked for an upgrade, its version, and the bytes after its head.
    HttpServerRequest* m_upgrade = nullptr;
    unsigned short m_upgradeMinor = 1;
    QByteArray m_upgradeHead;
    // Bytes read from the socket, parsed up to m_inAt.
    QByteArray m_in;
    qsizetype m_inAt = 0;
    // The body under way: when its head ended and what has come of it.
    QElapsedTimer m_bodyClock;
    qsizetype m_bodyBytes = 0;
    QTimer m_idle;
    QTimer m_headLate;
    QTimer m_bodyLate;
    QTimer m_drain;
    // A burst's next turn: a zero timer waits until the event loop has served
    // the other sockets, which a queued call, posted again each turn, does not.
    QTimer m_yield;
    bool m_ended = false;
    bool m_reading = false;
    bool m_readDue = false;
    bool m_closing = false;
    bool m_gone = false;
};

} // namespace Tufao
