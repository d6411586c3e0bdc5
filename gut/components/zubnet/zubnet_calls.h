#pragma once

#include <atomic>

namespace ZubNet {

// The calls in progress of one registered callback, so that taking it out
// can wait for them: a callback never runs after its removal returned, and
// stays alive while a call that began before is under way. A removal from
// inside the callback on its own thread does not wait for itself.
class CallCount {
public:
    // One call, counted in by Enter under the registry's lock, so that a
    // removal taking that lock afterwards sees it.
    class Call {
    public:
        explicit Call(CallCount& count);
        ~Call();
        Call(Call const&) = delete;
        Call& operator=(Call const&) = delete;

    private:
        CallCount& m_count;
        CallCount const* m_outer;
    };

    void Enter() { m_calls.fetch_add(1, std::memory_order_relaxed); }
    // No call under way; once the callback can no longer be looked up, none
    // begins again.
    bool IsIdle() const { return m_calls.load(std::memory_order_acquire) == 0; }
    // Waits for the calls on other threads; call it once the callback can
    // no longer be looked up.
    void AwaitOthers() const;

private:
    std::atomic<int> m_calls{0};
};

} // namespace ZubNet
