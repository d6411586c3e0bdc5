// devserver <directory>: serves the demo show below the directory (as
// showgen writes it) and plays the console's part of it, until SIGTERM or
// SIGINT. A tool of the project, never shipped on a node.

#include "tools/SharedNames.h"
#include "tools/devserver/DevServer.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "playback/playback/pb_system.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/os/ossharedmemory.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/xtti.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace {

// SIGTERM and SIGINT quit the server; a thread of its own waits for them,
// since the application's calls are not async-signal safe.
qor::checked_mutex s_quitLock;
GutApplication* s_quitTarget GUT_GUARDED_BY(s_quitLock) = nullptr;

sigset_t QuitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: devserver <directory>\n");
        return 2;
    }
    // Blocked before any thread starts, so that only the waiter takes them.
    sigset_t const quitSignals = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    std::thread([quitSignals] {
        for (int signal = 0; sigwait(&quitSignals, &signal) == 0;) {
            qor::checked_lock const hold(s_quitLock);
            if (s_quitTarget)
                s_quitTarget->Quit(0);
        }
    }).detach();

    // The shared segments are this server's own: a node program on the same
    // machine, in a network namespace of its own, keeps the plain names, and
    // an earlier run of the same pid that was killed may have left its own.
    qor::string<char> const prefix = Tools::OwnSharedNamePrefix("devserver");
    Os::SharedMemory::SetNamePrefix(prefix);
    xtti::initialise();
    Lumadex::LinkControl();
    pb::LinkControl();
    char const* const arguments[] = {argv[0], nullptr};
    int code = 0;
    {
        DevServer::Application application(argv[1], 1, arguments);
        {
            qor::checked_lock const hold(s_quitLock);
            s_quitTarget = &application;
        }
        application.Start();
        code = application.Run();
        {
            qor::checked_lock const hold(s_quitLock);
            s_quitTarget = nullptr;
        }
        application.Shutdown();
        Lumadex::Database::Clean();
        Comm::DatabaseManager::Get()->Shutdown();
        Node::persistentData = nullptr;
        Node::constantData.reset();
    }
    // Its segments went with the application; the names they leave go too.
    Os::SharedMemory::RemoveNames(prefix);
    return code == 0 ? 0 : 1;
}
