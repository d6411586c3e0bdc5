#pragma once

#include "system/os/oslock.h"
#include "system/os/osthread.h"

#include <cstdint>
#include <memory>

namespace Os {

// A reader/writer lock for the threads of one process: up to N readers at
// once, or one writer. A waiting writer goes before readers that arrive after
// it, so a stream of readers cannot starve it; a thread that holds a read
// lock may take it again without waiting. A writer must not ask again for the
// lock it holds, and a reader cannot upgrade: both are programming errors
// that end the process instead of hanging it. The LockBase operations lock
// for writing.
class GUT_CAPABILITY("reader/writer lock") RwLock : public LockBase {
public:
    explicit RwLock(unsigned int readers = 10);
    virtual ~RwLock();
    RwLock(RwLock const&) = delete;
    RwLock& operator=(RwLock const&) = delete;

    // Always true: a reader waits as long as it takes.
    bool ReadLock() const GUT_ACQUIRE_SHARED();
    bool TryReadLock() const GUT_TRY_ACQUIRE_SHARED(true);
    void ReadUnlock() const GUT_RELEASE_SHARED();
    void WriteLock() const GUT_ACQUIRE();
    bool TryWriteLock() const GUT_TRY_ACQUIRE(true);
    void WriteUnlock() const GUT_RELEASE();

    void Lock() const override GUT_ACQUIRE() { WriteLock(); }
    void Unlock() const override GUT_RELEASE() { WriteUnlock(); }
    bool TryLock() const override GUT_TRY_ACQUIRE(true) { return TryWriteLock(); }

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

// Holds an RwLock for reading for a scope.
class GUT_SCOPED_CAPABILITY ReadKey {
public:
    explicit ReadKey(RwLock const& lock) GUT_ACQUIRE_SHARED(lock) : m_lock(&lock) { m_lock->ReadLock(); }
    virtual ~ReadKey() GUT_RELEASE() { m_lock->ReadUnlock(); }
    ReadKey(ReadKey const&) = delete;
    ReadKey& operator=(ReadKey const&) = delete;

private:
    RwLock const* m_lock;
};

// Holds an RwLock for writing for a scope.
class GUT_SCOPED_CAPABILITY WriteKey {
public:
    explicit WriteKey(RwLock const& lock) GUT_ACQUIRE(lock) : m_lock(&lock) { m_lock->WriteLock(); }
    virtual ~WriteKey() GUT_RELEASE() { m_lock->WriteUnlock(); }
    WriteKey(WriteKey const&) = delete;
    WriteKey& operator=(WriteKey const&) = delete;

private:
    RwLock const* m_lock;
};

} // namespace Os
