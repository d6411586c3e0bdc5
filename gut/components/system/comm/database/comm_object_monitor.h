#pragma once

// Watchers of one array's changes, on the thread that applies them: the
// array's initialisation and change signals reach two slots.

#include "system/comm/database/comm_array.h"
#include "system/messaging/gut_signal.h"
#include "system/messaging/message_handler.h"
#include "system/os/oslog.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif

#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ObjectMonitorQt : public QObject {
    Q_OBJECT

public:
    // Hears the array's initialisations and changes, directly.
    explicit ObjectMonitorQt(Comm::Array& array);

public Q_SLOTS:
    virtual void rxInitializeSignal(Comm::ObjectMap const& objects) = 0;
    virtual void rxObjectChange(Comm::ObjectMap const& objects) = 0;
};

namespace Comm {

// "Comm.ObjectMonitor".
Os::Log::Context const& ObjectMonitorLogContext();

// Whether the message is one of PostedSignals'.
bool IsSignalMessage(Gut::Message const& message);

// The signals one handler has posted to itself through this process's local
// message loop and not yet taken. A pointer does not fit a message's 32-bit
// word, so each travels under a handle; what is still on its way when the
// handler goes is freed with it, since its message is then dropped unread.
class PostedSignals {
public:
    PostedSignals() = default;
    PostedSignals(PostedSignals const&) = delete;
    PostedSignals& operator=(PostedSignals const&) = delete;
    ~PostedSignals();

    // Posts the signal to the handler; deletes it when no message could be
    // posted.
    void Post(Gut::MessageHandler const& handler, Gut::Signal* signal);
    // The signal such a message carries, now the caller's; null when its
    // handle holds none of this handler's.
    Gut::Signal* Take(Gut::Message const& message);
    // Signals posted and not yet taken.
    std::size_t Count() const;

private:
    mutable qor::checked_mutex m_lock;
    std::vector<unsigned int> m_handles GUT_GUARDED_BY(m_lock);
};

// Follows the first object of an array that Match chooses, through its
// changes, and tells of each change (the object before and after) from the
// local message loop, as the array's txChangeAsTemplate: the owner hears of
// it on the thread that runs that loop, not on the one that applied it. A
// followed object that is removed is told of once more and then a new one
// is looked for.
template <class T>
class ObjectMonitor : public ObjectMonitorQt, public Gut::MessageHandler {
public:
    struct ChangeSignal : Gut::Signal {
        ChangeSignal(ConstObjectRef<T> b, ConstObjectRef<T> a) : before(std::move(b)), after(std::move(a)) {}
        ConstObjectRef<T> before;
        ConstObjectRef<T> after;
    };

    explicit ObjectMonitor(Array& array) : ObjectMonitorQt(array), m_array(array) {}
    // No change is told once the monitor goes.
    ~ObjectMonitor() override { QObject::disconnect(&m_array, nullptr, this, nullptr); }

    // Takes the array's cache as it is. A derived monitor calls it at the end
    // of its constructor: before, its Match is not there to answer.
    void Start()
    {
        ObjectMap cache;
        m_array.GetCache(cache);
        FindObject(cache);
    }

    // Both may be read from any thread while a change is found on another.
    ObjectId GetFollowedId() const
    {
        qor::checked_lock const hold(m_stateLock);
        return m_id;
    }
    // A reference of the caller's own, taken under the lock.
    ConstObjectRef<T> GetObject() const
    {
        qor::checked_lock const hold(m_stateLock);
        return m_current;
    }
    // Moves on with every change of the followed id or object, after it, so
    // that what a reader kept of the object with the stamp read before it is
    // current while the stamp stays: read without the lock. The array's own
    // stamp moves before the monitor hears of the change, too early for that.
    std::uint64_t GetStamp() const { return m_stamp.load(std::memory_order_acquire); }
    // Follows that id from the next change on; the invalid id searches again.
    void SetFollowedId(ObjectId id)
    {
        qor::checked_lock const hold(m_stateLock);
        m_id = id;
        m_stamp.store(NextChangeStamp(), std::memory_order_release);
    }

    virtual bool Match(ObjectRef<T> const&) const { return false; }

    void rxInitializeSignal(ObjectMap const& objects) override { FindObject(objects); }
    void rxObjectChange(ObjectMap const& objects) override { FindObject(objects); }

    // Match runs under the monitor's lock: it must not read the monitor.
    bool FindObject(ObjectMap const& objects)
    {
        Os::Log::Context const& context = ObjectMonitorLogContext();
        qor::checked_lock hold(m_stateLock);
        auto entry = objects.end();
        if (m_id == invalid_object_id) {
            for (auto it = objects.begin(); it != objects.end(); ++it) {
                if (Match(ConstObjectRef<T>(it->second))) {
                    entry = it;
                    break;
                }
            }
            if (entry == objects.end())
                return false;
            m_id = entry->first;
            OS_LOG(context, Os::Log::Debug,
                   "Monitor on " << m_array.GetName().c_str() << " found functional match on ID " << m_id);
        } else {
            entry = objects.find(m_id);
            if (entry == objects.end())
                return false;
            OS_LOG(context, Os::Log::Debug,
                   "Monitor on " << m_array.GetName().c_str() << " found ID match on ID " << m_id);
        }
        ConstObjectRef<T> after(entry->second);
        auto* signal = new ChangeSignal(m_current, after);
        m_current = after;
        if (!m_current)
            m_id = invalid_object_id;
        m_stamp.store(NextChangeStamp(), std::memory_order_release);
        hold.unlock();
        m_signals.Post(*this, signal);
        return true;
    }

    bool HandleMessage(Gut::Message const& message) override
    {
        if (!IsSignalMessage(message))
            return false;
        Gut::Signal* pSig = m_signals.Take(message);
        Trap(!pSig);
        OS_LOG(ObjectMonitorLogContext(), Os::Log::Debug,
               "Monitor on " << m_array.GetName().c_str() << " array emitting signal for object ID "
                             << GetFollowedId());
        m_array.txChangeAsTemplate(*pSig);
        delete pSig;
        return true;
    }

private:
    Array& m_array;
    // Guards the followed id and the current object.
    mutable qor::checked_mutex m_stateLock;
    ObjectId m_id GUT_GUARDED_BY(m_stateLock) = invalid_object_id;
    ConstObjectRef<T> m_current GUT_GUARDED_BY(m_stateLock);
    std::atomic<std::uint64_t> m_stamp{NextChangeStamp()};
    PostedSignals m_signals;
};

} // namespace Comm
