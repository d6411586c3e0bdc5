#pragma once

#include <chrono>

// The one wait of the daemon, between passes and between the steps of a
// kick: it is also where the daemon learns that it must stop.
class Pause {
public:
    virtual ~Pause() = default;

    // Waits for the time; false, at once, when the daemon is to stop.
    virtual bool Hold(std::chrono::milliseconds time) = 0;
    // Whether it is to stop: every Hold from then on returns false at once.
    virtual bool Stopping() const = 0;
};
