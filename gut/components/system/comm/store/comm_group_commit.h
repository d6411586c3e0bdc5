#pragma once

#include "system/comm/database/comm_store_result.h"
#include "system/os/oslog.h"
#include "system/qorlib/thread_safety.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace Comm {

// The saves that wait for a record of the pass journal: the first that
// finds no other writing leads, and writes one record for the saves that
// wait, oldest first, up to the group's cap, with one sync for all of them;
// the others wait for the record that takes them. A write that failed
// refuses every save, without touching the disk, until RetryMs has passed:
// the next save then tries again.
class GroupCommit {
public:
    static constexpr unsigned int RetryMs = 1000;
    // A group's record holds at most this many bytes of objects, as LevelDB
    // caps its write groups; a group that a small save leads grows by
    // SmallGroupBytes at most, so that it is not held up by large ones.
    static constexpr std::size_t GroupBytes = std::size_t(1) << 20;
    static constexpr std::size_t SmallGroupBytes = std::size_t(128) << 10;

    // One save's place in the queue.
    struct Entry {
        // The size of its objects in the record, counted up to just past
        // the group's cap.
        std::size_t bytes = 0;
        StoreResult result;
        bool done = false;
    };
    // Writes one record for the group and answers what it came to; a save
    // that fails alone gets its own result.
    using Writer = std::function<StoreResult(std::vector<Entry*> const& group, std::vector<StoreResult>& results)>;

    explicit GroupCommit(Os::Log::Context const& log) : m_log(log) {}
    GroupCommit(GroupCommit const&) = delete;
    GroupCommit& operator=(GroupCommit const&) = delete;

    // The refusal while the last write failed and the next try is not due
    // (after its Critical line); Ok otherwise, and that try is the caller's.
    StoreResult Refusal() const;
    // Returns once a record holds the save, or failed to: its result in
    // `own.result`.
    void Enter(Entry& own, Writer const& write);
    // A write of a save's record outside a group came to `result`.
    void Note(StoreResult const& result);
    // How many of the saves that wait, oldest first, of the objects' sizes
    // given, one group takes: the first always, then each next one while
    // the group stays within its cap.
    static std::size_t Count(std::span<std::size_t const> bytes);
    bool IsRefusing() const;
    // Forgets a failed write, as a new open starts.
    void Reset();

private:
    // Only a write that failed refuses the saves that follow.
    void Noted(StoreResult const& result) GUT_REQUIRES(m_lock);

    Os::Log::Context const& m_log;
    mutable qor::checked_mutex m_lock;
    std::condition_variable m_done;
    std::vector<Entry*> m_waiting GUT_GUARDED_BY(m_lock);
    bool m_leading GUT_GUARDED_BY(m_lock) = false;
    // What the last write came to: Ok while the store writes.
    StoreResult m_lastWrite GUT_GUARDED_BY(m_lock);
    std::chrono::steady_clock::time_point m_retryAt GUT_GUARDED_BY(m_lock);
};

} // namespace Comm
