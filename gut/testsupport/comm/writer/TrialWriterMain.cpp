// The crash trials' writer: opens the trial server on a root directory and
// makes the commits of one run of the seeded stream, telling each on its
// standard output, until it is killed or, after the last, every commit is
// persisted. Test-only.
//
//   gut_trial_writer --root <dir> --seed <n> --run <n> --count <n> --pace <ms>
//
// Lines: "opened", "saved <step>", "persisted <step>", then "settled" or
// "error <reason>". Whatever else the libraries print goes to the standard
// error.

#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/TrialServer.h"
#include "testsupport/comm/TrialWriter.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/TestApplication.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr int settle_ms = 60000;

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    std::string const root = options["--root"];
    unsigned long long const seed = std::strtoull(options["--seed"].c_str(), nullptr, 10);
    unsigned long const run = std::strtoul(options["--run"].c_str(), nullptr, 10);
    unsigned long const count = std::strtoul(options["--count"].c_str(), nullptr, 10);
    unsigned long const pace = std::strtoul(options["--pace"].c_str(), nullptr, 10);
    if (argc != 11 || root.empty() || run == 0) {
        std::fprintf(stderr, "usage: %s --root <dir> --seed <n> --run <n> --count <n> --pace <ms>\n", argv[0]);
        return 2;
    }
    int const output = ::dup(1);
    if (output < 0 || ::dup2(2, 1) < 0) {
        std::perror("trial writer: standard output");
        return 1;
    }
    std::mutex lock;
    // One write per line: a kill never leaves half a line.
    auto const say = [&](std::string const& line) {
        std::lock_guard<std::mutex> const hold(lock);
        std::string const text = line + "\n";
        (void)!::write(output, text.data(), text.size());
    };

    xtti::initialise();
    testsupport::EnsureQtCore();
    testsupport::TestApplication application(L"gut_trial_writer");
    auto const server = testsupport::trials::MakeTrialServer(root);
    if (!server->Open(Task::NullProgress)) {
        say("error the server does not open");
        return 1;
    }
    int status = 0;
    {
        testsupport::trials::TrialWriter writer(*server, seed, static_cast<std::uint32_t>(run), say);
        std::string error;
        if (!writer.Load(error)) {
            say("error " + error);
            status = 1;
        } else {
            say("opened");
            if (!writer.Write(static_cast<unsigned>(count), static_cast<unsigned>(pace), error)) {
                say("error " + error);
                status = 1;
            } else if (!writer.Settle(settle_ms)) {
                say("error the commits were not all persisted");
                status = 1;
            } else {
                say("settled");
            }
        }
    }
    server->Close(Task::NullProgress);
    return status;
}
