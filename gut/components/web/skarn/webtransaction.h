#pragma once

#include "web/skarn/tufao/headers.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

class webRequest_Base;

namespace Os {
class CriticalSection;
}

namespace Tufao {
class HttpServerRequest;
class HttpServerResponse;
} // namespace Tufao

// A response parked under a key until its answer comes from elsewhere. Any
// thread delivers to a key; every response parked under it is then answered
// on its service thread, in parking order. A request that closes first is
// withdrawn, one that waits longer than its engine allows is answered with
// a failure, and a transaction goes once it has answered.
class webTransaction : public QObject {
    Q_OBJECT

public:
    // On the service thread, inside handleRequest; the key must not be empty.
    webTransaction(std::string const& key, Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                   std::string const& contentType, webRequest_Base& handler);
    ~webTransaction() override;

    // Answers every response parked under the key, the extra headers added
    // to each, and forgets them.
    static void deliverIt(std::string const& key, bool ok, QByteArray& body,
                          Tufao::Headers const& extraHeaders = Tufao::Headers());
    // The responses parked under the key, in parking order: a snapshot, to
    // count them; they may be gone by the time it is read.
    static std::vector<Tufao::HttpServerResponse*> getResponsesForKey(std::string const& key);

    // Whether no other response waited under the key as this one was parked:
    // a delivery that was due then answers this one too.
    bool isFirstForKey() const { return m_first; }

    // The failure a request that waited too long is answered with.
    static constexpr char const* TimedOut = "request timed out";

signals:
    void activateDelivery(bool ok, QByteArray body, Tufao::Headers extraHeaders);

public slots:
    void onDelivery(bool ok, QByteArray body, Tufao::Headers extraHeaders);
    void onRequestClose();

private:
    void OnTimeout();
    // Under the lock: out of the table, if in it.
    void Withdraw();

    using Table = std::multimap<std::string, webTransaction*>;
    static Table* pTRANSACTIONS;
    static Os::CriticalSection* pMUTEX;

    std::string m_key;
    std::string const m_contentType;
    bool m_first = false;
    QPointer<Tufao::HttpServerResponse> m_response;
    webRequest_Base& m_handler;
    QTimer m_timeout;
};
