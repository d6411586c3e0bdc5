#pragma once

#include "web/skarn/tufao/headers.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace Tufao {

class HttpConnection;

// The answer to one request. The head goes out with the first write or at
// the end; answers leave their connection in the order of the requests, so
// one written early waits behind those before it.
class HttpServerResponse : public QObject {
    Q_OBJECT

public:
    // The status of the head; 200 unless set.
    void writeHead(int status) { m_status = status; }
    // Changeable until the head is sent.
    Headers& headers() { return m_headers; }
    // Sends the head, unless sent, then a piece of body, in chunks where the
    // request's HTTP version has them. Nothing once ended.
    void write(QByteArray const& data);
    // Ends the answer with a last piece; a body given whole here goes with
    // its length. Only the first call counts.
    void end(QByteArray const& data = QByteArray());
    bool isEnded() const { return m_ended; }

    // The reason phrase of a status; "Unknown" for one it does not know.
    static QByteArray ReasonPhrase(int status);

private:
    friend class HttpConnection;
    HttpServerResponse(HttpConnection& connection, unsigned short httpMinor, bool keepAlive, bool headOnly,
                       QObject* parent);

    void AppendHead(qsizetype length);

    // The pieces not yet handed to the connection, shared with their writers.
    QList<QByteArray> TakeOutput();
    bool ClosesConnection() const { return m_closeAfter; }

    HttpConnection& m_connection;
    unsigned short const m_httpMinor;
    bool const m_keepAlive;
    bool const m_headOnly;
    int m_status = 200;
    Headers m_headers;
    QList<QByteArray> m_out;
    bool m_headSent = false;
    bool m_chunked = false;
    bool m_ended = false;
    bool m_closeAfter = false;
};

} // namespace Tufao
