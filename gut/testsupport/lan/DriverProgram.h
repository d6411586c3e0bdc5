#pragma once

// Header-only: the program side of NodeDrivers, for the mains of the
// programs it runs.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

// What NodeDrivers starts a program with:
//   --root <dir> --adapter <interface> [--netnum <index>]
struct DriverOptions {
    // The fixed system paths lie under it.
    std::string root;
    // The interface the node works on.
    std::string adapter;
    // The node index of the node's guid, 1 unless told.
    std::string netnum = "1";
    // Where the answers and journal lines go: the standard output of the
    // start, which from then on is the standard error's, so that whatever
    // else the libraries print stays out of the answers.
    int output = -1;
};

// The options, or nothing after a line on the standard error.
inline std::optional<DriverOptions> StartDrivenProgram(int argc, char** argv)
{
    // Killed when the thread that started it ends, as the thread of a test
    // LAN's node namespace does with its topology. A parent that died before
    // this closed the commands' socket, which ends the program too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    DriverOptions options;
    bool known = argc % 2 == 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const option = argv[i];
        if (option == "--root")
            options.root = argv[i + 1];
        else if (option == "--adapter")
            options.adapter = argv[i + 1];
        else if (option == "--netnum")
            options.netnum = argv[i + 1];
        else
            known = false;
    }
    unsigned long const index = std::strtoul(options.netnum.c_str(), nullptr, 10);
    if (!known || options.root.empty() || options.adapter.empty() || index == 0 ||
        std::to_string(index) != options.netnum) {
        std::fprintf(stderr, "usage: %s --root <dir> --adapter <interface> [--netnum <index>]\n", argv[0]);
        return std::nullopt;
    }
    options.output = ::dup(1);
    if (options.output < 0 || ::dup2(2, 1) < 0) {
        std::perror("standard output");
        return std::nullopt;
    }
    return options;
}

} // namespace testsupport
