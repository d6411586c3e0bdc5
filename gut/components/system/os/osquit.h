#pragma once

namespace Os {

// Whether the program is quitting, as the application object answers it.
// The application sits above this layer and points the hook at its answer
// when the library loads; while it is null nothing quits.
extern bool (*QuitRequested)();

bool IsQuitting();
// Returns while the program is not quitting; throws qor::quit_now once it
// is. Long operations call it between their steps.
void CheckQuit();

} // namespace Os
