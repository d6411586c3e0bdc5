/*
 * Lets threads that save share one write: each queues its entry, one leads and writes for a batch,
 * and the others sleep on m_done. The lock is let go during the write, so new entries gather for
 * the next batch. Each outcome also updates the refusal state; Enter does not check it.
 */
#include "system/comm/store/comm_group_commit.h"

#include <QString>

namespace Comm {

StoreResult GroupCommit::Refusal() const
{
    qor::checked_lock const hold(m_lock);
    // Once m_retryAt has passed, saves go through although m_lastWrite still holds the failure;
    // only a write that succeeds, or Reset, clears it.
    if (m_lastWrite || std::chrono::steady_clock::now() >= m_retryAt)
        return StoreResult::Ok();
    OS_LOG(m_log, Os::Log::Critical, "Commit refused: " << m_lastWrite.GetText().toUtf8().constData());
    return StoreResult::Refused(m_lastWrite.GetText());
}

void GroupCommit::Enter(Entry& own, Writer const& write)
{
    qor::checked_lock hold(m_lock);
    m_waiting.push_back(&own);
    while (!own.done) {
        if (m_leading) {
            m_done.wait(hold.native());
            continue;
        }
        // This save leads: it writes one record for the saves that wait,
        // oldest first, up to the group's cap; the others, its own among
        // them perhaps, go in the next.
        m_leading = true;
        std::vector<std::size_t> sizes;
        sizes.reserve(m_waiting.size());
        for (Entry const* waiting : m_waiting)
            sizes.push_back(waiting->bytes);
        auto const taken = static_cast<std::ptrdiff_t>(Count(sizes));
        std::vector<Entry*> group(m_waiting.begin(), m_waiting.begin() + taken);
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + taken);
        hold.unlock();
        std::vector<StoreResult> results(group.size());
        StoreResult const result = write(group, results);
        hold.lock();
        Noted(result);
        // Done under the lock: a waiter cannot return, and end its entry's life, while the loop
        // still uses it.
        for (std::size_t i = 0; i < group.size(); ++i) {
            group[i]->result = results[i] ? result : results[i];
            group[i]->done = true;
        }
        m_leading = false;
        m_done.notify_all();
    }
}

void GroupCommit::Note(StoreResult const& result)
{
    qor::checked_lock const hold(m_lock);
    Noted(result);
}

void GroupCommit::Noted(StoreResult const& result)
{
    // Other kinds of failure leave the state alone; each further IoError moves the retry time on.
    if (!result && result.GetKind() == StoreResult::Kind::IoError) {
        if (m_lastWrite)
            OS_LOG(m_log, Os::Log::Critical,
                   "The store cannot write, commits are refused: " << result.GetText().toUtf8().constData());
        m_lastWrite = result;
        m_retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(RetryMs);
    } else if (result && !m_lastWrite) {
        OS_LOG(m_log, Os::Log::Information, "The store writes again");
        m_lastWrite = StoreResult::Ok();
    }
}

std::size_t GroupCommit::Count(std::span<std::size_t const> bytes)
{
    if (bytes.empty())
        return 0;
    // The first entry counts whatever its size, so a batch is never empty. Were SmallGroupBytes
    // 100, sizes 40, 60 and 50 would give a cap of 140 and a count of 2.
    std::size_t total = bytes.front();
    std::size_t const cap = total <= SmallGroupBytes ? total + SmallGroupBytes : GroupBytes;
    std::size_t count = 1;
    while (count < bytes.size() && total + bytes[count] <= cap)
        total += bytes[count++];
    return count;
}

bool GroupCommit::IsRefusing() const
{
    qor::checked_lock const hold(m_lock);
    return !m_lastWrite;
}

void GroupCommit::Reset()
{
    qor::checked_lock const hold(m_lock);
    m_lastWrite = StoreResult::Ok();
}

} // namespace Comm
