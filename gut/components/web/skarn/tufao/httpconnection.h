#pragma once

#include "web/skarn/tufao/httprequestreader.h"
#include "web/skarn/tufao/limits.h"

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
// hands the socket over when a request asks for an upgrade. Each request's
// bytes are read inside a socket transaction, so that an upgrade leaves
// them in the socket for the protocol that takes it over.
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

    // Requests a peer may have waiting for their answers before the
    // connection stops reading.
    static constexpr std::size_t MaxQueued = 32;
    // How long a refused peer may go on sending before the connection closes.
    static constexpr int LingerMs = 2000;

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
    void Refuse(int status, QByteArray const& text = QByteArray());
    void Upgrade();
    void Linger();
    void OnDisconnected();
    void OnIdle();
    void ReleaseAll();
    void WatchIdle();
    bool WaitingOnPeer() const;

    QTcpSocket* m_socket;
    HttpServer& m_server;
    Limits const m_limits;
    HttpRequestReader m_reader;
    std::deque<Exchange> m_queue;
    // The request that asked for an upgrade, and the bytes after its head.
    HttpServerRequest* m_upgrade = nullptr;
    QByteArray m_upgradeHead;
    // Bytes of the current transaction already fed to the reader.
    qsizetype m_fed = 0;
    QTimer m_idle;
    bool m_reading = false;
    bool m_readDue = false;
    bool m_closing = false;
    bool m_gone = false;
};

} // namespace Tufao
