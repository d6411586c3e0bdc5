#pragma once

#include "system/os/ossharedmemory.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <string>

namespace testsupport {

// The tag in a connected segment's header. Another name's live segment may
// hold any of a name's probe keys, the first one too: a program that attaches
// by the key file takes, of the segments at those keys, the one with this tag.
inline std::uint32_t SharedMemoryTag(Os::SharedMemory const& memory)
{
    auto const* const area = static_cast<Os::SharedMemoryStatus const*>(memory.GetUserArea());
    return area ? area[-1].keyFile : 0;
}

// The segment of the key file's name: the one at its probe keys whose header
// holds the tag, or -1.
inline int SharedMemorySegmentId(std::string const& keyFile, std::uint32_t tag)
{
    key_t const first = tag == 0 ? -1 : ftok(keyFile.c_str(), 'a');
    for (unsigned int probe = 0; first != -1 && probe < Os::SharedMemory::KeyProbes; ++probe) {
        int const id = shmget(Os::SharedMemory::ProbeKey(first, probe), 0, 0);
        struct shmid_ds state {};
        if (id < 0 || shmctl(id, IPC_STAT, &state) != 0 || state.shm_segsz < sizeof(Os::SharedMemoryStatus))
            continue;
        void const* const view = shmat(id, nullptr, SHM_RDONLY);
        if (view == reinterpret_cast<void*>(-1))
            continue;
        bool const ours = static_cast<Os::SharedMemoryStatus const*>(view)->keyFile == tag;
        shmdt(view);
        if (ours)
            return id;
    }
    return -1;
}

// Removes what is left of the name's segment; another name's stays, held or
// not. A segment outlives its last user's disconnect while any process holds
// it, also one that connects a name whose probe keys meet these and looks at
// its header for a moment: the name's next connect would take it up again.
inline void RemoveSharedMemorySegment(std::string const& keyFile, std::uint32_t tag)
{
    if (int const id = SharedMemorySegmentId(keyFile, tag); id >= 0)
        shmctl(id, IPC_RMID, nullptr);
}

} // namespace testsupport
