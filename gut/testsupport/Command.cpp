/*
 * Starts a program with posix_spawnp, reads its output pipe to the end when the caller wants the
 * text, and only then waits for it, so a child that writes more than the pipe holds does not block
 * for good.
 */
#include "testsupport/Command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

extern char** environ;

namespace testsupport {

int RunCommand(std::vector<std::string> const& arguments, std::string* output)
{
    if (arguments.empty())
        return -1;
    std::vector<char*> argv;
    for (std::string const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the program; the copy that dup2 puts on descriptor
    // 1 does not carry the flag and stays open.
    if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = 0;
    int const started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed before reading, or read() would never return 0, even
    // after the program ended.
    if (output) {
        ::close(pipeFds[1]);
        output->clear();
        if (started == 0) {
            char buffer[65536];
            for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
                if (got < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                output->append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(pipeFds[0]);
    }
    if (started != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
