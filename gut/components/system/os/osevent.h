#pragma once

#include "system/os/osdeadline.h"

#include <memory>

namespace Os {

// A manual- or automatic-reset event for the threads of one process.
// Timed waits run on the monotonic clock.
class Event {
public:
    Event();
    ~Event();
    Event(Event const&) = delete;
    Event& operator=(Event const&) = delete;

    // Sets the initial state and the reset kind: with automatic reset a woken
    // waiter clears the state and Set wakes one waiter instead of all. The
    // name is not used: events are private to the process.
    void Create(bool set, char const* name, bool autoReset);

    void Set();
    void Reset();
    // True once the event is set, false when `ms` milliseconds passed first
    // (Infinite: no limit, 0: only looks).
    bool Wait(unsigned int ms);

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace Os
