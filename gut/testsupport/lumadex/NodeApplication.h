#pragma once

// Header-only: include from tests that link liblumadex.

#include "testsupport/system/TestApplication.h"

namespace testsupport {

// A test application that hands each targeted message to the handler it
// names, as the programs of the suite do: the show model's monitors and
// transponders reach the main loop that way.
class NodeApplication : public TestApplication {
public:
    using TestApplication::TestApplication;

protected:
    bool DoRouteMessage(Gut::Message const& message) override { return DespatchTargetted(message); }
};

} // namespace testsupport
