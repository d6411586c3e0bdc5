#include "system/os/osclock.h"

#include <dlfcn.h>

namespace Os {

constinit std::atomic<ClockReader> clock_reader{&clock_gettime};

namespace {

// The vDSO is mapped into every process by the kernel and never unmapped, so
// its reader stays valid after the handle is closed.
bool FindKernelClockReader()
{
    void* const vdso = dlopen("linux-vdso.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!vdso)
        return false;
    void* const reader = dlsym(vdso, "__vdso_clock_gettime");
    dlclose(vdso);
    if (!reader)
        return false;
    clock_reader.store(reinterpret_cast<ClockReader>(reader), std::memory_order_relaxed);
    return true;
}

[[maybe_unused]] bool const kernel_clock_reader = FindKernelClockReader();

} // namespace

} // namespace Os
