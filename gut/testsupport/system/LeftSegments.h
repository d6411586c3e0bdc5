#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// Removes the System V segments that nobody holds and that a process of the
// test, reaped now, made or detached last. A process killed, or one that
// ended without disconnecting, detaches without removing: the segment of a
// name under a test's prefix would stay on the machine, since no later
// process asks for that name. Segments of other processes are left alone.
inline void RemoveSegmentsLeftBy(pid_t gone)
{
    if (gone <= 0)
        return;
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long long key = 0, size = 0;
        int id = -1, perms = 0;
        pid_t maker = 0, last = 0;
        if (!(fields >> key >> id >> perms >> size >> maker >> last) || (maker != gone && last != gone))
            continue;
        // Asked again by its id: the table is a moment's picture.
        struct shmid_ds state {};
        if (shmctl(id, IPC_STAT, &state) != 0 || state.shm_nattch != 0 || state.shm_perm.uid != geteuid() ||
            (state.shm_cpid != gone && state.shm_lpid != gone))
            continue;
        shmctl(id, IPC_RMID, nullptr);
    }
}

} // namespace testsupport
