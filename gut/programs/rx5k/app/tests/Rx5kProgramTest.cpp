// The node program itself, run as the tests' guarded build of it: its
// command line, its stages against a show server on the test LAN, and the
// launcher's events when a console starts it.
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_system.h"
#include "programs/rx5k/app/Rx5kApplication.h"
#include "programs/rx5k/reload/SoftwareImage.h"
#include "system/comm/store/comm_object_file.h"
#include "system/messaging/gutmessagequeue.h"
#include "system/os/osrootprefix.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"
#include "zubswr/zubswr.h"

#include <gtest/gtest.h>

#include <QImage>

#include <zlib.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProgram;

constexpr auto UpLimit = 90s;

std::string Narrow(std::wstring const& text)
{
    return std::string(text.begin(), text.end());
}

// The stage codes of the log's stage lines, in their order: the first call
// up of each stage, or every call down.
std::vector<unsigned int> Stages(std::vector<ChildProgram::Line> const& lines, bool up)
{
    std::vector<unsigned int> codes;
    std::string const tail = up ? " up, attempt 1" : " down";
    for (ChildProgram::Line const& line : lines) {
        std::size_t const at = line.text.find("Stage ");
        if (at == std::string::npos || line.text.size() < tail.size() ||
            line.text.compare(line.text.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        codes.push_back(static_cast<unsigned int>(std::stoul(line.text.substr(at + 6))));
    }
    return codes;
}

bool AwaitText(ChildProgram& node, std::string const& text, std::chrono::milliseconds limit)
{
    return node.AwaitLine([&](std::string const& line) { return line.find(text) != std::string::npos; }, limit);
}

// The first line from `from` on that holds the text.
bool AwaitAfter(ChildProgram& node, std::size_t from, std::string const& text, std::chrono::milliseconds limit)
{
    return node
        .AwaitLineFrom(
            from, [&](ChildProgram::Line const& line) { return line.text.find(text) != std::string::npos; }, limit)
        .has_value();
}

bool Has(std::vector<ChildProgram::Line> const& lines, std::string const& text, std::size_t from = 0)
{
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].text.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(Rx5kCommandLineTest, AskedForHelpItPrintsTheUsageAndEndsWithZero)
{
    testsupport::TempDir const home;
    ChildProgram::Options options;
    options.arguments = {"-?"};
    options.environment = {{"HOME", home.Path()}, {"GUT_TEST_ROOT", home.Path()}};
    ChildProgram program(GUT_RX5K, options);
    ASSERT_EQ(program.StartError(), "");
    int const status = program.AwaitExit(60s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The node's own text, line by line, before the panel application's.
    std::string const usage = Narrow(Rx5kApplication::UsageText);
    std::vector<std::string> expected;
    for (std::size_t start = 1, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        expected.push_back(usage.substr(start, end - start));
    std::vector<ChildProgram::Line> const lines = program.Lines();
    std::size_t first = 0;
    while (first < lines.size() && lines[first].text != expected.front())
        ++first;
    ASSERT_LT(first + expected.size(), lines.size()) << "no usage text";
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[first + i].text, expected[i]);
    EXPECT_TRUE(Has(lines, "  -visible            show the GUI window", first + expected.size()))
        << "the panel application's text follows";
    EXPECT_FALSE(Has(lines, "Stage 10")) << "no stage runs when help was asked for";
}

// The console's part of the show on the test LAN, which every node needs
// to run its engine: the playback library started by the critical program,
// which makes the show state. Run by the LAN tests as a node of its own,
// this test program again; "quit" or the end of its input stops it.
TEST(Rx5kLanConsole, Role)
{
    char const* const root = std::getenv("RX5K_LAN_ROOT");
    if (!root)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Os::SetRootPrefix(root);
    char const* const arguments[] = {"console", "-netnum=1", nullptr};
    testsupport::TestApplication application(L"console", 2, arguments, Critical);
    Os::SetRootPrefix(root);
    application.PumpWaits();
    testsupport::SecureShow show;
    show.AddUser(L"operator");
    show.AddMyNode(L"operator");
    Os::NetworkAdapter::Config preferred;
    preferred.name = L"eth0";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    ASSERT_TRUE(ZubNet::Get()->Initialize(6600));
    pb::Initialize();
    testsupport::TellParent(std::string("console ") + (pb::ShowState::s_instance.IsValid() ? "ready" : "failed"));
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    pb::Finalize();
    ZubNet::Get()->Shutdown();
}

// The LAN's software repository, run as a node of its own by the reload
// test, this test program again: it serves the node's image from the file
// RX5K_REPOSITORY_IMAGE names, read anew for each download, and orders every
// device it hears to reload, until "quit" or the end of its input.
TEST(Rx5kLanRepository, Role)
{
    char const* const root = std::getenv("RX5K_LAN_ROOT");
    char const* const image = std::getenv("RX5K_REPOSITORY_IMAGE");
    if (!root || !image)
        GTEST_SKIP() << "a node of the reload test, which runs it";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Os::SetRootPrefix(root);
    char const* const arguments[] = {"repository", "-netnum=2", nullptr};
    testsupport::TestApplication application(L"repository", 2, arguments);
    Os::SetRootPrefix(root);
    application.PumpWaits();
    Os::NetworkAdapter::Config preferred;
    preferred.name = L"eth0";
    ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(preferred));
    ASSERT_TRUE(ZubNet::Get()->Initialize(6600));
    std::string const path(image);
    ZubSwr::Get()->GetLoader().SetFileMap({{ZubSwr::NodeImageCode, qor::gstring(path.begin(), path.end())}});
    ASSERT_TRUE(ZubSwr::Get()->Initialize(true));
    testsupport::TellParent("repository ready");
    std::atomic<bool> quit{false};
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
        }
        quit.store(true);
    });
    // A node takes the order at its next check; the test ends this long
    // before the bound.
    for (int i = 0; i < 1200 && !quit.load(); ++i) {
        for (ZubSwr::Device const& device : ZubSwr::Get()->GetController().GetDevices())
            ZubSwr::Get()->GetController().SendReload(device.hardwareAddress);
        std::this_thread::sleep_for(250ms);
    }
    input.join();
    ZubSwr::Get()->Shutdown();
    ZubNet::Get()->Shutdown();
}

// A node's software image: a gzip stream of a tar archive of one file.
std::string NodeImage()
{
    std::string const data(20000, 'x');
    std::vector<unsigned char> tar(512, 0);
    std::memcpy(tar.data(), "rx5k/bin/rx5k", 13);
    std::snprintf(reinterpret_cast<char*>(&tar[100]), 8, "%07o", 0755);
    std::snprintf(reinterpret_cast<char*>(&tar[124]), 12, "%011zo", data.size());
    std::snprintf(reinterpret_cast<char*>(&tar[136]), 12, "%011o", 0);
    tar[156] = '0';
    std::memcpy(&tar[257], "ustar", 5);
    std::memset(&tar[148], ' ', 8);
    unsigned int sum = 0;
    for (unsigned char const b : tar)
        sum += b;
    std::snprintf(reinterpret_cast<char*>(&tar[148]), 8, "%06o", sum);
    tar.insert(tar.end(), data.begin(), data.end());
    tar.resize((tar.size() + 511) / 512 * 512 + 1024, 0);
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(tar.size())) + 64, '\0');
    stream.next_in = tar.data();
    stream.avail_in = static_cast<uInt>(tar.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The panel's last frame: a 160 x 40 picture of four greys and its 6,400
// bytes of grey levels, the one the picture of the other, and something drawn.
void ExpectPanelPicture(std::string const& png)
{
    std::string raw;
    for (int i = 0; i < 200 && (raw.size() != 6400 || !QImage(QString::fromStdString(png)).width()); ++i) {
        std::this_thread::sleep_for(50ms);
        raw = testsupport::TempDir::ReadFile(png + ".raw");
    }
    QImage const picture(QString::fromStdString(png));
    ASSERT_EQ(picture.width(), 160) << png;
    ASSERT_EQ(picture.height(), 40);
    ASSERT_EQ(raw.size(), 6400u);
    static constexpr int Shades[4] = {255, 170, 85, 0};
    std::size_t drawn = 0;
    std::size_t differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) {
            auto const level = static_cast<unsigned char>(raw[static_cast<std::size_t>(y * 160 + x)]);
            ASSERT_LE(level, 3u);
            drawn += level != 0;
            differing += qGray(picture.pixel(x, y)) != Shades[level];
        }
    EXPECT_GT(drawn, 0u) << "the main screen is drawn";
    EXPECT_EQ(differing, 0u) << "the picture shows the frame's bytes";
}

// A show server on node 0 of the test LAN with the node's own logical
// record (net number 1), and the node program on the other nodes.
class Rx5kLanTest : public ::testing::Test {
protected:
    Rx5kLanTest() : m_lan(4) {}

    void SetUp() override
    {
        if (!m_lan.Error().empty())
            GTEST_SKIP() << "no test LAN: " << m_lan.Error();
        testsupport::NodeDrivers::Options server;
        server.netnum = 50;
        ASSERT_EQ(m_server.Launch(0, server), "");
        ASSERT_TRUE(m_server.Ask(0, "up server 6600 Node show").Ok());
        ASSERT_FALSE(
            m_server
                .AwaitJournal(
                    0, [](testsupport::DriverLine const& l) { return l.text.rfind("event ready", 0) == 0; }, 60s)
                .text.empty());
        testsupport::DriverLine const added = m_server.Ask(0, "addlogical 1 rx5200");
        ASSERT_TRUE(added.Ok()) << added.text;
        m_logicalId = added.text.substr(added.text.find("id=") + 3);

        ChildProgram::Options console;
        console.arguments = {"--gtest_filter=Rx5kLanConsole.Role"};
        console.environment = {{"RX5K_LAN_ROOT", m_lan.Root()}};
        m_lan.Node(1).Run([&] {
            m_console = std::make_unique<ChildProgram>(testsupport::OwnProgram(), console);
            return std::string();
        });
        ASSERT_TRUE(m_console->AwaitLine([](std::string const& line) { return line.rfind("console ", 0) == 0; }, 60s));
        ASSERT_TRUE(Has(m_console->Lines(), "console ready"));
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (unsigned int i = 2; i < 4; ++i) {
            if (!m_nodes[i])
                continue;
            std::vector<ChildProgram::Line> const lines = m_nodes[i]->Lines();
            std::size_t const from = lines.size() > 80 ? lines.size() - 80 : 0;
            for (std::size_t l = from; l < lines.size(); ++l)
                std::printf("node %u: %s\n", i, lines[l].text.c_str());
        }
    }

    ChildProgram& Start(unsigned int index, std::vector<std::string> const& arguments,
                        std::vector<std::pair<std::string, std::string>> const& environment = {})
    {
        ChildProgram::Options options;
        options.arguments = arguments;
        options.environment = {{"HOME", m_homes[index].Path()},
                               {"TMPDIR", m_homes[index].Path()},
                               {"GUT_TEST_ROOT", m_lan.Root()},
                               // Each node's shared segments its own, as on a machine of its own:
                               // the names are the machine's, whatever the namespace.
                               {"GUT_TEST_SHM_PREFIX", m_shm.Prefix() + std::to_string(index) + "_"}};
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        m_lan.Node(index).Run([&] {
            m_nodes[index] = std::make_unique<ChildProgram>(GUT_RX5K, options);
            return std::string();
        });
        EXPECT_EQ(m_nodes[index]->StartError(), "");
        return *m_nodes[index];
    }
    static bool Await(ChildProgram& node, std::string const& text, std::chrono::milliseconds limit = UpLimit)
    {
        return AwaitText(node, text, limit);
    }
    // Ends the node as SIGTERM does; its exit status.
    static int Stop(ChildProgram& node)
    {
        node.Signal(SIGTERM);
        return node.AwaitExit(60s);
    }

    testsupport::LanTopology m_lan;
    testsupport::NodeDrivers m_server{m_lan, GUT_SHOW_NODE};
    std::unique_ptr<ChildProgram> m_console;
    testsupport::ScopedSharedMemoryPrefix const m_shm;
    testsupport::TempDir m_homes[4];
    std::unique_ptr<ChildProgram> m_nodes[4];
    std::string m_logicalId;
};

TEST_F(Rx5kLanTest, ItComesUpThroughEveryStageToActiveOutputsAndGoesDownInReverse)
{
    // As the README's run command starts it: the panel rendered to a file.
    std::string const png = m_homes[2].Path() + "/panel.png";
    ChildProgram& node = Start(2, {"-netnum=1", "-visible"}, {{"GUT_PANEL_PNG", png}});
    ASSERT_TRUE(Await(node, "Outputs Active"));
    EXPECT_EQ(Stages(node.Lines(), true), (std::vector<unsigned int>{10, 30, 40, 50, 60, 70, 71, 80, 81, 100}));
    EXPECT_TRUE(Await(node, "Initial DMX output rate set to 25Hz", 30s));
    EXPECT_TRUE(Await(node, "Initializing GearBox", 30s));
    // The process's media-server manager starts its adapters.
    EXPECT_TRUE(Await(node, "ProtocolManager::Start", 30s));
    EXPECT_FALSE(Has(node.Lines(), "the media-server adapters stay off"));
    ExpectPanelPicture(png);
    // A console's change of the node's record reaches the output thread.
    ASSERT_TRUE(m_server.Ask(0, "setrate " + m_logicalId + " 20").Ok());
    EXPECT_TRUE(Await(node, "DMX output rate changed to 20 hz", 30s));

    int const status = Stop(node);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Stages(node.Lines(), false), (std::vector<unsigned int>{100, 81, 80, 71, 70, 60, 50, 40, 30, 10}));

    // No settings file at the start: one with the defaults, and the net number given.
    std::string const path = m_homes[2].Path() + "/.gut/persistent/rx5k_1_settings.z3";
    bool badSkip = false;
    Comm::ObjectRef<Lumadex::PersistentNodeData> const settings(
        Comm::ObjectFile::ReadObject(qor::gstring(path.begin(), path.end()), nullptr, false, 0xFFFFFFFF, throw_off,
                                     badSkip)
            .get());
    ASSERT_TRUE(settings) << path;
    EXPECT_EQ(settings->portNum, 6600);
    EXPECT_EQ(settings->userNum, 1u);
}

TEST_F(Rx5kLanTest, ASecondMachineOfTheSameNetNumberIsHeldAtTheCheck)
{
    ChildProgram& first = Start(2, {"-netnum=1"});
    ASSERT_TRUE(Await(first, "Outputs Active"));
    ChildProgram& second = Start(3, {"-netnum=1"});
    ASSERT_TRUE(Await(second, "Duplicate Net Number"));
    ASSERT_TRUE(Await(second, "is already in use by node", 5s));
    EXPECT_FALSE(AwaitAfter(second, 0, "Stage 100 up", 3s)) << "it stays at 81";
    EXPECT_FALSE(Has(second.Lines(), "Outputs Active"));
}

TEST_F(Rx5kLanTest, RemovingItsLogicalNodeWhileItRunsSoftResetsIt)
{
    ChildProgram& node = Start(2, {"-netnum=1"});
    ASSERT_TRUE(Await(node, "Outputs Active"));
    std::size_t const before = node.Lines().size();
    ASSERT_TRUE(m_server.Ask(0, "removelogical " + m_logicalId).Ok());
    ASSERT_TRUE(AwaitAfter(node, before, "LogicalNode removed, soft resetting", 30s));
    ASSERT_TRUE(AwaitAfter(node, before, "Stage 40 up, attempt 1", 60s));
    std::vector<ChildProgram::Line> const lines = node.Lines();
    std::vector<ChildProgram::Line> const after(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    EXPECT_EQ(Stages(after, false), (std::vector<unsigned int>{100, 81, 80, 71, 70, 60, 50, 40}));
    // Back at the wait for its logical node, which no longer exists.
    ASSERT_TRUE(AwaitAfter(node, before, "Stage 80 up, attempt 1", 60s));
    EXPECT_FALSE(AwaitAfter(node, before, "Stage 100 up", 2s));
}

// The LAN's repository orders the running node to reload. A truncated image
// is deleted, and the node goes back to its show database; a whole one is
// kept under its final name and the node ends to have it installed.
TEST_F(Rx5kLanTest, AReloadKeepsAWholeImageAndDeletesATruncatedOne)
{
    std::string const image = NodeImage();
    std::string const served = m_homes[3].Path() + "/served.tar.gz";
    auto serve = [&](std::string const& bytes) {
        // Whole under its name at once: a download never reads it half written.
        m_homes[3].WriteFile("next.tar.gz", bytes);
        std::filesystem::rename(m_homes[3].Path() + "/next.tar.gz", served);
    };
    // The image and its temporary files in a rack node's temporary directory.
    std::string const temporary = m_lan.Root() + "/tmp";
    std::filesystem::create_directories(temporary);
    auto images = [&] {
        std::vector<std::filesystem::path> found;
        for (auto const& entry : std::filesystem::directory_iterator(temporary))
            if (entry.path().filename().string().rfind(SoftwareImage::FileName, 0) == 0)
                found.push_back(entry.path());
        return found;
    };
    serve(image.substr(0, image.size() / 2));
    ChildProgram::Options options;
    options.arguments = {"--gtest_filter=Rx5kLanRepository.Role"};
    options.environment = {{"RX5K_LAN_ROOT", m_lan.Root()}, {"RX5K_REPOSITORY_IMAGE", served}};
    std::unique_ptr<ChildProgram> repository;
    m_lan.Node(3).Run([&] {
        repository = std::make_unique<ChildProgram>(testsupport::OwnProgram(), options);
        return std::string();
    });
    ASSERT_TRUE(repository->AwaitLine([](std::string const& line) { return line == "repository ready"; }, 60s));

    // The node's LAN port has a rack node's hardware address, so that it
    // takes itself for one, which looks for new software; the other nodes
    // had theirs before.
    std::filesystem::create_directories(m_lan.Root() + "/sys/class/net/eth0");
    {
        std::FILE* const file = std::fopen((m_lan.Root() + "/sys/class/net/eth0/address").c_str(), "w");
        ASSERT_TRUE(file);
        std::fputs("02:5a:42:06:00:03\n", file);
        std::fclose(file);
    }
    ChildProgram& node = Start(2, {"-netnum=1"});
    ASSERT_TRUE(Await(node, "Outputs Active"));

    std::size_t const before = node.Lines().size();
    ASSERT_TRUE(AwaitAfter(node, before, "Initiating software reload", 60s));
    std::optional<ChildProgram::Found> const failed = node.AwaitLineFrom(
        before,
        [](ChildProgram::Line const& line) {
            return line.text.find("Software reload failure: the download failed") != std::string::npos;
        },
        60s);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(AwaitAfter(node, failed->index, "Stage 50 up", 30s));
    // The repository goes on ordering: only a reload begun since may hold a file.
    std::vector<std::filesystem::path> const left = images();
    if (!left.empty()) {
        EXPECT_TRUE(Has(node.Lines(), "Initiating software reload", failed->index)) << left.front();
    }

    serve(image);
    int const status = node.AwaitExit(120s);
    repository->CloseInput();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0xFF) << "-257: an image to install";
    std::vector<std::filesystem::path> const kept = images();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename(), SoftwareImage::FileName);
    EXPECT_TRUE(testsupport::TempDir::ReadFile(kept[0].string()) == image) << "the image byte for byte";
}

// A console's launcher on the node's machine: its queue in the node's
// namespace, the program table the test's own.
TEST(Rx5kConsoleTest, ALaunchedNodeTellsTheLauncherOfItsStartAndEndAndQuitsOnItsRequest)
{
    testsupport::LanTopology lan(1);
    if (!lan.Error().empty())
        GTEST_SKIP() << "no test LAN: " << lan.Error();
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TempDir const home;
    std::unique_ptr<Gut::MessageQueue> launcher;
    std::unique_ptr<ChildProgram> node;
    lan.Node(0).Run([&] {
        launcher = std::make_unique<Gut::MessageQueue>(Launcher, 0, L"launcher");
        ChildProgram::Options options;
        options.arguments = {"-console", "-netnum=3"};
        options.environment = {
            {"HOME", home.Path()}, {"GUT_TEST_ROOT", lan.Root()}, {"GUT_TEST_SHM_PREFIX", prefix.Prefix()}};
        node = std::make_unique<ChildProgram>(GUT_RX5K, options);
        return std::string();
    });
    ASSERT_EQ(node->StartError(), "");
    auto receive = [&](std::uint32_t event) -> std::optional<Gut::Message> {
        for (int tries = 0; tries < 600; ++tries) {
            Gut::Message message;
            if (launcher->GetGutMessage(message, 100) && message.GetMID() == Gut::MID_SYSTEM_EVENT &&
                message.GetData1() == ((static_cast<std::uint32_t>(OB) << 16) | event))
                return message;
        }
        return std::nullopt;
    };
    std::optional<Gut::Message> const started = receive(Rx5kApplication::EventStarted);
    ASSERT_TRUE(started) << "no start event";
    EXPECT_EQ(started->GetData2(), static_cast<std::uint32_t>(node->Pid()));
    ASSERT_TRUE(AwaitText(*node, "Stage 60 up", UpLimit));
    // A console's hard reset only soft-resets a node it launched: back to the LAN stage.
    std::size_t const before = node->Lines().size();
    ASSERT_TRUE(launcher->PostGutMessage(Gut::Message(Gut::MID_HARD_RESET_NODE, 0, 0), OB));
    ASSERT_TRUE(AwaitAfter(*node, before, "Stage 40 up, attempt 1", UpLimit));
    std::vector<ChildProgram::Line> const lines = node->Lines();
    EXPECT_EQ(Stages(std::vector<ChildProgram::Line>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                     false),
              (std::vector<unsigned int>{60, 50, 40}));
    ASSERT_TRUE(launcher->PostGutMessage(Gut::Message(Gut::MID_SYSTEM_EVENT, 0, 0), OB));
    std::optional<Gut::Message> const ended = receive(Rx5kApplication::EventEnded);
    ASSERT_TRUE(ended) << "no end event";
    EXPECT_EQ(ended->GetData2(), started->GetData2());
    int const status = node->AwaitExit(60s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
