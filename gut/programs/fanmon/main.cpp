// fanmon: keeps the three fans of the rack unit at speeds chosen from the
// temperatures of the two processor cores, one pass every ten seconds.
//   fanmon [-t=<degrees>]    the threshold at which the fans start (55)
// SIGTERM or SIGINT leaves every fan at full speed and ends it. FANMON_ROOT
// names the root under which it finds its files ("/" when unset).

#include "programs/fanmon/FanControl.h"
#include "programs/fanmon/FanFiles.h"
#include "programs/fanmon/FanTable.h"
#include "programs/fanmon/SignalPause.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // First, so that a stop signal from now on waits for the pause to take it.
    SignalPause pause;
#ifdef FANMON_SCALED_PAUSE
    // The tests' build: passes and kicks at a fraction of their time.
    if (char const* const scale = std::getenv("FANMON_PAUSE_SCALE"))
        pause.SetScale(std::strtod(scale, nullptr));
#endif
    FanTable table;
    if (argc > 1)
        table.ApplyOption(argv[1], stderr);
    FanFiles const files = FanFiles::Locate(FanFiles::RootFromEnvironment());
    FanControl control(table, files, pause, stdout, stderr);
    control.EnableManual();
    do
        control.Pass();
    while (pause.Hold(FanControl::PassInterval));
    return control.FullSpeed() ? EXIT_SUCCESS : EXIT_FAILURE;
}
