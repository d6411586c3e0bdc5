/*
 * Moves the calling thread to round-robin scheduling and reads its policy back.
 */
#include "playback/merrow/frame_scheduling.h"

#include <pthread.h>
#include <sched.h>

namespace pb {

bool RequestFrameScheduling()
{
    sched_param parameter{};
    parameter.sched_priority = sched_get_priority_min(SCHED_RR);
    // sched_get_priority_min reports failure as -1, which must not go on as a priority.
    if (parameter.sched_priority < 0)
        return false;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &parameter) == 0;
}

bool HasFrameScheduling()
{
    int policy = 0;
    sched_param parameter{};
    return pthread_getschedparam(pthread_self(), &policy, &parameter) == 0 && policy == SCHED_RR;
}

} // namespace pb
