#include "web/skarn/tufao/httpconnection.h"

#include "web/skarn/tufao/hardclose.h"
#include "web/skarn/tufao/httpserver.h"
#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/httpserverresponse.h"

#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>

namespace Tufao {

HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer& server, Limits const& limits)
    : QObject(&server), m_socket(socket), m_server(server), m_limits(limits), m_peer(socket->peerAddress().toString()),
      m_reader(*this, limits.headBytes, limits.bodyBytes, limits.requestBytes)
{
    socket->setParent(this);
    // Beyond this Qt stops reading, and the peer's sends wait in the kernel.
    socket->setReadBufferSize(ReadPiece);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::ReadOn);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::OnWritten);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::OnDisconnected);
    // A coarse timer may fire a little before the limit the peer was granted.
    for (QTimer* timer : {&m_idle, &m_headLate, &m_bodyLate, &m_drain}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    m_idle.setInterval(limits.idleMs);
    m_headLate.setInterval(limits.headMs);
    m_drain.setInterval(limits.drainMs);
    connect(&m_idle, &QTimer::timeout, this, &HttpConnection::OnIdle);
    connect(&m_headLate, &QTimer::timeout, this, &HttpConnection::OnHeadLate);
    connect(&m_bodyLate, &QTimer::timeout, this, &HttpConnection::OnBodyLate);
    connect(&m_drain, &QTimer::timeout, this, &HttpConnection::Shut);
    m_yield.setSingleShot(true);
    m_yield.setInterval(0);
    connect(&m_yield, &QTimer::timeout, this, &HttpConnection::ReadOn);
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
    m_headLate.stop();
    auto* request = new HttpServerRequest(m_socket, m_limits, this);
    request->m_method = head.method;
    request->m_url = head.url;
    request->m_headers = head.headers;
    if (head.upgrade) {
        m_upgrade = request;
        m_upgradeMinor = head.httpMinor;
        return;
    }
    auto* response = new HttpServerResponse(*this, head.httpMinor, head.keepAlive, head.method == "HEAD", this);
    m_queue.push_back(Exchange{request, response, false, head.expectContinue});
    if (m_queue.size() == 1 && head.expectContinue) {
        m_queue.front().continueDue = false;
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    // The body's time starts here; its timer only once it outlasts the piece that held its head.
    m_bodyClock.start();
    m_bodyBytes = 0;
}

void HttpConnection::OnBody(char const* data, std::size_t size)
{
    m_bodyBytes += static_cast<qsizetype>(size);
    if (!m_queue.empty())
        m_queue.back().request->m_body.append(data, static_cast<qsizetype>(size));
}

void HttpConnection::OnEnd()
{
    m_ended = true;
    m_bodyLate.stop();
    if (!m_upgrade && !m_queue.empty())
        m_queue.back().bodyDone = true;
}

void HttpConnection::OnHeadLate()
{
    if (!m_reader.InHead() || m_closing)
        return;
    // The head stalled while this side held reading back: the peer is not late.
    if (!MayRead()) {
        m_headLate.start();
        return;
    }
    Refuse(408);
}

void HttpConnection::OnBodyLate()
{
    if (!m_reader.InRequest() || m_closing)
        return;
    if (!MayRead()) {
        m_bodyClock.start();
        m_bodyBytes = 0;
        m_bodyLate.start(m_limits.headMs);
        return;
    }
    qint64 const rate = std::max<qint64>(m_limits.bodyBytesPerSecond, 1);
    // When the bytes so far stop covering the least rate, after the grace.
    qint64 const due = m_limits.headMs + m_bodyBytes * 1000 / rate;
    qint64 const elapsed = m_bodyClock.elapsed();
    if (elapsed >= due + 1)
        Refuse(408);
    else
        m_bodyLate.start(static_cast<int>(std::min<qint64>(due + 1 - elapsed, 24 * 3600 * 1000)));
}

void HttpConnection::ReadOnLater()
{
    QMetaObject::invokeMethod(this, &HttpConnection::ReadOn, Qt::QueuedConnection);
}

bool HttpConnection::MayRead() const
{
    return !m_upgrade && m_queue.size() < MaxQueued && !m_drain.isActive();
}

void HttpConnection::ReadOnWhenDue()
{
    if (!m_reading && !m_yield.isActive() && !m_closing && MayRead() &&
        (m_inAt < m_in.size() || m_socket->bytesAvailable() > 0))
        ReadOnLater();
}

void HttpConnection::ReadOn()
{
    if (m_reading) {
        m_readDue = true;
        return;
    }
    if (m_closing) {
        // A refused peer's further bytes are dropped unread.
        m_socket->skip(m_socket->bytesAvailable());
        return;
    }
    m_reading = true;
    QPointer<HttpConnection> alive(this);
    // A burst of requests yields to the event loop now and then, which serves
    // the other connections and frees what the answered requests held.
    std::size_t served = 0;
    bool yielded = false;
    while (!m_closing && MayRead()) {
        m_readDue = false;
        if (served == MaxQueued) {
            yielded = true;
            break;
        }
        if (m_inAt == m_in.size()) {
            // All that was held is parsed: the next piece, in the same room.
            qsizetype const piece = std::clamp<qsizetype>(m_socket->bytesAvailable(), 1, ReadPiece);
            m_in.resize(piece);
            qint64 const got = m_socket->read(m_in.data(), piece);
            m_in.resize(std::max<qint64>(got, 0));
            m_inAt = 0;
            // The idle timer starts again as the reading ends.
            if (got <= 0)
                break;
        }
        m_ended = false;
        std::size_t const taken =
            m_reader.Feed(m_in.constData() + m_inAt, static_cast<std::size_t>(m_in.size() - m_inAt));
        m_inAt += static_cast<qsizetype>(taken);
        if (m_reader.GetFailure() != HttpRequestReader::Failure::None) {
            Refuse(static_cast<int>(m_reader.GetFailure()));
            break;
        }
        if (m_reader.InHead() && !m_headLate.isActive())
            m_headLate.start();
        else if (m_reader.InRequest() && !m_reader.InHead() && !m_bodyLate.isActive())
            m_bodyLate.start(static_cast<int>(std::max<qint64>(m_limits.headMs - m_bodyClock.elapsed(), 0)));
        if (m_reader.IsUpgrade()) {
            m_upgradeHead = m_in.mid(m_inAt);
            m_in.clear();
            m_inAt = 0;
            break;
        }
        if (!m_ended) {
            if (taken == 0)
                break;
            continue;
        }
        ++served;
        Exchange const ready = m_queue.back();
        emit m_server.bodyReady(ready.request, ready.response);
        if (!alive)
            return;
    }
    m_reading = false;
    if (m_upgrade && m_queue.empty())
        Upgrade();
    else if (yielded && !m_closing && MayRead())
        m_yield.start();
    else if (m_readDue && !m_closing && MayRead())
        ReadOnLater();
    if (alive)
        WatchIdle();
}

void HttpConnection::WatchOutput()
{
    // The drain's time runs from passing the bound until half of it is left,
    // so that a peer taking a little now and then does not keep it running.
    qint64 const unsent = m_socket->bytesToWrite();
    if (unsent > m_limits.outputBytes && !m_drain.isActive())
        m_drain.start();
    else if (unsent <= m_limits.outputBytes / 2)
        m_drain.stop();
}

void HttpConnection::OnWritten()
{
    if (m_gone || m_closing)
        return;
    WatchOutput();
    ReadOnWhenDue();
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
            // What is left waits for a peer that may never read it: as long as a drain, no longer.
            if (!m_gone && !m_drain.isActive())
                m_drain.start();
            return;
        }
    }
    // Straight to the kernel rather than at the next turn of the event loop.
    m_socket->flush();
    WatchOutput();
    if (m_queue.empty() && m_upgrade && !m_reading) {
        Upgrade();
        return;
    }
    // Requests held back while the queue was full.
    ReadOnWhenDue();
    WatchIdle();
}

void HttpConnection::Upgrade()
{
    HttpServerRequest* request = m_upgrade;
    m_upgrade = nullptr;
    m_idle.stop();
    // The protocol taking the socket over reads the request again, from the
    // socket: its head, as parsed, and what came after it go back in front.
    QByteArray head =
        request->m_method + ' ' + request->m_url + " HTTP/1." + QByteArray::number(m_upgradeMinor) + "\r\n";
    for (auto const& [name, value] : request->m_headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n" + m_upgradeHead;
    for (qsizetype i = head.size(); i-- > 0;)
        m_socket->ungetChar(head[i]);
    HttpServer::Outcome const outcome = m_server.Upgrade(request, m_upgradeHead);
    delete request;
    if (outcome.handedOver) {
        // The socket is the web-socket server's now.
        m_gone = true;
        deleteLater();
    } else if (outcome.refusal) {
        Refuse(outcome.refusal, outcome.text);
    } else {
        Refuse(400, "this upgrade is not served here");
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
    StopTimers();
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

void HttpConnection::StopTimers()
{
    for (QTimer* timer : {&m_idle, &m_headLate, &m_bodyLate, &m_drain, &m_yield})
        timer->stop();
}

void HttpConnection::OnDisconnected()
{
    if (m_gone)
        return;
    m_gone = true;
    m_closing = true;
    StopTimers();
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
    AbortWithReset(*m_socket);
}

} // namespace Tufao
