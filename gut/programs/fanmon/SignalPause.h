#pragma once

#include "programs/fanmon/Pause.h"

#include <signal.h>

// Waits for the stop signals, which the process keeps blocked, so that a
// signal that comes between two waits is taken by the next one instead of
// being lost. The scale shortens every wait alike; only the tests' build of
// the daemon sets one.
class SignalPause : public Pause {
public:
    // Blocks SIGTERM and SIGINT in the calling thread, before any other
    // thread could be started.
    SignalPause();
    void SetScale(double scale) { m_scale = scale; }

    bool Hold(std::chrono::milliseconds time) override;
    bool Stopping() const override { return m_stopping; }

private:
    sigset_t m_stops;
    double m_scale = 1.0;
    bool m_stopping = false;
};
