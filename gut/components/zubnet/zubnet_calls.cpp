/*
 * Marks which callback a thread is inside and lets a removal sleep until the other calls end.
 */
#include "zubnet/zubnet_calls.h"

namespace ZubNet {

namespace {
// The count whose callback the calling thread is inside.
thread_local CallCount const* t_calling = nullptr;
} // namespace

CallCount::Call::Call(CallCount& count) : m_count(count), m_outer(t_calling)
{
    t_calling = &count;
}

CallCount::Call::~Call()
{
    // Restored for nested callbacks: when an inner one ends, the outer still recognises its own
    // call.
    t_calling = m_outer;
    m_count.m_calls.fetch_sub(1, std::memory_order_release);
    m_count.m_calls.notify_all();
}

void CallCount::AwaitOthers() const
{
    int const mine = t_calling == this ? 1 : 0;
    for (int calls = m_calls.load(std::memory_order_acquire); calls > mine;
         calls = m_calls.load(std::memory_order_acquire))
        m_calls.wait(calls);
}

} // namespace ZubNet
