#pragma once

#include <thread>

namespace testsupport {

// Whether a thread that holds nothing gets the lock with TryLock; it lets go
// of it again at once.
template <class Lock>
bool TryFromAnotherThread(Lock const& lock)
{
    bool taken = false;
    std::thread([&] {
        if (lock.TryLock()) {
            taken = true;
            lock.Unlock();
        }
    }).join();
    return taken;
}

} // namespace testsupport
