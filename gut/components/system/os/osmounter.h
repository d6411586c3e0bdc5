#pragma once

namespace Os {

// The one way the layer mounts and unmounts with the kernel (mount(2),
// umount2(2)). Tests put a fake in its place, so that nothing is ever
// mounted for real while the code around the calls runs whole.
class Mounter {
public:
    virtual ~Mounter() = default;
    // 0, or the system's error number.
    virtual int Mount(char const* source, char const* target, char const* type, unsigned long flags,
                      void const* data) = 0;
    virtual int Unmount(char const* target, int flags) = 0;

    // The mounter in use: the system's unless a test set another.
    static Mounter& Get();
    // Null puts the system's back. The caller keeps ownership.
    static void Set(Mounter* mounter);
};

} // namespace Os
