#pragma once

// Header-only: include from tests that link liblumadex.

#include "testsupport/system/TestApplication.h"

#include <functional>

namespace testsupport {

// A test application that hands each targeted message to the handler it
// names, as the programs of the suite do: the show model's monitors and
// transponders reach the main loop that way.
class NodeApplication : public TestApplication {
public:
    using TestApplication::TestApplication;

    // Runs the step as the loop's one stage, then lets the loop take what the
    // step posted (one retry behind it) and quits; the exit code.
    int RunStep(std::function<void()> step)
    {
        Step() = std::move(step);
        static AppInitStage const table[] = {{10, &StepStage}, {NoStage, nullptr}};
        Initialise(table);
        int const code = Run();
        Step() = nullptr;
        return code;
    }

protected:
    bool DoRouteMessage(Gut::Message const& message) override { return DespatchTargetted(message); }

private:
    static std::function<void()>& Step()
    {
        static std::function<void()> step;
        return step;
    }
    static void StepStage(bool up, init_stage_code, ord attempt)
    {
        if (!up)
            return;
        if (attempt == 1) {
            Step()();
            Os::RetryState();
        } else {
            Get()->Quit(0);
        }
    }
};

} // namespace testsupport
