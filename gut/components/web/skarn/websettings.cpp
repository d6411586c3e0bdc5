/*
 * Decides from a request's headers whether its Host and Origin belong to this engine; a request
 * without the header in question passes.
 */
#include "web/skarn/websettings.h"

#include "web/skarn/tufao/httpserverrequest.h"

namespace {

// The host of a "host[:port]" authority, brackets of an IPv6 literal removed.
QByteArray HostOf(QByteArray const& authority)
{
    if (authority.startsWith('[')) {
        // For "[::1]:8080" the bracket closes at 4, and mid(1, 3) gives "::1".
        qsizetype const close = authority.indexOf(']');
        return close < 0 ? authority : authority.mid(1, close - 1);
    }
    qsizetype const colon = authority.indexOf(':');
    return colon < 0 ? authority : authority.left(colon);
}

} // namespace

bool webSettings::HostAllowed(Tufao::HttpServerRequest const& request) const
{
    if (!checkHost || !request.headers().contains("Host"))
        return true;
    QByteArray const host = HostOf(request.headers().value("Host").trimmed());
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress const named(QString::fromLatin1(host));
    return !named.isNull() && named.isEqual(request.localAddress(), QHostAddress::ConvertV4MappedToIPv4);
}

bool webSettings::OriginAllowed(Tufao::HttpServerRequest const& request) const
{
    if (!checkOrigin || !request.headers().contains("Origin"))
        return true;
    QByteArray const origin = request.headers().value("Origin").trimmed();
    QByteArray const host = request.headers().value("Host").trimmed();
    // The whole authority counts, port included.
    return !host.isEmpty() && origin.compare("http://" + host, Qt::CaseInsensitive) == 0;
}
