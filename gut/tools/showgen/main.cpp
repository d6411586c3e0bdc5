// showgen <directory>: writes the demo show below the directory, in
// "Demo Show", for the development show server to serve. A tool of the
// project, never shipped on a node.

#include "tools/SharedNames.h"
#include "tools/showgen/DemoShow.h"

#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "system/console/gutconsoleapplication.h"
#include "system/os/ossharedmemory.h"
#include "system/xtti/xtti.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: showgen <directory>\n");
        return 2;
    }
    // The shared segments are this run's own: the tool shares nothing with
    // the programs of the machine, nor with an earlier run of the same pid
    // that was killed and left its names, perhaps as another user.
    qor::string<char> const prefix = Tools::OwnSharedNamePrefix("showgen");
    Os::SharedMemory::SetNamePrefix(prefix);
    xtti::initialise();
    Lumadex::LinkControl();
    char const* const arguments[] = {argv[0], nullptr};
    std::string error;
    bool written = false;
    {
        GutConsoleApplication application(L"showgen", 1, arguments, Desktop, 0, true);
        written = DemoShow::Write(argv[1], error);
        application.Shutdown();
    }
    // Its segments went with the application; the names they leave go too.
    Os::SharedMemory::RemoveNames(prefix);
    if (!written) {
        std::fprintf(stderr, "showgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s/Demo Show\n", argv[1]);
    return 0;
}
