// showgen <directory>: writes the demo show below the directory, in
// "Demo Show", for the development show server to serve. A tool of the
// project, never shipped on a node.

#include "tools/showgen/DemoShow.h"

#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "system/console/gutconsoleapplication.h"
#include "system/os/ossharedmemory.h"
#include "system/xtti/xtti.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: showgen <directory>\n");
        return 2;
    }
    // The shared segments are this run's own: the tool shares nothing with
    // the programs of the machine.
    Os::SharedMemory::SetNamePrefix(("showgen." + std::to_string(::getpid()) + ".").c_str());
    xtti::initialise();
    Lumadex::LinkControl();
    char const* const arguments[] = {argv[0], nullptr};
    GutConsoleApplication application(L"showgen", 1, arguments, Desktop, 0, true);
    std::string error;
    bool const written = DemoShow::Write(argv[1], error);
    application.Shutdown();
    if (!written) {
        std::fprintf(stderr, "showgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s/Demo Show\n", argv[1]);
    return 0;
}
