#pragma once

#include "system/os/oslock.h"

#include <memory>

namespace Os {

struct _CriticalSectionImpl;

// The system's recursive mutual-exclusion lock, private to the process. The
// owner may take it again and must release it as often. A failing system
// call is a programming error and ends the process.
class GUT_CAPABILITY("critical section") CriticalSection : public LockBase {
public:
    CriticalSection();
    // A copy gets a new, unlocked lock of its own: objects holding one can be
    // copied while locked.
    CriticalSection(CriticalSection const&);
    // Leaves each object's lock as it is.
    CriticalSection& operator=(CriticalSection const&) { return *this; }
    virtual ~CriticalSection();

    void Lock() const override GUT_ACQUIRE();
    void Unlock() const override GUT_RELEASE();
    // Takes the lock when free or already held by the caller.
    bool TryLock() const override GUT_TRY_ACQUIRE(true);

private:
    std::unique_ptr<_CriticalSectionImpl> m_pImpl;
};

} // namespace Os
