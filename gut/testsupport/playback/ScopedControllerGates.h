#pragma once

// Header-only: include from tests that link libplayback.

#include "playback/playback/pb_ccontroller.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"

namespace testsupport {

// The controller gates connected under a shared-memory prefix of the scope's
// own, and disconnected before the prefix's names go. The process keeps the
// gates' segment object from its first use on, named under the prefix of
// that moment (an earlier test's, or none: the machine's own), even by a call
// refused because nothing was connected: it is dropped before connecting.
class ScopedControllerGates {
public:
    ScopedControllerGates()
    {
        CController::Disconnect();
        CController::Initialise();
    }
    ~ScopedControllerGates() { CController::Disconnect(); }
    ScopedControllerGates(ScopedControllerGates const&) = delete;
    ScopedControllerGates& operator=(ScopedControllerGates const&) = delete;

private:
    ScopedSharedMemoryPrefix const m_prefix;
};

} // namespace testsupport
