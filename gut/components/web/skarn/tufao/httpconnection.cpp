#include "web/skarn/tufao/httpconnection.h"

#include "web/skarn/tufao/httpserver.h"
#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/httpserverresponse.h"

#include <QTcpSocket>

#include <sys/socket.h>

namespace Tufao {

HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer& server, Limits const& limits)
    : QObject(&server), m_socket(socket), m_server(server), m_limits(limits),
      m_reader(*this, limits.headBytes, limits.bodyBytes)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::ReadOn);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::OnDisconnected);
    m_idle.setSingleShot(true);
    // A coarse timer may fire a little before the limit the peer was granted.
    m_idle.setTimerType(Qt::PreciseTimer);
    m_idle.setInterval(limits.idleMs);
    connect(&m_idle, &QTimer::timeout, this, &HttpConnection::OnIdle);
    m_idle.start();
    ReadOnLater();
}

HttpConnection::~HttpConnection()
{
    m_server.Forget(this);
}

bool HttpConnection::WaitingOnPeer() const
{
    return m_queue.empty() || m_reader.InRequest();
}

void HttpConnection::WatchIdle()
{
    if (m_closing || !WaitingOnPeer())
        m_idle.stop();
    else
        m_idle.start();
}

void HttpConnection::OnHead(HttpRequestReader::Head& head)
{
    auto* request = new HttpServerRequest(m_socket, m_limits, this);
    request->m_method = head.method;
    request->m_url = head.url;
    request->m_headers = head.headers;
    if (head.upgrade) {
        m_upgrade = request;
        return;
    }
    auto* response = new HttpServerResponse(*this, head.httpMinor, head.keepAlive, head.method == "HEAD", this);
    m_queue.push_back(Exchange{request, response, false, head.expectContinue});
    if (m_queue.size() == 1 && head.expectContinue) {
        m_queue.front().continueDue = false;
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
}

void HttpConnection::OnBody(char const* data, std::size_t size)
{
    if (!m_queue.empty())
        m_queue.back().request->m_body.append(data, static_cast<qsizetype>(size));
}

void HttpConnection::OnEnd()
{
    if (!m_upgrade && !m_queue.empty())
        m_queue.back().bodyDone = true;
}

void HttpConnection::ReadOnLater()
{
    QMetaObject::invokeMethod(this, &HttpConnection::ReadOn, Qt::QueuedConnection);
}

void HttpConnection::ReadOn()
{
    if (m_reading) {
        m_readDue = true;
        return;
    }
    if (m_closing) {
        // A refused peer's further bytes are dropped unread.
        m_socket->readAll();
        return;
    }
    m_reading = true;
    QPointer<HttpConnection> alive(this);
    while (!m_closing && !m_upgrade && m_queue.size() < MaxQueued) {
        m_readDue = false;
        if (!m_socket->isTransactionStarted())
            m_socket->startTransaction();
        QByteArray const data = m_socket->readAll();
        if (data.isEmpty())
            break;
        m_idle.start();
        std::size_t const taken = m_reader.Feed(data.constData(), static_cast<std::size_t>(data.size()));
        if (m_reader.GetFailure() != HttpRequestReader::Failure::None) {
            m_socket->commitTransaction();
            Refuse(static_cast<int>(m_reader.GetFailure()));
            break;
        }
        if (m_reader.IsUpgrade()) {
            // The upgrade's bytes go back into the socket for the protocol taking it over.
            m_upgradeHead = data.mid(static_cast<qsizetype>(taken));
            m_socket->rollbackTransaction();
            m_fed = 0;
            break;
        }
        if (m_reader.InRequest() || taken == 0) {
            m_fed += data.size();
            continue;
        }
        // A whole request: keep what follows it in the socket for the next one.
        m_socket->rollbackTransaction();
        m_socket->skip(m_fed + static_cast<qsizetype>(taken));
        m_fed = 0;
        Exchange const ready = m_queue.back();
        emit m_server.bodyReady(ready.request, ready.response);
        if (!alive)
            return;
    }
    m_reading = false;
    if (m_upgrade && m_queue.empty())
        Upgrade();
    else if (m_readDue && !m_closing)
        ReadOnLater();
    if (alive)
        WatchIdle();
}

void HttpConnection::Flush()
{
    if (m_gone)
        return;
    while (!m_queue.empty() && !m_gone) {
        Exchange& front = m_queue.front();
        if (front.continueDue) {
            front.continueDue = false;
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        for (QByteArray const& piece : front.response->TakeOutput())
            m_socket->write(piece);
        if (!front.response->isEnded())
            break;
        bool const closes = front.response->ClosesConnection();
        front.request->deleteLater();
        front.response->deleteLater();
        m_queue.pop_front();
        if (closes) {
            m_closing = true;
            ReleaseAll();
            m_socket->disconnectFromHost();
            return;
        }
    }
    // Straight to the kernel rather than at the next turn of the event loop.
    m_socket->flush();
    if (m_queue.empty() && m_upgrade && !m_reading) {
        Upgrade();
        return;
    }
    // Requests held back in the socket while the queue was full.
    if (m_queue.size() < MaxQueued && !m_reading && m_socket->bytesAvailable() > 0)
        ReadOnLater();
    WatchIdle();
}

void HttpConnection::Upgrade()
{
    HttpServerRequest* request = m_upgrade;
    m_upgrade = nullptr;
    m_idle.stop();
    HttpServer::Outcome const outcome = m_server.Upgrade(request, m_upgradeHead);
    delete request;
    if (outcome.handedOver) {
        // The socket is the web-socket server's now.
        m_gone = true;
        deleteLater();
    } else if (outcome.refusal) {
        Refuse(outcome.refusal, outcome.text);
    } else {
        m_closing = true;
        m_socket->abort();
    }
}

void HttpConnection::Refuse(int status, QByteArray const& text)
{
    ReleaseAll();
    QByteArray const body = (text.isEmpty() ? HttpServerResponse::ReasonPhrase(status) : text) + "\n";
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpServerResponse::ReasonPhrase(status) +
                    "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
    Linger();
}

void HttpConnection::Linger()
{
    m_closing = true;
    // Closing with the peer's bytes unread would reset the connection and
    // could destroy the answer before the peer reads it: send it, stop
    // writing, and drop what still comes until the peer closes or the time
    // is up.
    m_socket->flush();
    if (m_socket->bytesToWrite() == 0)
        ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
    else
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() == 0)
                ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
        });
    m_idle.stop();
    QTimer::singleShot(LingerMs, this, [this] { m_socket->abort(); });
}

void HttpConnection::ReleaseAll()
{
    for (Exchange const& exchange : m_queue) {
        emit exchange.request->close();
        exchange.request->deleteLater();
        exchange.response->deleteLater();
    }
    m_queue.clear();
    if (m_upgrade) {
        m_upgrade->deleteLater();
        m_upgrade = nullptr;
    }
}

void HttpConnection::OnDisconnected()
{
    if (m_gone)
        return;
    m_gone = true;
    m_closing = true;
    m_idle.stop();
    ReleaseAll();
    deleteLater();
}

void HttpConnection::OnIdle()
{
    m_closing = true;
    ReleaseAll();
    m_socket->abort();
}

void HttpConnection::Shut()
{
    m_closing = true;
    OnDisconnected();
    m_socket->abort();
}

} // namespace Tufao
