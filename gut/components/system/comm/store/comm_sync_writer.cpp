/*
 * Objects come in through Add, wait in a bounded queue and are written one at a time by Run on the
 * writer's own thread; Finish drains the queue and answers whether every write succeeded. One lock
 * guards the queue and both flags, and one condition variable serves both directions: work or the
 * end for the writer, room for the receiver. Without a thread, Add writes in the caller and keeps
 * the same result flag.
 */
#include "system/comm/store/comm_sync_writer.h"

#include "system/os/oserror.h"
#include "system/os/osthread.h"

#include <utility>

namespace Comm {

SyncWriter::SyncWriter(Write write, Os::Log::Context const& log) : m_write(std::move(write)), m_log(log)
{
    try {
        m_thread = std::make_unique<Os::Thread>(&SyncWriter::Main, this, "CommSyncWriter");
    } catch (Os::os_exception const&) {
        OS_LOG(m_log, Os::Log::Warning, "No thread for the writes of a copy; they are made as they come");
    }
}

SyncWriter::~SyncWriter()
{
    Finish();
}

void SyncWriter::Add(ObjectId id, ObjectRef<Object> object)
{
    if (!m_thread) {
        bool const stored = Store(id, object);
        qor::checked_lock const hold(m_lock);
        m_whole = stored && m_whole;
        return;
    }
    qor::checked_lock hold(m_lock);
    // The object being written has already left the queue, so up to 1024 wait here besides that
    // one.
    while (m_queue.size() >= QueueLimit)
        m_changed.wait(hold.native());
    m_queue.emplace_back(id, std::move(object));
    hold.unlock();
    m_changed.notify_all();
}

bool SyncWriter::Finish()
{
    {
        qor::checked_lock const hold(m_lock);
        m_finishing = true;
    }
    m_changed.notify_all();
    // Joins the thread, which ends once the queue is empty.
    m_thread.reset();
    qor::checked_lock const hold(m_lock);
    return m_whole;
}

unsigned int SyncWriter::Main(void* writer)
{
    static_cast<SyncWriter*>(writer)->Run();
    return 0;
}

void SyncWriter::Run()
{
    for (;;) {
        std::pair<ObjectId, ObjectRef<Object>> next;
        {
            qor::checked_lock hold(m_lock);
            while (!m_finishing && m_queue.empty())
                m_changed.wait(hold.native());
            // Finishing alone does not end the loop: what is still queued is written first.
            if (m_queue.empty())
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_changed.notify_all();
        // Written without the lock, so that Add can queue more meanwhile.
        bool const stored = Store(next.first, next.second);
        qor::checked_lock const hold(m_lock);
        // One failure sticks; no later success sets the flag back.
        m_whole = stored && m_whole;
    }
}

bool SyncWriter::Store(ObjectId id, ObjectRef<Object> const& object) const
{
    // A write that throws stored nothing; the copy is then not whole.
    try {
        return m_write(id, object);
    } catch (...) {
        OS_LOG(m_log, Os::Log::Error, "Object " << id << " of a copy not written");
        return false;
    }
}

} // namespace Comm
