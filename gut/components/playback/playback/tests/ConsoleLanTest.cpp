// Consoles on the test LAN: each node is this test program again, in a node
// namespace of its own (a second process of one machine shares its
// namespace). Every node ends with every console and its surfaces, a process
// of the machine that is not its owner takes the console it finds, and a
// choice asked from another machine is applied by the owner and reaches
// every node.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/os/osrootprefix.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t ConsoleLanPort = 6752;

void Tell(std::string const& line)
{
    testsupport::TellParent("pbnode " + line);
}

std::vector<pb::HConsole> ConsolesHere()
{
    std::vector<pb::HConsole> consoles;
    if (!pb::Console::parray)
        return consoles;
    for (cloud::HObject<cloud::Object> const& object :
         pb::Cloud()->ObjectsInGroup(pb::Console::parray.Record(), nullptr, 0))
        if (pb::HConsole const console(object); console.IsValid())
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

std::string Hex(std::uint32_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// "consoles n=<count> created=<count> surfaces=<each console's, by device
// id> chosen=<each console's chosen master in hex>".
std::string ConsolesLine()
{
    std::vector<pb::HConsole> const consoles = ConsolesHere();
    unsigned int created = 0;
    std::string surfaces;
    std::string chosen;
    for (pb::HConsole const& console : consoles) {
        created += console->Created();
        std::vector<pb::HSurface> const attached = console->Surfaces();
        bool const whole = attached.size() == 2 && console->Surface(1).IsValid() && console->Surface(15).IsValid();
        surfaces += (surfaces.empty() ? "" : ",") + std::to_string(attached.size()) + (whole ? "" : "!");
        chosen += (chosen.empty() ? "" : ",") + Hex(console->ChosenMasterId());
    }
    return "consoles n=" + std::to_string(consoles.size()) + " created=" + std::to_string(created) +
           " surfaces=" + surfaces + " chosen=" + chosen;
}

// Run by the LAN tests as a node: "start", "consoles", "local" (this
// machine's console, as Local took it), "choose <index> <hex id>" (asks the
// console at that place of the device-id order), "quit".
TEST(ConsoleLanNode, Role)
{
    char const* const type = std::getenv("PB_CONSOLE_NODE_TYPE");
    if (!type)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string const root = std::getenv("PB_LAN_ROOT");
    std::string const index = std::string("-netnum=") + std::getenv("PB_LAN_NETNUM");
    Os::SetRootPrefix(root.c_str());
    char const* const arguments[] = {"playback", index.c_str(), nullptr};
    testsupport::TestApplication application(L"playback", 2, arguments, static_cast<SystemObjectID>(std::atoi(type)));
    Os::SetRootPrefix(root.c_str());
    application.PumpWaits();
    std::unique_ptr<testsupport::SecureShow> show;
    if (application.GetId() == Critical) {
        show = std::make_unique<testsupport::SecureShow>();
        show->AddUser(L"operator");
        show->AddMyNode(L"operator");
    }
    Os::NetworkAdapter::Config preferred;
    preferred.name = L"eth0";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    ASSERT_TRUE(ZubNet::Get()->Initialize(ConsoleLanPort));
    Tell("ready");
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            try {
                pb::Initialize();
                Tell("started");
            } catch (...) {
                Tell("failed");
            }
        } else if (command == "consoles") {
            Tell(ConsolesLine());
        } else if (command == "local") {
            pb::HConsole const local = pb::Console::Ready() ? pb::Console::Local(throw_off) : pb::HConsole();
            std::vector<pb::HConsole> const consoles = ConsolesHere();
            auto const at = std::find_if(consoles.begin(), consoles.end(),
                                         [&](pb::HConsole const& c) { return c.Get() == local.Get(); });
            Tell("local at=" + (at == consoles.end() ? std::string("none") : std::to_string(at - consoles.begin())));
        } else if (command == "choose") {
            std::size_t place = 0;
            std::string id;
            words >> place >> id;
            std::vector<pb::HConsole> const consoles = ConsolesHere();
            if (place < consoles.size())
                consoles[place]->ChooseMasterId(static_cast<std::uint32_t>(std::stoul(id, nullptr, 16)));
            Tell(std::string("choose sent=") + (place < consoles.size() ? "1" : "0"));
        }
    }
    if (pb::Cloud()->IsInitialized())
        pb::Finalize();
    ZubNet::Get()->Shutdown();
}

std::string ValueAfter(std::string const& line, std::string const& key)
{
    std::size_t const at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    std::size_t const from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

class ConsoleLan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_topology.Error().empty())
            GTEST_SKIP() << "needs a test LAN: " << m_topology.Error();
    }
    void TearDown() override
    {
        // The second process of a machine first, so that its owner outlives it.
        for (auto node = m_nodes.rbegin(); node != m_nodes.rend(); ++node)
            if (*node) {
                (*node)->Send("quit");
                (*node)->CloseInput();
                if ((*node)->AwaitExit(5s) == -1)
                    ADD_FAILURE() << "a node did not stop within 5 s";
            }
        m_nodes.clear();
        // What a failed process said of itself.
        if (HasFailure())
            for (std::size_t process = 0; process < 4; ++process) {
                std::ifstream errors(m_topology.Root() + "/process" + std::to_string(process) + ".err");
                std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
                if (text.size() > 4000)
                    text = text.substr(text.size() - 4000);
                std::cerr << "process " << process << " errors:\n" << text << "\n";
            }
    }

    // Process `process` runs in the namespace of machine `machine`.
    void Launch(unsigned int process, unsigned int machine, SystemObjectID type)
    {
        testsupport::ChildProgram::Options options;
        options.arguments = {"--gtest_filter=ConsoleLanNode.Role"};
        options.environment = {{"PB_CONSOLE_NODE_TYPE", std::to_string(type)},
                               {"PB_LAN_NETNUM", std::to_string(machine + 1)},
                               {"PB_LAN_ROOT", m_topology.Root()},
                               {"TMPDIR", m_topology.Root()}};
        options.errorFile = m_topology.Root() + "/process" + std::to_string(process) + ".err";
        if (m_nodes.size() <= process)
            m_nodes.resize(process + 1);
        m_topology.Node(machine).Run([&] {
            m_nodes[process] = std::make_unique<testsupport::ChildProgram>(testsupport::OwnProgram(), options);
            return std::string();
        });
        ASSERT_TRUE(m_nodes[process]->StartError().empty()) << m_nodes[process]->StartError();
        ASSERT_TRUE(Ask(process, "", "pbnode ready", 30s)) << "process " << process << " did not come up";
    }

    std::optional<std::string> Ask(unsigned int process, std::string const& line, std::string const& answer,
                                   std::chrono::milliseconds limit = 10s)
    {
        std::size_t const from = m_nodes[process]->Lines().size();
        if (!line.empty())
            m_nodes[process]->Send(line);
        std::optional<testsupport::ChildProgram::Found> const found = m_nodes[process]->AwaitLineFrom(
            from, [&](testsupport::ChildProgram::Line const& got) { return got.text.rfind(answer, 0) == 0; }, limit);
        if (!found)
            return std::nullopt;
        return found->line.text;
    }

    // Asks until the line has every key's value, at most 50 times; the last
    // answer.
    std::string AskUntil(unsigned int process, std::string const& line,
                         std::vector<std::pair<std::string, std::string>> const& values)
    {
        std::string last;
        for (int i = 0; i < 50; ++i) {
            std::optional<std::string> const got = Ask(process, line, "pbnode " + line);
            if (got) {
                last = *got;
                if (std::all_of(values.begin(), values.end(),
                                [&](auto const& kv) { return ValueAfter(*got, kv.first) == kv.second; }))
                    return last;
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "process " << process << " last said: " << last;
        return last;
    }

    testsupport::LanTopology m_topology{3};
    std::vector<std::unique_ptr<testsupport::ChildProgram>> m_nodes;
};

TEST_F(ConsoleLan, EveryNodeEndsWithBothConsolesTheirSurfacesAndTheOwnersChoice)
{
    Launch(0, 0, Critical);
    Launch(1, 1, Critical);
    Launch(2, 2, OB);
    for (unsigned int process = 0; process < 3; ++process) {
        m_nodes[process]->Send("start");
        ASSERT_TRUE(Ask(process, "", "pbnode started", 30s)) << process;
    }
    std::vector<std::pair<std::string, std::string>> const both = {
        {"n", "2"}, {"created", "2"}, {"surfaces", "2,2"}, {"chosen", "ffff,ffff"}};
    for (unsigned int process = 0; process < 3; ++process)
        AskUntil(process, "consoles", both);

    // A second process of machine 0 takes the console that is there.
    Launch(3, 0, Desktop);
    m_nodes[3]->Send("start");
    ASSERT_TRUE(Ask(3, "", "pbnode started", 30s));
    EXPECT_EQ(ValueAfter(*Ask(3, "local", "pbnode local"), "at"), "0");
    AskUntil(3, "consoles", both);

    // Machine 1 asks machine 0's console for a master: its owner decides, and
    // every node, the asker and the other process of machine 0 too, follows.
    ASSERT_EQ(ValueAfter(*Ask(1, "choose 0 1003", "pbnode choose"), "sent"), "1");
    for (unsigned int process = 0; process < 4; ++process)
        AskUntil(process, "consoles", {{"chosen", "1003,ffff"}});
}

} // namespace
