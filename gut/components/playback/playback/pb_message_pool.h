#pragma once

#include "system/qorlib/globals.h"
#include "system/qorlib/memory_block.h"

#include <cstddef>

namespace pb {

// One pool per message class, 8 messages a block, made on first use and kept
// for the process: messages go back on the delivery thread after the
// process's statics may have gone.
template <class T>
qor::ProtectedMemoryBlock& MessageClassPool()
{
    static qor::ProtectedMemoryBlock& pool = *new qor::ProtectedMemoryBlock(sizeof(T), 8, false);
    return pool;
}

} // namespace pb

// The class-specific new and delete of a pooled message class.
#define PB_POOLED_MESSAGE(T)                                                                                           \
    void* T::operator new(std::size_t size)                                                                            \
    {                                                                                                                  \
        Trap(size != sizeof(T));                                                                                       \
        return ::pb::MessageClassPool<T>().New();                                                                      \
    }                                                                                                                  \
    void T::operator delete(void* p)                                                                                   \
    {                                                                                                                  \
        ::pb::MessageClassPool<T>().Delete(p);                                                                         \
    }
