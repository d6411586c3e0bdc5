#pragma once

// Header-only: include from the tests and benchmarks of libplayback that run
// nodes on a test LAN. Each node is the test program again, in a machine's
// namespace, taking commands line by line on its standard input and
// answering with lines that begin "pbnode ".

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/application/gutapplication.h"
#include "system/os/osrootprefix.h"
#include "system/os/ossharedmemory.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// What the parent hands a node in its environment.
struct PlaybackLanNodeArea {
    std::string root;   // the topology's root, the node's root prefix
    std::string netnum; // its machine's net number, from 1
    SystemObjectID type;
};

// The start of the shared-memory names of a test LAN's machine: under the
// test process's id, so that another test's clean-up takes them only once
// that process has gone, and never the machine's own names, which a node on
// this machine would share.
inline std::string PlaybackLanMachinePrefix(pid_t test, std::string const& netnum)
{
    return "gut_test_" + std::to_string(test) + "_lan" + netnum + "_";
}

// Set only in a node's environment, so that the test program run by itself
// skips its nodes' roles. In a node, whose parent is the test, it puts its
// machine's prefix before the process's shared names: every role asks it
// first, before anything connects.
inline std::optional<PlaybackLanNodeArea> PlaybackLanNodeHere()
{
    char const* const type = std::getenv("PB_LAN_NODE_TYPE");
    char const* const root = std::getenv("PB_LAN_ROOT");
    char const* const netnum = std::getenv("PB_LAN_NETNUM");
    if (!type || !root || !netnum)
        return std::nullopt;
    Os::SharedMemory::SetNamePrefix(PlaybackLanMachinePrefix(::getppid(), netnum));
    return PlaybackLanNodeArea{root, netnum, static_cast<SystemObjectID>(std::atoi(type))};
}

// One answer to the parent.
inline void PlaybackLanSay(std::string const& line)
{
    TellParent("pbnode " + line);
}

// A node's process: the application of its type with its directories under
// the topology's root, on a console the show's user and node, and the LAN
// framework on the namespace's eth0. It dies with its parent; going, it stops
// the playback library if a command started it, then the LAN framework.
class PlaybackLanNode {
public:
    PlaybackLanNode(PlaybackLanNodeArea const& area, wchar_t const* name, std::uint16_t port)
        : m_netnum(Prepare(area)), m_application(name, 2, m_arguments, area.type)
    {
        // The application's sandbox holds its directories; the adapters'
        // settings stay under the root.
        Os::SetRootPrefix(area.root.c_str());
        m_application.PumpWaits();
        if (m_application.GetId() == Critical) {
            m_show = std::make_unique<SecureShow>();
            m_show->AddUser(L"operator");
            m_show->AddMyNode(L"operator");
        }
        Os::NetworkAdapter::Config preferred;
        preferred.name = L"eth0";
        ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
        m_joined = ZubNet::Get()->Initialize(port);
    }
    ~PlaybackLanNode()
    {
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        ZubNet::Get()->Shutdown();
    }
    PlaybackLanNode(PlaybackLanNode const&) = delete;
    PlaybackLanNode& operator=(PlaybackLanNode const&) = delete;

    bool Joined() const { return m_joined; }
    TestApplication& Application() { return m_application; }

    // The commands on standard input until "quit" or its end, each line to
    // `handle`. A node answers "ready" first.
    template <typename Handle>
    void Serve(Handle&& handle)
    {
        PlaybackLanSay("ready");
        std::string line;
        while (std::getline(std::cin, line) && line != "quit")
            handle(line);
    }

    // The same, each line split into its first word and a stream of the
    // rest for `handle`, after the commands every node takes.
    template <typename Handle>
    void ServeCommands(Handle&& handle)
    {
        Serve([&](std::string const& line) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            if (!AnswerCommon(command))
                handle(command, words);
        });
    }

    // The playback library's start, as the command "start" asks it.
    static bool Start()
    {
        try {
            pb::Initialize();
            return true;
        } catch (...) {
            return false;
        }
    }
    // The commands every node takes: "start" (the playback library,
    // answered "started" or "failed") and "run" (this process reaches
    // Running, "running"); false for any other.
    static bool AnswerCommon(std::string const& command)
    {
        if (command == "start") {
            PlaybackLanSay(Start() ? "started" : "failed");
            return true;
        }
        if (command == "run") {
            GutApplication::Get()->SetRunState(Gut::Running);
            PlaybackLanSay("running");
            return true;
        }
        return false;
    }

private:
    static std::string Prepare(PlaybackLanNodeArea const& area)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        Os::SetRootPrefix(area.root.c_str());
        return "-netnum=" + area.netnum;
    }

    std::string const m_netnum;
    char const* const m_arguments[3] = {"playback", m_netnum.c_str(), nullptr};
    TestApplication m_application;
    std::unique_ptr<SecureShow> m_show;
    bool m_joined = false;
};

// The consoles this node holds (only the created ones, when asked), in
// device-id order: machine 0's first.
inline std::vector<pb::HConsole> PlaybackLanConsoles(bool createdOnly = false)
{
    std::vector<pb::HConsole> consoles;
    if (!pb::Console::parray)
        return consoles;
    for (cloud::HObject<cloud::Object> const& object :
         pb::Cloud()->ObjectsInGroup(pb::Console::parray.Record(), nullptr, 0))
        if (pb::HConsole const console(object); console.IsValid() && (!createdOnly || console->Created()))
            consoles.push_back(console);
    std::sort(consoles.begin(), consoles.end(), [](pb::HConsole const& a, pb::HConsole const& b) {
        Gut::DeviceId const first = a->DeviceId();
        Gut::DeviceId const second = b->DeviceId();
        auto const x = first.Bytes();
        auto const y = second.Bytes();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    return consoles;
}

// The value of " key=" in a node's answer, up to the next blank.
inline std::string PlaybackLanValue(std::string const& line, std::string const& key)
{
    std::size_t const at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    std::size_t const from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

// The parent's side: node processes in the machines of a test LAN. Several
// processes may share a machine.
class PlaybackLanNodes {
public:
    // `role`: the test that runs a node (a gtest filter), or empty for a
    // program that runs its node before main from the environment alone.
    PlaybackLanNodes(unsigned int machines, std::string role)
        : m_lan(machines), m_role(std::move(role)), m_machines(machines)
    {}
    ~PlaybackLanNodes() { Stop(); }
    PlaybackLanNodes(PlaybackLanNodes const&) = delete;
    PlaybackLanNodes& operator=(PlaybackLanNodes const&) = delete;

    LanTopology& Topology() { return m_lan; }
    ChildProgram& operator[](unsigned int process) { return *m_nodes.at(process); }

    // Starts process `process` in machine `machine`'s namespace as a node of
    // the type and waits for its "ready": empty, or what went wrong.
    std::string Launch(unsigned int process, unsigned int machine, SystemObjectID type)
    {
        ChildProgram::Options options;
        if (!m_role.empty())
            options.arguments = {"--gtest_filter=" + m_role};
        options.environment = {{"PB_LAN_NODE_TYPE", std::to_string(type)},
                               {"PB_LAN_NETNUM", std::to_string(machine + 1)},
                               {"PB_LAN_ROOT", m_lan.Root()},
                               {"TMPDIR", m_lan.Root()}};
        options.errorFile = ErrorFile(process);
        if (m_nodes.size() <= process)
            m_nodes.resize(process + 1);
        m_lan.Node(machine).Run([&] {
            m_nodes[process] = std::make_unique<ChildProgram>(OwnProgram(), options);
            return std::string();
        });
        if (!m_nodes[process]->StartError().empty())
            return m_nodes[process]->StartError();
        if (!Await(process, 0, "ready", std::chrono::seconds(30)))
            return "process " + std::to_string(process) + " did not come up";
        return {};
    }

    // The process's first answer from line `from` on that begins with the
    // text (after "pbnode ").
    std::optional<std::string> Await(unsigned int process, std::size_t from, std::string const& answer,
                                     std::chrono::milliseconds limit)
    {
        std::string const start = "pbnode " + answer;
        std::optional<ChildProgram::Found> const found = m_nodes.at(process)->AwaitLineFrom(
            from, [&](ChildProgram::Line const& got) { return got.text.rfind(start, 0) == 0; }, limit);
        if (!found)
            return std::nullopt;
        return found->line.text;
    }

    // Sends the line and waits for the answer that follows it.
    std::optional<std::string> Ask(unsigned int process, std::string const& line, std::string const& answer,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::size_t const from = m_nodes.at(process)->Lines().size();
        m_nodes[process]->Send(line);
        return Await(process, from, answer, limit);
    }

    // Asks again, at most 50 times 100 ms apart, until the answer (its
    // first word that of the line) has every key's value.
    ::testing::AssertionResult AskUntil(unsigned int process, std::string const& line,
                                        std::vector<std::pair<std::string, std::string>> const& values)
    {
        std::string last;
        for (int i = 0; i < 50; ++i) {
            if (std::optional<std::string> const got = Ask(process, line, line.substr(0, line.find(' ')))) {
                last = *got;
                if (std::all_of(values.begin(), values.end(),
                                [&](auto const& kv) { return PlaybackLanValue(*got, kv.first) == kv.second; }))
                    return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ::testing::AssertionFailure() << "process " << process << " last said: " << last;
    }

    // Tells every process to quit, the last started first (the second
    // process of a machine before its owner): the ones that did not stop
    // within 5 s. The machines' names and the segments the processes left
    // go with them.
    std::string Stop()
    {
        std::string lingering;
        bool started = false;
        for (auto node = m_nodes.rbegin(); node != m_nodes.rend(); ++node)
            if (*node) {
                started = true;
                (*node)->Send("quit");
                (*node)->CloseInput();
                if ((*node)->AwaitExit(std::chrono::seconds(5)) == -1)
                    lingering += (lingering.empty() ? "" : ", ") + std::to_string(m_nodes.rend() - node - 1);
            }
        // Those that lingered are killed and reaped here, and the segments
        // each left go as it is reaped.
        m_nodes.clear();
        if (started)
            for (unsigned int machine = 0; machine < m_machines; ++machine)
                Os::SharedMemory::RemoveNames(PlaybackLanMachinePrefix(::getpid(), std::to_string(machine + 1)));
        return lingering;
    }

    // The last 4,000 bytes a process wrote to its standard error.
    std::string Errors(unsigned int process) const
    {
        std::ifstream errors(ErrorFile(process));
        std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

private:
    std::string ErrorFile(unsigned int process) const
    {
        return m_lan.Root() + "/process" + std::to_string(process) + ".err";
    }

    LanTopology m_lan;
    std::string const m_role;
    unsigned int const m_machines;
    std::vector<std::unique_ptr<ChildProgram>> m_nodes;
};

// A test of nodes on a LAN: skipped without one; at its end every node is
// told to quit, and a failed test shows what each process wrote of itself.
class PlaybackLanTest : public ::testing::Test {
protected:
    PlaybackLanTest(unsigned int machines, std::string role) : m_nodes(machines, std::move(role)) {}

    void SetUp() override
    {
        if (!m_nodes.Topology().Error().empty())
            GTEST_SKIP() << "needs a test LAN: " << m_nodes.Topology().Error();
    }
    void TearDown() override
    {
        std::string const lingering = m_nodes.Stop();
        EXPECT_EQ(lingering, "") << "processes that did not stop within 5 s";
        if (HasFailure())
            for (unsigned int process = 0; process < m_launched; ++process)
                std::cerr << "process " << process << " errors:\n" << m_nodes.Errors(process) << "\n";
    }

    // Fails the test when the node does not come up.
    void Launch(unsigned int process, unsigned int machine, SystemObjectID type)
    {
        m_launched = std::max(m_launched, process + 1);
        std::string const error = m_nodes.Launch(process, machine, type);
        ASSERT_EQ(error, "");
    }

    // The process answers the command with ok=1 within 30 s; `said`, if
    // given, takes the answer.
    ::testing::AssertionResult Done(unsigned int process, std::string const& line, std::string const& answer,
                                    std::string* said = nullptr)
    {
        std::optional<std::string> const got = m_nodes.Ask(process, line, answer, std::chrono::seconds(30));
        if (said && got)
            *said = *got;
        if (got && PlaybackLanValue(*got, "ok") == "1")
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "process " << process << " to \"" << line << "\" said: " << (got ? *got : "nothing");
    }

    PlaybackLanNodes m_nodes;

private:
    unsigned int m_launched = 0;
};

// The same with Debian's tshark reading the LAN's bridge: skipped without it.
class PlaybackLanCaptureTest : public PlaybackLanTest {
protected:
    using PlaybackLanTest::PlaybackLanTest;

    void SetUp() override
    {
        PlaybackLanTest::SetUp();
        if (!IsSkipped() && ::access("/usr/bin/tshark", X_OK) != 0)
            GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    }
    void TearDown() override
    {
        PlaybackLanTest::TearDown();
        // Interrupted, tshark stops its capture child too.
        if (m_capture) {
            m_capture->Signal(SIGINT);
            if (m_capture->AwaitExit(std::chrono::seconds(5)) == -1)
                ADD_FAILURE() << "tshark did not stop within 5 s";
        }
        m_capture.reset();
    }

    // Starts tshark on the bridge, a line a packet of the fields, tab
    // apart, of every packet the capture filter passes.
    void Capture(std::string const& filter, std::vector<std::string> const& fields)
    {
        ChildProgram::Options capture;
        capture.arguments = {"-i", "lan", "-l", "-n", "-f", filter, "-T", "fields"};
        for (std::string const& field : fields) {
            capture.arguments.push_back("-e");
            capture.arguments.push_back(field);
        }
        capture.errorFile = m_nodes.Topology().Root() + "/tshark.err";
        m_nodes.Topology().Hub().Run([&] {
            m_capture = std::make_unique<ChildProgram>("/usr/bin/tshark", capture);
            return std::string();
        });
        ASSERT_TRUE(m_capture->StartError().empty()) << m_capture->StartError();
        // tshark says on its standard error when it listens; give it that long.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    std::vector<std::string> Captured() const
    {
        std::vector<std::string> lines;
        for (ChildProgram::Line const& line : m_capture->Lines())
            lines.push_back(line.text);
        return lines;
    }

    std::unique_ptr<ChildProgram> m_capture;
};

} // namespace testsupport
