#include "web/skarn/websocket_base.h"

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/InNetNamespace.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "web/skarn/tests/SkarnTestEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using skarntest::RawPeer;
using skarntest::TestEngine;
using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

std::atomic<int> servicesGone{0};

// Answers each JSON message with the text it carried and its own protocol.
template <char const* Protocol>
class EchoService : public webSocket_Base {
public:
    explicit EchoService(QObject* parent) : webSocket_Base(parent) {}
    ~EchoService() override { servicesGone.fetch_add(1); }
    void onNewMessage(QByteArray message) override
    {
        QMap<QString, QVariant> map;
        bool const ok = parseJSON(message.constData(), map);
        QMap<QString, QVariant> reply{{"service", Protocol}, {"json", ok}, {"text", map.value("text")}};
        sendToClient(reply);
    }
};

char const cld[] = "cld";
char const fader[] = "fader";
char const elsewhere[] = "elsewhere";

// Made when a test first asks, so that a test program without them has none.
void RegisterServices()
{
    static WebSocket_Registration<EchoService<cld>> const cldService("cld", "Sockets");
    static WebSocket_Registration<EchoService<fader>> const faderService("fader", "Sockets");
    static WebSocket_Registration<EchoService<fader>> const faderTwin("fader", "Sockets");
    static WebSocket_Registration<EchoService<elsewhere>> const elsewhereService("elsewhere", "OtherSockets");
    static WebSocket_Registration<EchoService<cld>> const nowhere("cld", nullptr);
}

// A client of Debian's python3-websockets: connects offering the protocols,
// sends one JSON text holding "h\u00e9llo", and prints what it got.
constexpr char const* client = R"(
import asyncio, json, sys, time
import websockets

async def main(uri, origin, protocols):
    start = time.monotonic()
    try:
        async with websockets.connect(uri, subprotocols=protocols or None, origin=origin,
                                      open_timeout=10, ping_interval=None) as ws:
            print("protocol", ws.subprotocol, flush=True)
            await ws.send(json.dumps({"text": "h\u00e9llo"}))
            try:
                reply = await asyncio.wait_for(ws.recv(), 1)
                print("reply", ascii(json.loads(reply)), flush=True)
            except asyncio.TimeoutError:
                print("no reply", flush=True)
            except websockets.ConnectionClosed:
                print("no reply", flush=True)
            try:
                await asyncio.wait_for(ws.wait_closed(), float(sys.argv[3]))
                print("closed by the server after %.3f" % (time.monotonic() - start), flush=True)
            except asyncio.TimeoutError:
                print("still open", flush=True)
    except Exception as e:
        print("error", type(e).__name__, e, flush=True)

asyncio.run(main(sys.argv[1], None if sys.argv[2] == "-" else sys.argv[2], sys.argv[4:]))
)";

// The client's lines.
std::vector<std::string> Talk(std::uint16_t port, std::vector<std::string> const& protocols,
                              std::string const& origin = "-", double waitForClose = 0.1)
{
    std::vector<std::string> arguments{"-c", client, "ws://127.0.0.1:" + std::to_string(port) + "/", origin,
                                       std::to_string(waitForClose)};
    arguments.insert(arguments.end(), protocols.begin(), protocols.end());
    testsupport::ChildProgram python("/usr/bin/python3", {arguments, {}, ""});
    EXPECT_EQ(python.StartError(), "");
    EXPECT_EQ(python.AwaitExit(std::chrono::seconds(60)), 0);
    std::vector<std::string> lines;
    for (auto const& line : python.Lines())
        lines.push_back(line.text);
    return lines;
}

bool HaveWebsockets()
{
    std::string output;
    testsupport::ChildProgram probe("/usr/bin/python3", {{"-c", "import websockets"}, {}, "/dev/null"});
    return probe.StartError().empty() && probe.AwaitExit(std::chrono::seconds(30)) == 0;
}

#define SKIP_WITHOUT_WEBSOCKETS()                                                                                      \
    if (!HaveWebsockets())                                                                                             \
    GTEST_SKIP() << "needs Debian's python3-websockets (scripts/install-deps installs it)"

std::string const hello = "'text': 'h\\xe9llo'";

} // namespace

TEST(WebSocketBaseTest, TheClientsFirstRegisteredProtocolIsServed)
{
    SKIP_WITHOUT_WEBSOCKETS();
    RegisterServices();
    TestEngine engine("Sockets");
    ASSERT_TRUE(engine.Start());
    struct Case {
        std::vector<std::string> offered;
        std::string chosen;
    } const cases[] = {
        {{"fader"}, "fader"},
        {{"x-unknown", "fader"}, "fader"},
        {{"fader", "cld"}, "fader"},
        {{"cld", "fader"}, "cld"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> const lines = Talk(engine.Port(), c.offered);
        ASSERT_EQ(lines.size(), 3u) << c.chosen;
        EXPECT_EQ(lines[0], "protocol " + c.chosen);
        // The reply's text is valid UTF-8, which the client decodes strictly.
        EXPECT_THAT(lines[1], HasSubstr("'service': '" + c.chosen + "'"));
        EXPECT_THAT(lines[1], HasSubstr(hello));
        EXPECT_THAT(lines[1], HasSubstr("'json': True"));
    }
}

TEST(WebSocketBaseTest, AnUnservedOfferOpensABareSocketAndSaysWhy)
{
    SKIP_WITHOUT_WEBSOCKETS();
    RegisterServices();
    testsupport::ScopedLogRecorder recorder;
    TestEngine engine("Sockets");
    ASSERT_TRUE(engine.Start());
    struct Case {
        std::vector<std::string> offered;
        std::string error;
    } const cases[] = {
        {{"FADER"}, "could not find a webservice to match one of: FADER "},
        {{"elsewhere", "Cld"}, "could not find a webservice to match one of: elsewhere Cld "},
        {{}, "no Sec-WebSocket-Protocol header on websocket upgrade"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> const lines = Talk(engine.Port(), c.offered);
        EXPECT_EQ(lines, (std::vector<std::string>{"protocol None", "no reply", "still open"})) << c.error;
        EXPECT_TRUE(testsupport::Eventually(
            [&] { return recorder->Count(Os::Log::Error, "unable to create a webservice: " + c.error) == 1; }, 2000))
            << c.error;
    }
}

TEST(WebSocketBaseTest, WithoutAnyServiceTheUpgradeOpensBare)
{
    SKIP_WITHOUT_WEBSOCKETS();
    if (WebSocket_Factory_Private::anyRegistered())
        GTEST_SKIP() << "an earlier test of this run registered services; run alone, as CTest does";
    testsupport::ScopedLogRecorder recorder;
    TestEngine engine("Sockets");
    ASSERT_TRUE(engine.Start());
    EXPECT_EQ(Talk(engine.Port(), {"cld"}), (std::vector<std::string>{"protocol None", "no reply", "still open"}));
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            return recorder->Count(Os::Log::Error, "unable to create a webservice: no websocket services registered") ==
                   1;
        },
        2000));
}

TEST(WebSocketBaseTest, AServiceGoesWithItsConnection)
{
    SKIP_WITHOUT_WEBSOCKETS();
    RegisterServices();
    TestEngine engine("Sockets");
    ASSERT_TRUE(engine.Start());
    int const before = servicesGone.load();
    Talk(engine.Port(), {"cld"});
    Talk(engine.Port(), {"fader"});
    EXPECT_TRUE(testsupport::Eventually([&] { return servicesGone.load() == before + 2; }, 5000));
    // A stopped engine closes the sockets it serves.
    engine.stopIt();
    engine.startIt();
    ASSERT_TRUE(testsupport::Eventually([&] { return engine.Listening(); }, 5000));
}

TEST(WebSocketBaseTest, AServiceWhoseHandshakeIsRefusedGoes)
{
    RegisterServices();
    TestEngine engine("Sockets");
    ASSERT_TRUE(engine.Start());
    int const before = servicesGone.load();
    // No key: the web-socket server refuses the handshake.
    RawPeer peer(engine.Port());
    peer.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: cld\r\n\r\n");
    peer.Read(5000);
    EXPECT_TRUE(peer.Closed());
    EXPECT_TRUE(testsupport::Eventually([&] { return servicesGone.load() == before + 1; }, 5000));
}

TEST(WebSocketBaseTest, BareSocketsGoWhenClosedOrIdle)
{
    SKIP_WITHOUT_WEBSOCKETS();
    RegisterServices();
    TestEngine engine("Sockets");
    webSettings settings;
    settings.limits.idleMs = 300;
    settings.limits.connections = 2;
    engine.setSettings(settings);
    ASSERT_TRUE(engine.Start());
    // Each bare socket goes with its connection, or the limit would refuse the later ones.
    for (int i = 0; i < 5; ++i)
        EXPECT_THAT(Talk(engine.Port(), {"nothing"}), Contains("protocol None")) << i;
    std::vector<std::string> const idle = Talk(engine.Port(), {"nothing"}, "-", 20);
    ASSERT_EQ(idle.size(), 3u);
    EXPECT_THAT(idle[2], StartsWith("closed by the server after "));
    EXPECT_GE(std::stod(idle[2].substr(std::string("closed by the server after ").size())), 0.3);
}

TEST(WebSocketBaseTest, AnUpgradeFromAnotherOriginOrHostIsRefused)
{
    SKIP_WITHOUT_WEBSOCKETS();
    RegisterServices();
    TestEngine engine("Sockets");
    ASSERT_TRUE(engine.Start());
    std::string const own = "http://127.0.0.1:" + std::to_string(engine.Port());
    EXPECT_THAT(Talk(engine.Port(), {"cld"}, own), Contains("protocol cld"));
    EXPECT_THAT(Talk(engine.Port(), {"cld"}, "http://evil.example"),
                Contains("error InvalidStatusCode server rejected WebSocket connection: HTTP 403"));

    RawPeer peer(engine.Port());
    peer.Send("GET / HTTP/1.1\r\nHost: rebound.example:" + std::to_string(engine.Port()) +
              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: cld\r\n\r\n");
    EXPECT_THAT(peer.Read(), StartsWith("HTTP/1.1 421 Misdirected Request\r\n"));

    // Off, both pass.
    TestEngine open("Sockets");
    webSettings settings;
    settings.checkOrigin = false;
    settings.checkHost = false;
    open.setSettings(settings);
    ASSERT_TRUE(open.Start());
    EXPECT_THAT(Talk(open.Port(), {"cld"}, "http://evil.example"), Contains("protocol cld"));
}

TEST(WebSocketBaseTest, JsonMessagesAreReadAsUtf8)
{
    QMap<QString, QVariant> map{{"stale", 1}};
    EXPECT_TRUE(webSocket_Base::parseJSON("{\"a\": \"\xC3\xA9\"}", map));
    EXPECT_EQ(map, (QMap<QString, QVariant>{{"a", QString::fromUtf8("\xC3\xA9")}}));
    EXPECT_TRUE(webSocket_Base::parseJSON("[1, 2]", map));
    EXPECT_TRUE(map.isEmpty());
    EXPECT_FALSE(webSocket_Base::parseJSON("{\"a\":", map));
    EXPECT_FALSE(webSocket_Base::parseJSON("not json", map));
}

TEST(WebSocketBaseTest, ProtocolNamesAreSplitAndTrimmed)
{
    Tufao::Headers headers;
    headers.insert("Sec-WebSocket-Protocol", " a , b,,c ");
    headers.insert("sec-websocket-protocol", "d");
    EXPECT_EQ(Tufao::WebSocket::supportedProtocols(headers), (QList<QByteArray>{"a", "b", "c", "d"}));
    EXPECT_TRUE(Tufao::WebSocket::supportedProtocols(Tufao::Headers()).isEmpty());
}

TEST(WebSocketBaseTest, TsharkFindsARecordedExchangeWellFormed)
{
    SKIP_WITHOUT_WEBSOCKETS();
    if (::access("/usr/bin/tshark", X_OK) != 0 || ::access("/usr/bin/curl", X_OK) != 0)
        GTEST_SKIP() << "needs Debian's tshark and curl (scripts/install-deps installs them)";
    RegisterServices();
    testsupport::TempDir dir;
    std::string const capture = dir / "exchange.pcapng";
    GUT_RUN_IN_NET_NAMESPACE([&] {
        TestEngine engine("Sockets");
        ASSERT_TRUE(engine.Start());
        std::string const port = std::to_string(engine.Port());
        {
            testsupport::ChildProgram dumper(
                "/usr/bin/tshark", {{"-i", "lo", "-f", "tcp port " + port, "-w", capture}, {}, dir / "tshark.err"});
            ASSERT_EQ(dumper.StartError(), "");
            ASSERT_TRUE(testsupport::Eventually(
                [&] {
                    return testsupport::TempDir::ReadFile(dir / "tshark.err").find("Capturing on") != std::string::npos;
                },
                20000));
            // The capture may start a moment after it says so: probes until one is on file.
            std::size_t const empty = testsupport::TempDir::ReadFile(capture).size();
            ASSERT_TRUE(testsupport::Eventually(
                [&] {
                    engine.Listening();
                    return testsupport::TempDir::ReadFile(capture).size() > empty;
                },
                20000, 100));
            testsupport::ChildProgram curl("/usr/bin/curl", {{"--silent", "-H", "X-A: 1", "--data-binary", "body",
                                                              "http://127.0.0.1:" + port + "/missing"},
                                                             {},
                                                             ""});
            EXPECT_EQ(curl.AwaitExit(std::chrono::seconds(30)), 0);
            EXPECT_THAT(Talk(engine.Port(), {"cld"}), Contains("protocol cld"));
            // What reached the capture before the stop is written out.
            QThread::msleep(500);
            dumper.Signal(SIGINT);
            EXPECT_EQ(dumper.AwaitExit(std::chrono::seconds(20)), 0);
        }
        auto read = [&](std::vector<std::string> const& arguments) {
            std::vector<std::string> all{"-r", capture, "-d", "tcp.port==" + port + ",http"};
            all.insert(all.end(), arguments.begin(), arguments.end());
            std::string output;
            EXPECT_EQ(testsupport::RunPeerProgram("/usr/bin/tshark", all, output), 0) << output;
            // The warning of a capture program run as root.
            std::string const root = "Running as user \"root\" and group \"root\". This could be dangerous.\n";
            if (output.find(root) == 0)
                output.erase(0, root.size());
            return output;
        };
        EXPECT_EQ(read({"-Y", "_ws.malformed || _ws.expert.severity >= error"}), "");
        std::string const codes = read({"-Y", "http.response", "-T", "fields", "-e", "http.response.code"});
        EXPECT_THAT(codes, HasSubstr("400"));
        EXPECT_THAT(codes, HasSubstr("101"));
        std::string const texts = read({"-Y", "websocket.opcode == 1", "-T", "fields", "-e", "websocket.payload.text"});
        EXPECT_THAT(texts, HasSubstr("h\xC3\xA9llo"));
        EXPECT_THAT(texts, HasSubstr("\"service\" : \"cld\""));
    });
}
