#pragma once

#include "lightinglayer/lumadex/network/lumadex_pipe.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/osclock.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/metric_fifo.h"
#include "system/qorlib/pool_allocator.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace Net {
class Stream;
}

namespace Lumadex {

// Tells of refused messages at most once a second: the Warning names the
// pipe's message type and how many it refused in all.
class QueueRefusals {
public:
    explicit QueueRefusals(unsigned short type) : m_type(type) {}

    void Count(Os::ClockMs now);
    std::uint64_t GetCount() const { return m_count; }

private:
    static constexpr Os::ClockMs WarningSpacing = 1000;

    unsigned short m_type;
    std::uint64_t m_count = 0;
    bool m_warned = false;
    Os::ClockMs m_lastWarning = 0;
};

// A pipe that loads each received message as a registered T and queues it,
// with its sender, for the pipe's owner, who drains the queue: take the
// lock, remove the front element, let go of the lock, and only then act on
// the message. A derived pipe may refuse or merge a message in Filter and
// hear of each queued one in OnNewQueElement, both under the lock.
//
// The queue holds at most MaxQueued messages, so that a flood cannot grow
// the memory without bound; a message beyond them is refused and counted.
// Messages are shared between the queue and the owner through a reference
// whose count lives in a pool block of its own: once the pools have grown,
// a receive allocates nothing.
template <class T>
class QueuePipe : public Pipe {
public:
    struct Element {
        std::shared_ptr<T> message;
        Gut::Guid sender;
        // The derived pipe's own summary of the message, given in Filter, so
        // that a later Filter's walk of the queue reads the slots alone; 0
        // for an element queued without one.
        std::uint64_t key = 0;
    };
    using Queue = qor::metric_fifo<Element>;

    static constexpr std::size_t MaxQueued = 4096;

    explicit QueuePipe(unsigned short type) : Pipe(type), m_refusals(type) {}
    // Drops the queued elements; a derived pipe unregisters before.
    ~QueuePipe() override = default;

    // One T from the stream, standing after the LAN header: false when the
    // stream holds none (an exception from the registry passes through, before
    // the lock is taken); otherwise true, whether it was queued or not.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

    // Under the lock, for the owner to count and remove elements.
    Queue& GetQueue() { return m_queue; }
    Os::CriticalSection& GetLock() { return m_lock; }
    // Messages refused for a full queue since the pipe was made.
    std::uint64_t GetRefusedCount() const
    {
        Os::Key hold(m_lock);
        return m_refusals.GetCount();
    }

protected:
    // Under the lock: false keeps the element out of the queue; it may give
    // the element its key.
    virtual bool Filter(Element&) { return true; }
    // Under the lock, after the element was appended.
    virtual void OnNewQueElement(Element const&) {}

private:
    // Destroys a loaded object through its registered type's destructor.
    struct RegistryDelete {
        xtti::type_reg const* stored;
        void operator()(T* object) const { xtti::destroy_object(object, get_type_code<T>(nullptr), *stored); }
    };

    Queue m_queue;
    Os::CriticalSection m_lock;
    QueueRefusals m_refusals;
};

template <class T>
bool QueuePipe<T>::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    Element element{nullptr, sender, 0};
    xtti::type_reg const* stored = nullptr;
    void* const object = xtti::load_object(stream, get_type_code<T>(nullptr), &stored);
    if (!object)
        return false;
    element.message = std::shared_ptr<T>(static_cast<T*>(object), RegistryDelete{stored}, qor::PoolAllocator<T>());
    Os::Key hold(m_lock);
    if (!Filter(element))
        return true;
    if (m_queue.size() >= MaxQueued) {
        m_refusals.Count(Os::MonotonicClock().Now());
        return true;
    }
    m_queue.push_back(std::move(element));
    OnNewQueElement(m_queue.back());
    return true;
}

} // namespace Lumadex
