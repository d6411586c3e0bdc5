#pragma once

#include <functional>

namespace Os {

// The ends of the process-wide components that own threads, run before the
// exit. The exit destroys statics newest first, and Qt makes some of its own
// on a component's threads after the component was made: a component that
// its static destructor ends meets them destroyed while its threads still
// run. And once the process's Qt core has gone, no Qt thread takes the call
// that would stop it. The ends run newest first, once each, when the Qt core
// ends, when a program that keeps its core to the exit calls
// EndProcessComponents before it returns, or else as the main thread exits,
// before any static is destroyed.
void AtProcessEnd(std::function<void()> end);
// Runs the ends registered so far; from any thread but the components' own.
void EndProcessComponents();

} // namespace Os
