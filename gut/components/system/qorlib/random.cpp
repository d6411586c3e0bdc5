#include "system/qorlib/random.h"

#include "system/qorlib/hooks.h"

#include <atomic>
#include <cstdint>

namespace qor {

namespace {

std::atomic<uint32_t> state{1};

} // namespace

unsigned int random()
{
    // Lock-free: concurrent callers each get a step of the sequence.
    uint32_t current = state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        uint32_t const seed = current == 1 ? hooks::millisecond_clock() : current;
        next = seed * 69069u + 1u;
    } while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

} // namespace qor
