// The process's client when the process ends with its requests out: refused,
// closed without an answer, held, streaming, and cut off as the fakes stop.
// Each run is a child of this program, so that its exit is what is seen.
// The last kind exits with no end called, as the benchmarks' main does.

#include "KestrineFixture.h"

#include "testsupport/system/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

using kestrinetest::FakeKestrine;

constexpr char EndRoleVariable[] = "KESTRINE_END_ROLE";
constexpr char EndAlivePath[] = "/checkAlive";

void AddEndRefusingPorts(KESTRINE::Msg_ServerList& list, int count)
{
    for (int i = 0; i < count; ++i)
        list.addServer(QHostAddress::LocalHost, kestrinetest::RefusingPort());
}

// Run by the test below. "core": the process holds a Qt core of its own, as
// a program does, and ends it before it returns; "harness": the test
// programs' own Qt core, which lasts to the exit, and the test main's end.
TEST(KestrineProcessEndNode, Role)
{
    char const* const role = std::getenv(EndRoleVariable);
    if (!role)
        GTEST_SKIP() << "a child of the process-end test, which runs it";
    std::optional<QCoreApplication> core;
    if (std::string(role) == "core") {
        static int argc = 1;
        static char name[] = "kestrine-end";
        static char* argv[] = {name, nullptr};
        core.emplace(argc, argv);
    } else {
        testsupport::EnsureQtCore();
    }
    kestrinetest::InOwnNamespace();

    KESTRINE::Msg_ServerList list;
    std::vector<std::unique_ptr<FakeKestrine>> fakes;
    for (char const* kind : {"close", "silent", "stream"}) {
        fakes.push_back(std::make_unique<FakeKestrine>());
        ASSERT_TRUE(fakes.back()->Started());
        ASSERT_TRUE(fakes.back()->AnswerWith(EndAlivePath, kind));
        list.addServer(QHostAddress::LocalHost, fakes.back()->Port());
    }
    AddEndRefusingPorts(list, 4);
    kestrine_stack* const client = kestrine_stack::Get();
    client->setEnabled(true);
    client->controlServers(list);
    for (std::unique_ptr<FakeKestrine> const& fake : fakes)
        ASSERT_TRUE(fake->AwaitEvents("request", EndAlivePath, 1));
    // The held and streaming connections drop as the fakes stop, while new
    // checks meet refusals.
    fakes.clear();
    AddEndRefusingPorts(list, 8);
    client->controlServers(list);
    if (core) {
        core.reset();
        EXPECT_FALSE(client->sendMsg(QString(), list)) << "the client outlived the Qt core";
    }
    testsupport::TellParent("role done");
}

TEST(KestrineProcessEndTest, AProcessEndsCleanlyWithRequestsOutAtEveryStage)
{
    // A process whose Qt core ended first hung at its exit every time; one
    // that exited with the client running met freed memory in two runs of
    // five.
    struct Role {
        char const* name;
        int runs;
    } const roles[] = {{"core", 2}, {"harness", 8}};
    testsupport::TempDir const dir;
    for (Role const& entry : roles) {
        char const* const role = entry.name;
        for (int run = 0; run < entry.runs; ++run) {
            testsupport::ChildProgram::Options options;
            options.arguments = {"--gtest_filter=KestrineProcessEndNode.Role"};
            options.environment = {{EndRoleVariable, role}};
            options.errorFile = dir / (std::string(role) + std::to_string(run) + ".err");
            testsupport::ChildProgram child(testsupport::OwnProgram(), options);
            ASSERT_TRUE(child.StartError().empty()) << child.StartError();
            EXPECT_TRUE(child.AwaitLine([](std::string const& line) { return line == "role done"; }, 60s))
                << role << " run " << run << " did not finish its role";
            int const status = child.AwaitExit(60s);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << role << " run " << run << " ended with status " << status << ":\n"
                << testsupport::TempDir::ReadFile(options.errorFile);
        }
    }
}

// A program whose Qt core lasts to the exit and that calls no end, with
// thumbnails being fetched from a server that refuses them: the client ends
// at the exit with 2000 fetches out, after Qt's HTTP thread made statics of
// its own.
void ExitWithFetchesOut()
{
    testsupport::EnsureQtCore();
    kestrinetest::InOwnNamespace();
    kestrine_stack* const client = kestrine_stack::Get();
    QString const refusing = kestrine_stack::makeServer(QHostAddress::LocalHost, kestrinetest::RefusingPort());
    // One answered first, so that Qt's HTTP thread has made its statics.
    std::atomic<int> answered{0};
    QObject::connect(
        client, &kestrine_stack::thumbnailReceived, client, [&answered] { ++answered; }, Qt::DirectConnection);
    if (!client->sendMsg(refusing, KESTRINE::Msg_Thumbnail_Request()) ||
        !testsupport::Eventually([&] { return answered > 0; }, 20000, 5))
        std::_Exit(2);
    for (int i = 0; i < 2000; ++i) {
        KESTRINE::Msg_Thumbnail_Request request;
        request.m_folder = 1;
        request.m_file = static_cast<std::uint8_t>(1 + i % 20);
        if (!client->sendMsg(refusing, request))
            std::_Exit(2);
    }
    std::exit(0);
}

TEST(KestrineProcessEndDeathTest, AProgramThatCallsNoEndExitsCleanlyWithFetchesOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int run = 0; run < 4; ++run)
        EXPECT_EXIT(ExitWithFetchesOut(), ::testing::ExitedWithCode(0), "") << "run " << run;
}

// A client whose thread never starts, as where the process may make no more
// threads: with the defaults, a request waits its 2 s for the thread and is
// refused, never holding its caller longer. In a child, which gives up the
// right to make threads (root, who has no such limit, becomes nobody first).
void RefuseAfterTheReadyWait()
{
    rlimit const none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0 || (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0)) {
        std::fprintf(stderr, "could not give up making threads\n");
        std::_Exit(2);
    }
    // Left to the exit: a client whose thread never ran has nothing to stop.
    auto* const client = new kestrine_stack(kestrine_stack::Timing());
    // Refused before any connection is tried.
    QString const server = kestrine_stack::makeServer(QHostAddress::LocalHost, 9);
    auto const start = std::chrono::steady_clock::now();
    bool const sent = client->sendMsg(server, KESTRINE::Msg_Thumbnail_Request());
    auto const waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "sent %d after %lld ms\n", sent ? 1 : 0, static_cast<long long>(waited));
    std::_Exit(!sent && waited >= 2000 && waited < 4000 ? 0 : 1);
}

TEST(KestrineProcessEndDeathTest, ARequestToAClientWhoseThreadNeverStartedIsRefusedAfterTwoSeconds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RefuseAfterTheReadyWait(), ::testing::ExitedWithCode(0), "sent 0 after");
}

} // namespace
