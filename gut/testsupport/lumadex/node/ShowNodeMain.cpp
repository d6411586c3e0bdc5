// The show node (ShowNode.h): one program of a show on the test LAN, run by
// the test on line commands from its standard input.
//
//   gut_show_node --root <dir> --adapter <interface> [--netnum <index>]
//
// The fixed system paths lie under <dir>, and so do the node's settings and
// show, in "show-node-<index>"; the node's guid is that of its application,
// with the node index given, 1 unless told. The LAN stages choose the
// adapter themselves; the argument is taken for the node drivers' sake.

#include "testsupport/lumadex/node/ShowNode.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/console/gutconsoleapplication.h"
#include "system/os/osrootprefix.h"
#include "system/xtti/xtti.h"
#include "testsupport/lan/DriverProgram.h"
#include "testsupport/system/GuardedPrograms.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    std::optional<testsupport::DriverOptions> const options = testsupport::StartDrivenProgram(argc, argv);
    if (!options)
        return 2;
    std::string const directory = options->root + "/show-node-" + options->netnum;
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        std::perror("show node: its directory");
        return 1;
    }

    testsupport::KeepTheMachineUp();
    // The program table and the other shared segments are this node's own,
    // as on a machine of its own.
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::GuardedProgramsEnvironment().SetUp();
    xtti::initialise();
    Lumadex::LinkControl();

    // The application's directories lie in a sandbox of its own; the
    // adapters' settings stay under the root.
    testsupport::ApplicationSandbox const sandbox;
    std::string const indexArgument = "-netnum=" + options->netnum;
    char const* const arguments[] = {argv[0], indexArgument.c_str(), nullptr};
    GutConsoleApplication application(L"gut_show_node", 2, arguments, Desktop, 0, true);
    Os::SetRootPrefix(options->root.c_str());

    ShowNode::Node node(options->output, directory);
    node.StartReader();
    int const code = application.Run();
    application.Shutdown();
    Lumadex::Database::Clean();
    Comm::DatabaseManager::Get()->Shutdown();
    Node::persistentData = nullptr;
    Node::constantData.reset();
    node.JoinReader();
    return code == 0 ? 0 : 1;
}
