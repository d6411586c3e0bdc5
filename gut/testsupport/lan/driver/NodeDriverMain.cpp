// The node driver: one LAN node of a multi-node test, run by the test on
// line commands (NodeCommands.h) from its standard input, one answer line
// each on its standard output. It ends on "quit" or when its input ends.
//
//   gut_node_driver --root <dir> --adapter <interface> [--netnum <index>]
//
// The fixed system paths lie under <dir>; the node works on <interface>, and
// its guid is that of an application object (node type Self) with the node
// index given, 1 unless told.

#include "testsupport/lan/driver/NodeCommands.h"

#include "system/os/osrootprefix.h"
#include "system/qorlib/random.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/GuardedPrograms.h"
#include "testsupport/system/TestApplication.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    // Killed when the thread that started it ends, as the thread of a test
    // LAN's node namespace does with its topology. A parent that died before
    // this closed the commands' socket, which ends the driver too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string root;
    std::string adapter;
    std::string netnum = "1";
    bool known = argc % 2 == 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const option = argv[i];
        if (option == "--root")
            root = argv[i + 1];
        else if (option == "--adapter")
            adapter = argv[i + 1];
        else if (option == "--netnum")
            netnum = argv[i + 1];
        else
            known = false;
    }
    if (!known || root.empty() || adapter.empty() || std::strtoul(netnum.c_str(), nullptr, 10) == 0) {
        std::fprintf(stderr, "usage: %s --root <dir> --adapter <interface> [--netnum <index>]\n", argv[0]);
        return 2;
    }
    // Answers keep the standard output to themselves: whatever else the
    // libraries print goes to the standard error.
    int const output = ::dup(1);
    if (output < 0 || ::dup2(2, 1) < 0) {
        std::perror("node driver: standard output");
        return 1;
    }

    // The process's random sequence seeds from the millisecond clock at its
    // first draw, and nodes on one host share that clock: receivers that all
    // drew first for the same packet would wait the same random delays, as
    // machines of their own would not. Each node starts at its own place.
    for (unsigned int i = static_cast<unsigned int>(::getpid()) % 97u + 1u; i > 0; --i)
        qor::random();

    Os::SetRootPrefix(root.c_str());
    testsupport::GuardedProgramsEnvironment().SetUp();
    xtti::initialise();

    // The node's identity is the application's, as in the system's programs:
    // the node index from its argument, the device id from the adapter.
    std::string const index = "-netnum=" + netnum;
    char const* const arguments[] = {argv[0], index.c_str(), nullptr};
    testsupport::TestApplication application(L"gut_node_driver", 2, arguments, Self);
    // The application's sandbox holds its directories; the adapters' settings stay under the root.
    Os::SetRootPrefix(root.c_str());

    NodeDriver::Node node(adapter, output);
    std::string line;
    while (!node.Quitting() && std::getline(std::cin, line))
        node.Say(NodeDriver::Dispatch(node, line));
    if (!node.Quitting())
        node.Shutdown();
    return 0;
}
