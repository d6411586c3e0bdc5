// The development server on the test LAN: it serves the demo show, the node
// program joins it as the demo's processor and comes up to active outputs
// with an engine playback for the first master's cuelist, and the server's
// go for that master reaches it, by itself and from the web remote's GO.

#include "tools/devserver/DevServer.h"
#include "tools/showgen/DemoShow.h"
#include "tools/tests/SharedNamesLeft.h"

#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProgram;

constexpr auto UpLimit = 90s;

TEST(DevServerMasterTest, TheRemotesMasterIdsNameTheMastersOfThePage)
{
    struct Case {
        unsigned int masterId;
        std::optional<unsigned int> index;
    };
    Case const cases[] = {
        {0x1002, 0u},
        {0x100B, 9u},
        {0x2002, 10u},
        {0xF00B, 149u},
        // The main master, an empty slot and no surface.
        {0x100C, std::nullopt},
        {0x1001, std::nullopt},
        {0x0002, std::nullopt},
    };
    for (Case const& c : cases)
        EXPECT_EQ(DevServer::MasterIndexOf(c.masterId), c.index) << std::hex << c.masterId;
}

std::string Text(std::vector<ChildProgram::Line> const& lines, std::string const& start)
{
    for (ChildProgram::Line const& line : lines)
        if (line.text.find(start) != std::string::npos)
            return line.text;
    return {};
}

class DevServerLanTest : public ::testing::Test {
protected:
    DevServerLanTest() : m_lan(2) {}

    void SetUp() override
    {
        if (!m_lan.Error().empty())
            GTEST_SKIP() << "no test LAN: " << m_lan.Error();
        ChildProgram::Options made;
        made.arguments = {m_show.Path()};
        made.environment = {{"HOME", m_serverHome.Path()}};
        ChildProgram showgen(GUT_SHOWGEN, made);
        int const status = showgen.AwaitExit(120s);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (auto const& [name, program] : {std::pair{"server", m_server.get()}, std::pair{"node", m_node.get()}}) {
            if (!program)
                continue;
            std::vector<ChildProgram::Line> const lines = program->Lines();
            std::size_t const from = lines.size() > 60 ? lines.size() - 60 : 0;
            for (std::size_t l = from; l < lines.size(); ++l)
                std::printf("%s: %s\n", name, lines[l].text.c_str());
        }
    }

    void StartServer()
    {
        ChildProgram::Options options;
        options.arguments = {m_show.Path()};
        options.environment = {{"HOME", m_serverHome.Path()}, {"TMPDIR", m_serverHome.Path()}};
        m_lan.Node(0).Run([&] {
            m_server = std::make_unique<ChildProgram>(GUT_DEVSERVER, options);
            return std::string();
        });
        ASSERT_EQ(m_server->StartError(), "");
    }
    void StartNode()
    {
        ChildProgram::Options options;
        options.arguments = {"-netnum=1"};
        options.environment = {{"HOME", m_nodeHome.Path()},
                               {"TMPDIR", m_nodeHome.Path()},
                               {"GUT_TEST_ROOT", m_lan.Root()},
                               // The node's shared segments its own: their names are the
                               // machine's, and other tests run nodes beside this one.
                               {"GUT_TEST_SHM_PREFIX", m_shm.Prefix()}};
        m_lan.Node(1).Run([&] {
            m_node = std::make_unique<ChildProgram>(GUT_RX5K, options);
            return std::string();
        });
        ASSERT_EQ(m_node->StartError(), "");
    }
    static bool Await(ChildProgram& program, std::string const& text, std::chrono::milliseconds limit = UpLimit)
    {
        return program.AwaitLine([&](std::string const& line) { return line.find(text) != std::string::npos; }, limit);
    }
    static int Stop(ChildProgram& program)
    {
        program.Signal(SIGTERM);
        return program.AwaitExit(60s);
    }

    testsupport::LanTopology m_lan;
    testsupport::TempDir m_show;
    testsupport::TempDir m_serverHome;
    testsupport::TempDir m_nodeHome;
    testsupport::ScopedSharedMemoryPrefix const m_shm;
    std::unique_ptr<ChildProgram> m_server;
    std::unique_ptr<ChildProgram> m_node;
};

TEST_F(DevServerLanTest, TheNodesEngineTakesTheMastersCuelistPlaybackAndItsGo)
{
    StartServer();
    ASSERT_TRUE(Await(*m_server, "devserver ready"));
    EXPECT_FALSE(Text(m_server->Lines(), "devserver serving").empty());
    // The first master's cuelist has its playback of the cloud before any
    // node's engine starts.
    std::string const attached = Text(m_server->Lines(), "devserver playback ");
    ASSERT_NE(attached.find("master=1 cuelist=1 playback="), std::string::npos) << attached;
    std::string const serial = attached.substr(attached.find("playback=") + 9);
    StartNode();
    ASSERT_TRUE(Await(*m_node, "Outputs Active"));
    EXPECT_FALSE(Text(m_node->Lines(), ":" + serial + ", Demo").empty()) << "the engine made the cuelist's playback";
    // The server sees the node running and sends its one go, cue 1 of
    // cuelist 1 to that playback.
    ASSERT_TRUE(Await(*m_server, "devserver go ", 60s));
    std::string const go = Text(m_server->Lines(), "devserver go ");
    EXPECT_NE(go.find("master=1 cuelist=1 cue=1 playback=" + serial), std::string::npos) << go;
    // The engine's playback takes it from the play pipe: nothing is dropped.
    EXPECT_FALSE(Await(*m_node, "Dropped command 2 for playback " + serial, 5s));

    // The web remote's GO on master 1, pressed from the node's machine,
    // reaches the server as the console's key and sends the next cue's go;
    // the remote serves the tool's GO page.
    EXPECT_FALSE(Text(m_server->Lines(), "devserver remote on port 8999").empty());
    std::size_t const before = m_server->Lines().size();
    ChildProgram::Options press;
    std::string const url = "http://" + testsupport::LanTopology::Address(0) + ":8999/zub/hardware/go?master=1";
    press.arguments = {"-s", "-o", "/dev/null", "-w", "%{http_code}\\n", "--max-time", "10", url};
    std::unique_ptr<ChildProgram> curl;
    m_lan.Node(1).Run([&] {
        curl = std::make_unique<ChildProgram>("/usr/bin/curl", press);
        return std::string();
    });
    ASSERT_TRUE(curl->AwaitLine([](std::string const& line) { return !line.empty(); }, 20s));
    EXPECT_EQ(curl->Lines().front().text, "204");
    EXPECT_TRUE(m_server
                    ->AwaitLineFrom(
                        before,
                        [&](ChildProgram::Line const& line) {
                            return line.text.find("devserver go master=1 cuelist=1 cue=2 playback=" + serial) !=
                                   std::string::npos;
                        },
                        20s)
                    .has_value())
        << "the key's go";
    ChildProgram::Options page;
    page.arguments = {"-s", "--max-time", "10", "http://" + testsupport::LanTopology::Address(0) + ":8999/index.html"};
    std::unique_ptr<ChildProgram> fetch;
    m_lan.Node(1).Run([&] {
        fetch = std::make_unique<ChildProgram>("/usr/bin/curl", page);
        return std::string();
    });
    EXPECT_TRUE(
        fetch->AwaitLine([](std::string const& line) { return line.find("id=\"go\"") != std::string::npos; }, 20s));

    int const node = Stop(*m_node);
    EXPECT_TRUE(WIFEXITED(node) && WEXITSTATUS(node) == 0) << node;
    pid_t const serverPid = m_server->Pid();
    int const server = Stop(*m_server);
    ASSERT_TRUE(WIFEXITED(server)) << server;
    EXPECT_EQ(WEXITSTATUS(server), 0);
    EXPECT_EQ(toolstest::SharedNamesLeftBy("devserver", serverPid), std::vector<std::string>{});
    EXPECT_FALSE(Text(m_server->Lines(), "devserver stage 40 down").empty());
}

} // namespace
