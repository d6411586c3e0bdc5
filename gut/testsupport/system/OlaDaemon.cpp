/*
 * Builds the command line of the configuration writer, one argument for each non-empty line of
 * ports, runs it to its end and then hands the folder and its entries to the given user.
 */
#include "testsupport/system/OlaDaemon.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

void WriteOlaConfig(TempDir const& dir, uid_t uid, gid_t gid, std::string const& ports)
{
    std::vector<std::string> arguments = {"/bin/bash",
                                          GUT_OLA_CONFIG,
                                          "--cid=7a70d2a1-7f6a-4f5e-9d1b-0123456789ab",
                                          dir.Path(),
                                          "10.60.0.2",
                                          "0",
                                          "4",
                                          "5",
                                          "5"};
    std::istringstream lines(ports);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            arguments.push_back(line);
    // A folder apart from dir, so that the writer's output does not end up among the configuration
    // files.
    TempDir const log;
    int const status = PeerChild(arguments, log / "output.txt").Stop(0);
    // A child that was not started leaves status -1, which WIFEXITED rejects, so that case is
    // reported here too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the OLA configuration was not written: " << TempDir::ReadFile(log / "output.txt");
        return;
    }
    // olad writes its settings back, as the user it runs as.
    (void)::chown(dir.Path().c_str(), uid, gid);
    for (std::filesystem::directory_entry const& entry : std::filesystem::directory_iterator(dir.Path()))
        (void)::chown(entry.path().c_str(), uid, gid);
}

} // namespace testsupport
