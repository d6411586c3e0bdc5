#pragma once

namespace pb {

// What the thread that runs the engine's frames asks of the scheduler, from
// that thread: the round-robin real-time policy at its lowest priority.
// Above every ordinary thread, so that a loaded machine does not start a
// frame late, and below every real-time thread of the system; a frame sleeps
// to its deadline, so the thread takes the processor only for its work, and
// the kernel's real-time throttling bounds a thread whose frames overrun.
// Where the system does not permit it the thread stays as it was, quietly:
// false then.
bool RequestFrameScheduling();

// Whether the calling thread runs under that policy.
bool HasFrameScheduling();

} // namespace pb
