#include "web/skarn/webtransaction.h"

#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "web/skarn/webrequest_base.h"

#include "web/skarn/tufao/httpserverrequest.h"
#include "web/skarn/tufao/httpserverresponse.h"

webTransaction::Table* webTransaction::pTRANSACTIONS = nullptr;
// Made as the library loads, before any thread can park or deliver.
Os::CriticalSection* webTransaction::pMUTEX = new Os::CriticalSection;

webTransaction::webTransaction(std::string const& key, Tufao::HttpServerRequest* request,
                               Tufao::HttpServerResponse* response, std::string const& contentType,
                               webRequest_Base& handler)
    : m_key(key), m_contentType(contentType), m_response(response), m_handler(handler)
{
    Os::Key lock(*pMUTEX);
    if (!pTRANSACTIONS)
        pTRANSACTIONS = new Table;
    m_first = pTRANSACTIONS->find(m_key) == pTRANSACTIONS->end();
    pTRANSACTIONS->emplace(m_key, this);
    connect(request, &Tufao::HttpServerRequest::close, this, &webTransaction::onRequestClose);
    connect(this, &webTransaction::activateDelivery, this, &webTransaction::onDelivery);
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, &webTransaction::OnTimeout);
    m_timeout.start(request->limits().parkedMs);
}

webTransaction::~webTransaction() = default;

void webTransaction::deliverIt(std::string const& key, bool ok, QByteArray& body, Tufao::Headers const& extraHeaders)
{
    Os::Key lock(*pMUTEX);
    if (!pTRANSACTIONS)
        return;
    auto const [first, last] = pTRANSACTIONS->equal_range(key);
    // Out of the table before any answer runs, which may park or deliver again.
    std::vector<webTransaction*> parked;
    for (auto it = first; it != last; ++it)
        parked.push_back(it->second);
    pTRANSACTIONS->erase(first, last);
    for (webTransaction* transaction : parked)
        emit transaction->activateDelivery(ok, body, extraHeaders);
}

std::vector<Tufao::HttpServerResponse*> webTransaction::getResponsesForKey(std::string const& key)
{
    std::vector<Tufao::HttpServerResponse*> responses;
    Os::Key lock(*pMUTEX);
    if (!pTRANSACTIONS)
        return responses;
    auto const [first, last] = pTRANSACTIONS->equal_range(key);
    for (auto it = first; it != last; ++it)
        responses.push_back(it->second->m_response.data());
    return responses;
}

void webTransaction::onDelivery(bool ok, QByteArray body, Tufao::Headers extraHeaders)
{
    // Qt may hand this call over while the deliverer is still inside the
    // emit, which it runs under the table lock: taking the lock waits for it
    // to leave, so the transaction cannot go while another thread emits its
    // signal.
    {
        Os::Key lock(*pMUTEX);
    }
    m_timeout.stop();
    // A response whose connection closed is gone, and one that ended has its answer.
    if (m_response && !m_response->isEnded()) {
        for (auto const& [name, value] : extraHeaders)
            m_response->headers().insert(name, value);
        m_handler.responseReady(m_response, m_key, ok, body, m_contentType);
    }
    m_key.clear();
    deleteLater();
}

void webTransaction::Withdraw()
{
    auto const [first, last] = pTRANSACTIONS->equal_range(m_key);
    for (auto it = first; it != last; ++it) {
        if (it->second == this) {
            pTRANSACTIONS->erase(it);
            return;
        }
    }
}

void webTransaction::onRequestClose()
{
    if (m_key.empty())
        return;
    Os::Key lock(*pMUTEX);
    Withdraw();
    m_timeout.stop();
    deleteLater();
}

void webTransaction::OnTimeout()
{
    if (m_key.empty())
        return;
    {
        Os::Key lock(*pMUTEX);
        Withdraw();
    }
    if (m_response && !m_response->isEnded())
        m_handler.responseReady(m_response, m_key, false, TimedOut, m_contentType);
    m_key.clear();
    deleteLater();
}
