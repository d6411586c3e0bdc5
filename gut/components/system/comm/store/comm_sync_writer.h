#pragma once

#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"
#include "system/os/oslog.h"
#include "system/qorlib/thread_safety.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace Os {
class Thread;
}

namespace Comm {

// Writes the objects of a backup's copy on a thread of its own, in the
// order they came, while the receiving thread reads the next replies and
// keeps its pauses: the disk's work overlaps the network's instead of
// adding to it. Without a thread the objects are written as they come.
class SyncWriter {
public:
    // Answers whether the object is stored.
    using Write = std::function<bool(ObjectId, ObjectRef<Object> const&)>;
    // Enough to ride out the receiver's pauses; a writer that falls this
    // far behind holds the receiver back.
    static constexpr std::size_t QueueLimit = 1024;

    // Its failures go to `log`.
    SyncWriter(Write write, Os::Log::Context const& log);
    // Writes what is still queued first.
    ~SyncWriter();
    SyncWriter(SyncWriter const&) = delete;
    SyncWriter& operator=(SyncWriter const&) = delete;

    void Add(ObjectId id, ObjectRef<Object> object);
    // Returns once every object added is written and the thread has ended:
    // true when all of them were stored.
    bool Finish();

private:
    static unsigned int Main(void* writer);
    void Run();
    bool Store(ObjectId id, ObjectRef<Object> const& object) const;

    Write const m_write;
    Os::Log::Context const& m_log;
    qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<ObjectId, ObjectRef<Object>>> m_queue GUT_GUARDED_BY(m_lock);
    bool m_finishing GUT_GUARDED_BY(m_lock) = false;
    bool m_whole GUT_GUARDED_BY(m_lock) = true;
    // Last: the thread starts once the rest is made.
    std::unique_ptr<Os::Thread> m_thread;
};

} // namespace Comm
