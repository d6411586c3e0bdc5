/*
 * Counts the requests that wait for a thumbnail, in all and under each key, and refuses new ones
 * at either limit. Park takes a slot before the transaction exists, and the transaction's
 * destruction gives it back through Release, however the request ended.
 */
#include "gearbox/thumbnail/thumbnail_pending.h"

#include "web/skarn/webtransaction.h"

namespace ThumbnailService {

webTransaction* PendingRequests::Park(std::string const& key, Tufao::HttpServerRequest* request,
                                      Tufao::HttpServerResponse* response, std::string const& contentType,
                                      webRequest_Base& handler)
{
    {
        qor::checked_lock const lock(m_mutex);
        // This makes an entry of 0 for a new key. A refusal must erase it again, or refused keys
        // would pile up in the map.
        unsigned int& underKey = m_perKey[key];
        if (m_parked >= MaxParked || underKey >= MaxParkedPerKey) {
            if (underKey == 0)
                m_perKey.erase(key);
            throw TooMany;
        }
        ++underKey;
        ++m_parked;
    }
    // The lock is already let go here, since Release takes the same mutex.
    auto* transaction = new webTransaction(key, request, response, contentType, handler);
    // The key is copied because the caller's string may be gone by then. This object must outlive
    // the transactions it parked.
    QObject::connect(transaction, &QObject::destroyed, [this, key] { Release(key); });
    return transaction;
}

void PendingRequests::Withdraw(webTransaction* transaction)
{
    // As if its client had gone: out of the table and deleted, unanswered.
    transaction->onRequestClose();
}

unsigned int PendingRequests::Parked() const
{
    qor::checked_lock const lock(m_mutex);
    return m_parked;
}

void PendingRequests::Release(std::string const& key)
{
    qor::checked_lock const lock(m_mutex);
    auto const found = m_perKey.find(key);
    // The last request under a key removes the entry: 2 becomes 1 and stays, 1 becomes 0 and goes.
    if (found != m_perKey.end() && --found->second == 0)
        m_perKey.erase(found);
    --m_parked;
}

} // namespace ThumbnailService
