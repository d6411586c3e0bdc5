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
#include "testsupport/lan/DriverProgram.h"
#include "testsupport/system/GuardedPrograms.h"
#include "testsupport/system/TestApplication.h"

#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    std::optional<testsupport::DriverOptions> const options = testsupport::StartDrivenProgram(argc, argv);
    if (!options)
        return 2;
    int const output = options->output;
    std::string const& root = options->root;
    std::string const& adapter = options->adapter;
    std::string const& netnum = options->netnum;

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
