#include "testsupport/lan/driver/NodeCommands.h"

#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/os/osdeadline.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/TrialServer.h"
#include "testsupport/comm/TrialWriter.h"
#include "testsupport/system/QtCore.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace NodeDriver {

namespace {

// Every commit of a run that is not killed is persisted well within this.
constexpr int settle_ms = 60000;
// Only catches a LAN that never forms: a server takes a few seconds at most
// to become active, a client to find it.
constexpr int lan_ms = 30000;

bool AwaitTrue(std::function<bool()> const& condition)
{
    Os::Deadline const deadline(lan_ms);
    while (!condition()) {
        if (deadline.Remaining() == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The database a command opened on the LAN, closed before the framework goes.
void HoldOnLan(Node& node, qor::counted_ref<Comm::Database> database)
{
    node.AtShutdown([database] {
        database->Close(Task::NullProgress);
        Comm::DatabaseManager::Get()->Shutdown();
    });
}

// Makes the commits of one run of the stream on an open database, telling
// them in the journal; empty when they were all made, else why not.
std::string WriteRun(Node& node, Comm::Database& database, std::uint64_t seed, unsigned long run, unsigned long count,
                     unsigned long pace, Comm::Server* settled)
{
    std::string error;
    testsupport::trials::TrialWriter writer(database, seed, static_cast<std::uint32_t>(run),
                                            [&node](std::string const& line) { node.Say("event trial " + line); });
    if (!writer.Load(error))
        return error;
    node.Say("event trial opened");
    if (writer.Write(static_cast<unsigned>(count), static_cast<unsigned>(pace), error) && settled &&
        !testsupport::trials::Settle(*settled, settle_ms))
        error = "the commits were not all persisted";
    return error;
}

bool RunArguments(Arguments const& arguments, std::size_t from, std::uint64_t& seed, unsigned long& run,
                  unsigned long& count, unsigned long& pace)
{
    if (arguments.size() != from + 4 || !Number(arguments, from + 1, run) || run == 0 ||
        !Number(arguments, from + 2, count) || !Number(arguments, from + 3, pace))
        return false;
    seed = std::strtoull(arguments[from].c_str(), nullptr, 10);
    return true;
}

} // namespace

Answer CrashTrial(Node& node, Arguments const& arguments)
{
    std::uint64_t seed = 0;
    unsigned long run = 0;
    unsigned long count = 0;
    unsigned long pace = 0;
    if (arguments.empty() || !RunArguments(arguments, 1, seed, run, count, pace))
        return Answer::Error("usage: trial <directory> <seed> <run> <count> <pace ms>");
    testsupport::EnsureQtCore();
    auto const server = testsupport::trials::MakeTrialServer(arguments[0]);
    if (!server->Open(Task::NullProgress))
        return Answer::Error("the server does not open");
    std::string const error = WriteRun(node, *server, seed, run, count, pace, server.get());
    server->Close(Task::NullProgress);
    return error.empty() ? Answer::Ok("settled=1") : Answer::Error(error);
}

namespace {

// Opens the trial server of the arguments on the LAN; an active one is
// awaited, a backup has copied what it lacked once its open is done.
Answer OpenTrialServer(Node& node, Arguments const& arguments, bool backup)
{
    unsigned long id = 0;
    if (arguments.size() != 2 || !Number(arguments, 0, id) || id == 0)
        return Answer::Error(std::string("usage: ") + (backup ? "trialbackup" : "trialserve") +
                             " <local id 1 or more> <directory>");
    testsupport::EnsureQtCore();
    auto const server = testsupport::trials::MakeTrialServer(arguments[1], static_cast<std::uint32_t>(id));
    if (!server->Open(Task::NullProgress))
        return Answer::Error("the server does not open");
    HoldOnLan(node, server);
    if (backup)
        return server->IsActiveServer() ? Answer::Error("the server took itself for the active one")
                                        : Answer::Ok("active=0");
    if (!AwaitTrue([&server] { return server->IsActiveServer(); }))
        return Answer::Error("the server did not become active");
    return Answer::Ok("active=1");
}

} // namespace

Answer ServeTrial(Node& node, Arguments const& arguments)
{
    return OpenTrialServer(node, arguments, false);
}

Answer BackUpTrial(Node& node, Arguments const& arguments)
{
    return OpenTrialServer(node, arguments, true);
}

Answer TrialClient(Node& node, Arguments const& arguments)
{
    unsigned long id = 0;
    std::uint64_t seed = 0;
    unsigned long run = 0;
    unsigned long count = 0;
    unsigned long pace = 0;
    if (arguments.empty() || !Number(arguments, 0, id) || id == 0 ||
        !RunArguments(arguments, 1, seed, run, count, pace))
        return Answer::Error("usage: trialclient <local id 1 or more> <seed> <run> <count> <pace ms>");
    testsupport::EnsureQtCore();
    auto const client = testsupport::trials::MakeTrialClient(static_cast<std::uint32_t>(id));
    if (!client->Open(Task::NullProgress))
        return Answer::Error("the client does not open");
    HoldOnLan(node, client);
    if (!AwaitTrue([&client] { return client->GetStateManager().GetServerId().IsValid(); }))
        return Answer::Error("the client found no server");
    std::string const error = WriteRun(node, *client, seed, run, count, pace, nullptr);
    return error.empty() ? Answer::Ok() : Answer::Error(error);
}

} // namespace NodeDriver
