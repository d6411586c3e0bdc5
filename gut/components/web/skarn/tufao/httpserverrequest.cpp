/*
 * Captures both socket addresses while building a request, since Qt clears them on disconnect.
 */
#include "web/skarn/tufao/httpserverrequest.h"

#include <QTcpSocket>

namespace Tufao {

// The socket must be non-null and still connected here.
HttpServerRequest::HttpServerRequest(QTcpSocket* socket, Limits const& limits, QObject* parent)
    : QObject(parent), m_socket(socket), m_limits(limits), m_localAddress(socket->localAddress()),
      m_peerAddress(socket->peerAddress())
{}

} // namespace Tufao
