#include "testsupport/lan/driver/NodeCommands.h"

#include "task/progress/NullProgress.h"
#include "testsupport/comm/TrialServer.h"
#include "testsupport/comm/TrialWriter.h"
#include "testsupport/system/QtCore.h"

#include <cstdlib>
#include <string>

namespace NodeDriver {

namespace {

// Every commit of a run that is not killed is persisted well within this.
constexpr int settle_ms = 60000;

} // namespace

Answer CrashTrial(Node& node, Arguments const& arguments)
{
    unsigned long run = 0;
    unsigned long count = 0;
    unsigned long pace = 0;
    if (arguments.size() != 5 || !Number(arguments, 2, run) || run == 0 || !Number(arguments, 3, count) ||
        !Number(arguments, 4, pace))
        return Answer::Error("usage: trial <directory> <seed> <run> <count> <pace ms>");
    std::uint64_t const seed = std::strtoull(arguments[1].c_str(), nullptr, 10);
    testsupport::EnsureQtCore();
    auto const server = testsupport::trials::MakeTrialServer(arguments[0]);
    if (!server->Open(Task::NullProgress))
        return Answer::Error("the server does not open");
    std::string error;
    {
        testsupport::trials::TrialWriter writer(*server, seed, static_cast<std::uint32_t>(run),
                                                [&node](std::string const& line) { node.Say("event trial " + line); });
        if (writer.Load(error)) {
            node.Say("event trial opened");
            if (writer.Write(static_cast<unsigned>(count), static_cast<unsigned>(pace), error) &&
                !writer.Settle(settle_ms))
                error = "the commits were not all persisted";
        }
    }
    server->Close(Task::NullProgress);
    return error.empty() ? Answer::Ok("settled=1") : Answer::Error(error);
}

} // namespace NodeDriver
