/*
 * Turns one answer into HTTP bytes, queued in m_out until the connection takes them. The first
 * write() or end() fixes the head through AppendHead(), which also settles how the body is
 * delimited: by length, by chunks or by closing. Status and headers must therefore be set before
 * that call, and later pieces follow the framing chosen there.
 */
#include "web/skarn/tufao/httpserverresponse.h"

#include "web/skarn/tufao/httpconnection.h"

namespace Tufao {

namespace {

// Statuses whose answers carry no body and no length.
bool HasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

// m_closeAfter starts as the opposite of keepAlive and can only turn true later, when the body's
// framing needs the close.
HttpServerResponse::HttpServerResponse(HttpConnection& connection, unsigned short httpMinor, bool keepAlive,
                                       bool headOnly, QObject* parent)
    : QObject(parent), m_connection(connection), m_httpMinor(httpMinor), m_keepAlive(keepAlive), m_headOnly(headOnly),
      m_closeAfter(!keepAlive)
{}

QByteArray HttpServerResponse::ReasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

// A negative length means the size is not known yet, as when write() comes before end().
void HttpServerResponse::AppendHead(qsizetype length)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status) + ' ' + ReasonPhrase(m_status) + "\r\n";
    for (auto const& [name, value] : m_headers)
        head += name + ": " + value + "\r\n";
    if (!HasNoBody(m_status)) {
        if (length >= 0) {
            // A length the caller set itself stands, so the head never carries two.
            if (!m_headers.contains("Content-Length"))
                head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        } else if (m_httpMinor >= 1) {
            m_chunked = true;
            head += "Transfer-Encoding: chunked\r\n";
        } else {
            // An HTTP/1.0 peer knows the end of a body of unknown length by the close.
            m_closeAfter = true;
        }
    }
    // Tested after the framing is chosen, since that may just have set m_closeAfter. HTTP/1.1
    // persists by default, so only a 1.0 peer is told keep-alive.
    if (m_closeAfter)
        head += "Connection: close\r\n";
    else if (m_httpMinor == 0)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    m_out.append(head);
    m_headSent = true;
}

void HttpServerResponse::write(QByteArray const& data)
{
    if (m_ended)
        return;
    if (!m_headSent)
        AppendHead(-1);
    // An empty piece must stop here: as a chunk of size zero it would end the body early.
    if (data.isEmpty() || m_headOnly || HasNoBody(m_status))
        return;
    if (m_chunked) {
        // Chunk sizes are hexadecimal: 26 bytes go out as "1a", the data, then a line break.
        m_out.append(QByteArray::number(data.size(), 16) + "\r\n");
        m_out.append(data);
        m_out.append(QByteArrayLiteral("\r\n"));
    } else {
        m_out.append(data);
    }
    m_connection.Flush();
}

void HttpServerResponse::end(QByteArray const& data)
{
    if (m_ended)
        return;
    if (!m_headSent) {
        AppendHead(data.size());
        if (!data.isEmpty() && !m_headOnly && !HasNoBody(m_status))
            m_out.append(data);
    } else {
        // Must run before m_ended is set, or write() would drop the last piece.
        write(data);
        if (m_chunked)
            m_out.append(QByteArrayLiteral("0\r\n\r\n"));
    }
    m_ended = true;
    m_connection.Flush();
}

QList<QByteArray> HttpServerResponse::TakeOutput()
{
    // The swap leaves m_out empty, so no piece is handed over twice.
    QList<QByteArray> out;
    out.swap(m_out);
    return out;
}

} // namespace Tufao
