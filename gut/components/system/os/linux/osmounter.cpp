#include "system/os/osmounter.h"

#include <sys/mount.h>

#include <atomic>
#include <cerrno>

namespace Os {

namespace {

class SystemMounter : public Mounter {
public:
    int Mount(char const* source, char const* target, char const* type, unsigned long flags, void const* data) override
    {
        return ::mount(source, target, type, flags, data) == 0 ? 0 : errno;
    }
    int Unmount(char const* target, int flags) override { return ::umount2(target, flags) == 0 ? 0 : errno; }
};

SystemMounter systemMounter;
std::atomic<Mounter*> current{nullptr};

} // namespace

Mounter& Mounter::Get()
{
    Mounter* mounter = current.load(std::memory_order_acquire);
    return mounter ? *mounter : systemMounter;
}

void Mounter::Set(Mounter* mounter)
{
    current.store(mounter, std::memory_order_release);
}

} // namespace Os
