// The node driver: one LAN node of a multi-node test, run by the test on
// line commands (NodeCommands.h) from its standard input, one answer line
// each on its standard output. It ends on "quit" or when its input ends.
//
//   gut_node_driver --root <dir> --adapter <interface>
//
// The fixed system paths lie under <dir>; the node works on <interface>.

#include "NodeCommands.h"

#include "os/osrootprefix.h"
#include "testsupport/GuardedPrograms.h"
#include "xtti/xtti.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string root;
    std::string adapter;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const option = argv[i];
        if (option == "--root")
            root = argv[i + 1];
        else if (option == "--adapter")
            adapter = argv[i + 1];
    }
    if (root.empty() || adapter.empty() || argc != 5) {
        std::fprintf(stderr, "usage: %s --root <dir> --adapter <interface>\n", argv[0]);
        return 2;
    }
    // Answers keep the standard output to themselves: whatever else the
    // libraries print goes to the standard error.
    int const output = ::dup(1);
    if (output < 0 || ::dup2(2, 1) < 0) {
        std::perror("node driver: standard output");
        return 1;
    }

    Os::SetRootPrefix(root.c_str());
    testsupport::GuardedProgramsEnvironment().SetUp();
    xtti::initialise();

    NodeDriver::Node node(adapter, output);
    std::string line;
    while (!node.Quitting() && std::getline(std::cin, line))
        node.Say(NodeDriver::Dispatch(node, line));
    if (!node.Quitting())
        node.Framework().Shutdown();
    return 0;
}
