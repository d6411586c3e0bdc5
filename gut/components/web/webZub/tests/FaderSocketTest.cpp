// The web sockets "fader" and "cld" with clients of Debian's
// python3-websockets and headless Chromium, on this machine's console in a
// playback cloud: subscriptions hear each change once, "set" moves the
// playbacks of the console surface and of the page, the failures are
// logged and change nothing, the PIN guards a move, and a service goes with
// its connection, also while faders move on another thread.

#include "playback/playback/pb_playback_emitter.h"
#include "system/qorlib/qtjson.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TempDir.h"
#include "web/webZub/access/webzub_log.h"
#include "web/webZub/sockets/websocket_fader.h"
#include "web/webZub/tests/FaderRig.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using webzubtest::SocketClient;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define SKIP_WITHOUT_WEBSOCKETS()                                                                                      \
    if (!webzubtest::HaveWebsockets())                                                                                 \
    GTEST_SKIP() << "needs Debian's python3-websockets (scripts/install-deps installs it)"

class FaderSocketTest : public webzubtest::FaderRig {
protected:
    // Waits until the text was logged once more than `before` times.
    bool Logged(Os::Log::Severity severity, std::string const& text, std::size_t before = 0)
    {
        // The log keeps its lines for the whole test. Where the same text may already be there,
        // take its count before the action and pass it as `before`, or an old line ends the wait
        // at once.
        return testsupport::Eventually([&] { return m_log->Count(severity, text) > before; }, 10000, 2);
    }
    void Announce(pb::HPlayback const& playback, int change)
    {
        // Emits the playback's signal without moving the fader, so a test can announce a value
        // that was already sent, or a change of another kind.
        emit pb::PlaybackQtEmitter::Get().txPlaybackChanged(playback, change);
    }
};

// Spells out the text that the service must send, without calling the service's own FaderText, so
// that a mistake there cannot hide in both.
std::string FaderMessage(unsigned int master, unsigned int percentage, unsigned int position)
{
    return "{ \"master\" : " + std::to_string(master) + ", \"percentage\" : " + std::to_string(percentage) +
           ", \"position\" : " + std::to_string(position) + " }";
}

TEST_F(FaderSocketTest, ASubscriberHearsEachChangeOfItsMastersOnce)
{
    SKIP_WITHOUT_WEBSOCKETS();
    pb::HPlayback const first = PlaybackOn(0, 2);
    // Starts at 0 so that the first move, to full, is a real change.
    first->_InitFaderPos(0);
    SocketClient client(m_engine->Port(), "fader");
    ASSERT_TRUE(client.Opened("fader"));
    ASSERT_TRUE(client.Send(R"({"master": 1, "command": "subscribe"})"));
    // The subscription must be in place before the fader moves: a move before it would send this
    // client nothing.
    ASSERT_TRUE(Logged(Os::Log::Information, "subscribed to master 1"));

    // Moved on this thread, the playback's, to full: master 1 is id 0x1002.
    EXPECT_TRUE(first->SetFaderPos(0x10000, false, false, nullptr, -1));
    // Each move waits for its message before the next is made. Moves that meet before the
    // hand-over are joined to the latest value, and the messages could no longer be counted.
    ASSERT_TRUE(client.AwaitMessages(1));
    // The same value again, a change of another kind and an unsubscribed
    // master's move send nothing; the next value does.
    Announce(first, pb::Playback::NotifyFaderMoved);
    // 4 is not the change of a fader move, which is 8.
    Announce(first, 4);
    m_playback->SetFaderPos(0, false, false, nullptr, -1);
    first->SetFaderPos(32640, false, false, nullptr, -1);
    ASSERT_TRUE(client.AwaitMessages(2));
    // 65300 / 255 is 256, held at 255, so the text equals the one for full. It still goes out,
    // because the value sent last was 32640.
    first->SetFaderPos(65300, false, false, nullptr, -1);
    ASSERT_TRUE(client.AwaitMessages(3));
    EXPECT_EQ(client.Received(), (std::vector<std::string>{FaderMessage(1, 100, 255), FaderMessage(1, 50, 128),
                                                           FaderMessage(1, 100, 255)}));

    // Subscribing again forgets what was sent: the same value goes once more.
    ASSERT_TRUE(client.Send(R"({"master": 1, "command": "subscribe"})"));
    // One such line is there from the first subscription, so the wait is for a second.
    ASSERT_TRUE(Logged(Os::Log::Information, "subscribed to master 1", 1));
    Announce(first, pb::Playback::NotifyFaderMoved);
    ASSERT_TRUE(client.AwaitMessages(4));
    EXPECT_EQ(client.Received().back(), FaderMessage(1, 100, 255));

    // A playback on two masters is told for each; an unsubscribed one is not.
    PlaybackOn(9, 2);
    ASSERT_TRUE(client.Send(R"({"master": 10, "command": "subscribe"})"));
    ASSERT_TRUE(client.Send(R"({"master": 1, "command": "unsubscribe"})"));
    ASSERT_TRUE(Logged(Os::Log::Information, "unsubscribed to master 1"));
    first->SetFaderPos(255, false, false, nullptr, -1);
    ASSERT_TRUE(client.AwaitMessages(5));
    // 255 is position 1, and 1 * 100 / 255 is cut to 0 percent.
    EXPECT_EQ(client.Received().back(), FaderMessage(10, 0, 1));
    // Still five in all: neither master 1, now unsubscribed, nor master 3, moved earlier, added
    // one.
    EXPECT_EQ(client.Received().size(), 5u);
    EXPECT_TRUE(client.Close());
}

TEST(FaderTextTest, IsWhatTheJsonWriterMakesOfTheThreeMembers)
{
    // 4294967295 is the largest value an unsigned int holds here, so the last case is the longest
    // text that three such members can make.
    struct Case {
        unsigned int master, percentage, position;
    } const cases[] = {{0, 0, 0}, {1, 100, 255}, {12, 49, 128}, {150, 7, 18}, {4294967295u, 4294967295u, 4294967295u}};
    for (Case const& c : cases) {
        // QMap keeps its keys sorted, which fixes the order of the members in the text: master,
        // percentage, position.
        QMap<QString, QVariant> const members{
            {"master", c.master}, {"percentage", c.percentage}, {"position", c.position}};
        EXPECT_EQ(webSocket_Fader::FaderText(c.master, c.percentage, c.position), QtJson::serialize(QVariant(members)))
            << c.master;
    }
}

TEST_F(FaderSocketTest, ABurstOfMovesEndsWithEachMastersLastValueAndNeverGoesBack)
{
    SKIP_WITHOUT_WEBSOCKETS();
    pb::HPlayback const first = PlaybackOn(0, 2);
    pb::HPlayback const second = PlaybackOn(1, 4);
    first->_InitFaderPos(0);
    second->_InitFaderPos(0);
    SocketClient client(m_engine->Port(), "fader");
    ASSERT_TRUE(client.Opened("fader"));
    ASSERT_TRUE(client.Send(R"({"master": 1, "command": "subscribe"})"));
    ASSERT_TRUE(client.Send(R"({"master": 2, "command": "subscribe"})"));
    // Messages of one connection come in the order sent, so the line for master 2 tells that
    // master 1 is subscribed as well.
    ASSERT_TRUE(Logged(Os::Log::Information, "subscribed to master 2"));

    // Faster than the service sends: moves that meet before it are sent as the latest.
    constexpr unsigned int Moves = 60;
    for (unsigned int position = 1; position <= Moves; ++position) {
        // A multiple of 255 comes back as exactly its position: the last move, 60 * 255 = 15300,
        // is seen as 60. The positions only rise, so a value delivered late would show as a step
        // back.
        first->SetFaderPos(position * 255, false, false, nullptr, -1);
        second->SetFaderPos(position * 255, false, false, nullptr, -1);
    }
    auto const positions = [&](unsigned int master) {
        std::vector<unsigned int> seen;
        // The comma after the number keeps master 1 from matching the text of master 10.
        std::string const head = "{ \"master\" : " + std::to_string(master) + ",";
        for (std::string const& text : client.Received())
            if (text.rfind(head, 0) == 0)
                seen.push_back(static_cast<unsigned int>(std::stoul(text.substr(text.rfind(':') + 1))));
        return seen;
    };
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            // The emptiness is checked first, as back() of an empty vector is undefined.
            return !positions(1).empty() && positions(1).back() == Moves && !positions(2).empty() &&
                   positions(2).back() == Moves;
        },
        10000, 2));
    for (unsigned int const master : {1u, 2u}) {
        std::vector<unsigned int> const seen = positions(master);
        // Sorted and without equal neighbours means strictly rising. Positions may be missing,
        // since moves are joined, but none may come twice.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) &&
                    std::adjacent_find(seen.begin(), seen.end()) == seen.end())
            << "master " << master << " went back or repeated";
    }
    EXPECT_TRUE(client.Close());
}

TEST_F(FaderSocketTest, SetMovesTheMastersPlaybackOrLogsWhyNot)
{
    SKIP_WITHOUT_WEBSOCKETS();
    // Id 0x2003 is web master 12, on a page and not on the console's own faders; slot 10 in the
    // next line is web master 0.
    pb::HPlayback const wing = PlaybackOnPage(0x2003, 3);
    pb::HPlayback const grand = PlaybackOn(10, 4);
    SocketClient client(m_engine->Port(), "fader");
    ASSERT_TRUE(client.Opened("fader"));
    // Each case names the message, the line it must log and the value its playback must hold
    // afterwards, Half for a refusal. A null member counts as absent, so the position beside it is
    // used. Where both are given the percentage wins here, while in the HTTP request the position
    // does. 99.9 percent is 65470.5, cut to 65470, and is logged as 99%.
    struct Case {
        char const* message;
        Os::Log::Severity severity;
        char const* logged;
        pb::HPlayback playback;
        std::uint32_t value;
    } const cases[] = {
        {R"({"master": 12, "command": "set", "percentage": 50})", Os::Log::Information, "set master 12 to 50%", wing,
         32768},
        {R"({"master": 0, "command": "set", "position": 255})", Os::Log::Information, "set master 0 to 100%", grand,
         0x10000},
        {R"({"master": 3, "command": "set", "percentage": null, "position": 128})", Os::Log::Information,
         "set master 3 to 49%", m_playback, 32640},
        {R"({"master": 3, "command": "set", "percentage": 99.9})", Os::Log::Information, "set master 3 to 99%",
         m_playback, 65470},
        {R"({"master": 3, "command": "set", "position": 300})", Os::Log::Error, "position must be 0-255", m_playback,
         Half},
        {R"({"master": 3, "command": "set", "position": -1})", Os::Log::Error, "position must be 0-255", m_playback,
         Half},
        {R"({"master": 3, "command": "set", "position": "abc"})", Os::Log::Error, "position must be 0-255", m_playback,
         Half},
        // The percentage wins, and is compared as the number it is.
        {R"({"master": 3, "command": "set", "percentage": 120, "position": 10})", Os::Log::Error,
         "percentage must be 0-100", m_playback, Half},
        {R"({"master": 3, "command": "set", "percentage": 100.5})", Os::Log::Error, "percentage must be 0-100",
         m_playback, Half},
        {R"({"master": 3, "command": "set", "percentage": "50"})", Os::Log::Error, "percentage must be 0-100",
         m_playback, Half},
        {R"({"master": 3, "command": "set"})", Os::Log::Error, "properties 'percentage' or 'position' must be present",
         m_playback, Half},
        {R"({"master": 3})", Os::Log::Error, "properties 'master' and 'command' must both be present", m_playback,
         Half},
        {R"({"master": null, "command": "set", "position": 1})", Os::Log::Error,
         "properties 'master' and 'command' must both be present", m_playback, Half},
        {"position 255", Os::Log::Error, "properties 'master' and 'command' must both be present", m_playback, Half},
        {R"({"master": 3, "command": "jump"})", Os::Log::Error, "unknown commandjump", m_playback, Half},
        {R"({"master": "3", "command": "set", "position": 1})", Os::Log::Error, "master must be a number", m_playback,
         Half},
        // Master 13 is the playback's id again once the surface is cut to 4 bits.
        {R"({"master": 163, "command": "set", "position": 1})", Os::Log::Error, "master must be 1-150", m_playback,
         Half},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        c.playback->_InitFaderPos(Half);
        // Several cases log the same text, so each waits for one line more than there was.
        std::size_t const before = m_log->Count(c.severity, c.logged);
        ASSERT_TRUE(client.Send(c.message));
        // Send tells only that the message left the client; this line tells that the service has
        // dealt with it, so the fader is read after it.
        ASSERT_TRUE(Logged(c.severity, c.logged, before));
        EXPECT_EQ(c.playback->FaderPos(), c.value);
        EXPECT_EQ(m_log->Count(Os::Log::Information, std::string("RECV: ") + c.message), 1u);
    }
    // A master without a playback: nothing, not even a line.
    ASSERT_TRUE(client.Send(R"({"master": 4, "command": "set", "position": 10})"));
    // This message marks the end of the one before it: they are handled in order, so once its line
    // is there, what master 4 would have logged would be there too. Position 1 is 255, or 0.4% of
    // full, logged as 0%.
    ASSERT_TRUE(client.Send(R"({"master": 3, "command": "set", "position": 1})"));
    ASSERT_TRUE(Logged(Os::Log::Information, "set master 3 to 0%"));
    EXPECT_EQ(m_log->Count(Os::Log::Information, "set master 4 to 3%"), 0u);
    // This client subscribed to nothing, so its own moves are not sent back to it.
    EXPECT_TRUE(client.Received().empty());
    EXPECT_TRUE(client.Close());
}

TEST_F(FaderSocketTest, WithThePinRequiredOnlyABrowserThatPassedItMovesAFader)
{
    SKIP_WITHOUT_WEBSOCKETS();
    webZub::RemoteAccess& access = webZub::RemoteAccess::Get();
    access.SetPinRequired(true);
    std::string const session = access.OpenSession().toStdString();
    SocketClient stranger(m_engine->Port(), "fader");
    // The cookie goes with the opening of the connection, cut to its name and value. What tells
    // the two clients apart is this cookie alone; both connections are accepted.
    SocketClient passed(m_engine->Port(), "fader", session.substr(0, session.find(';')));
    ASSERT_TRUE(stranger.Opened("fader"));
    ASSERT_TRUE(passed.Opened("fader"));
    ASSERT_TRUE(stranger.Send(R"({"master": 3, "command": "set", "position": 0})"));
    ASSERT_TRUE(Logged(Os::Log::Error, "PIN required"));
    EXPECT_EQ(m_playback->FaderPos(), Half);
    // Following the faders moves nothing: it stays open to all.
    ASSERT_TRUE(stranger.Send(R"({"master": 3, "command": "subscribe"})"));
    // The stranger must be subscribed before the other client moves the fader, or it would wait
    // for a message that was never due.
    ASSERT_TRUE(Logged(Os::Log::Information, "subscribed to master 3"));
    ASSERT_TRUE(passed.Send(R"({"master": 3, "command": "set", "position": 0})"));
    ASSERT_TRUE(stranger.Await("recv " + FaderMessage(3, 0, 0)));
    // The stranger heard the value, so the move is done by the time the fader is read.
    EXPECT_EQ(m_playback->FaderPos(), 0u);
    EXPECT_TRUE(stranger.Close());
    EXPECT_TRUE(passed.Close());
}

TEST_F(FaderSocketTest, CldLogsItsConnectionServesNothingAndGoesWithIt)
{
    SKIP_WITHOUT_WEBSOCKETS();
    // Lets every severity of this log context through, because the end of a service is seen by its
    // Debug line.
    testsupport::ScopedLogMask const faders(webZub::WebSocketFaderLogContext().GetFullName(), Os::Log::All);
    {
        SocketClient cld(m_engine->Port(), "cld");
        ASSERT_TRUE(cld.Opened("cld"));
        ASSERT_TRUE(Logged(Os::Log::Error, "connected"));
        ASSERT_TRUE(cld.Send(R"({"master": 3, "command": "subscribe"})"));
        m_playback->SetFaderPos(0, false, false, nullptr, -1);
        EXPECT_TRUE(cld.Close());
        // Looked at after Close, when the client has ended and no late message can be added.
        EXPECT_TRUE(cld.Received().empty());
    }
    // The fader service goes as its connection does: its destructor says so.
    SocketClient fader(m_engine->Port(), "fader");
    ASSERT_TRUE(fader.Opened("fader"));
    EXPECT_TRUE(fader.Close());
    EXPECT_TRUE(Logged(Os::Log::Information, "disconnected"));
    EXPECT_TRUE(Logged(Os::Log::Debug, "destructor"));
    // What is left of a "cld" service after its close the leak check at exit tells.
}

TEST_F(FaderSocketTest, ServicesComeAndGoWhileFadersMoveOnAnotherThread)
{
    SKIP_WITHOUT_WEBSOCKETS();
    testsupport::ScopedLogMask const faders(webZub::WebSocketFaderLogContext().GetFullName(), Os::Log::All);
    std::atomic<bool> stop{false};
    std::atomic<int> moves{0};
    std::thread mover([&] {
        // Bounded in count and time: the clients below take a few seconds.
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ends on whichever comes first: the count, the stop flag or the time.
        for (std::uint32_t i = 0; i < 1000000 && !stop && std::chrono::steady_clock::now() < end; ++i) {
            // Runs through the whole range from 0 to 0x10000, full included, and no two moves in a
            // row have the same value: i = 65 gives 64805 and i = 66 gives 65802 - 65537 = 265.
            // The product stays below 2^32 for each i.
            m_playback->SetFaderPos((i * 997u) % 0x10001u, false, false, nullptr, -1);
            moves.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    constexpr int Clients = 4;
    for (int round = 0; round < 2; ++round) {
        // The vector ends with the round, so the first four clients are gone before the next four
        // connect, while the fader keeps moving.
        std::vector<std::unique_ptr<SocketClient>> clients;
        for (int i = 0; i < Clients; ++i)
            clients.push_back(std::make_unique<SocketClient>(m_engine->Port(), "fader"));
        for (auto& client : clients) {
            ASSERT_TRUE(client->Opened("fader"));
            ASSERT_TRUE(client->Send(R"({"master": 3, "command": "subscribe"})"));
            ASSERT_TRUE(client->Send(R"({"master": 3, "command": "set", "percentage": 25})"));
        }
        for (auto& client : clients) {
            ASSERT_TRUE(client->Await("recv " + FaderMessage(3, 24, 63), 30000) || !client->Received().empty());
            EXPECT_TRUE(client->Close());
        }
    }
    stop = true;
    // The thread works on variables of this test by reference and must end before they do.
    mover.join();
    EXPECT_GT(moves.load(), 0);
    // Two rounds of four clients make eight services, and each must log its end once. The services
    // may go a little after their clients, hence the wait.
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return m_log->Count(Os::Log::Debug, "destructor") == static_cast<std::size_t>(2 * Clients); }, 10000));
}

TEST_F(FaderSocketTest, ChromiumFollowsAndMovesAFaderOverTheSocket)
{
    if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/chromedriver", X_OK) != 0)
        GTEST_SKIP() << "needs chromium and chromium-driver (scripts/install-deps)";
    testsupport::TempDir const files;
    std::string const root = files.Path();
    Application().SetZubRemoteDirectory(std::wstring(root.begin(), root.end()).c_str());
    pb::HPlayback const first = PlaybackOn(0, 2);
    // At 0, so that the page's own move to full is a change it is told of.
    first->_InitFaderPos(0);
    // The page subscribes and then sets over the same socket. The two are handled in order, so the
    // subscription is there when the fader moves, and the first message puts the result into the
    // title.
    files.WriteFile("fader.html", "<!DOCTYPE html><title>loading</title><script>\n"
                                  "const socket = new WebSocket('ws://' + location.host + '/', 'fader');\n"
                                  "socket.onopen = () => {\n"
                                  "  socket.send(JSON.stringify({master: 1, command: 'subscribe'}));\n"
                                  "  socket.send(JSON.stringify({master: 1, command: 'set', position: 255}));\n"
                                  "};\n"
                                  "socket.onmessage = m => { document.title = 'done ' + m.data; socket.close(); };\n"
                                  "socket.onerror = () => { document.title = 'done error'; };\n"
                                  "</script>\n");
    std::string const command =
        "/usr/bin/python3 " GUT_WEBZUB_BROWSER " 'http://127.0.0.1:" + std::to_string(m_engine->Port()) +
        "/fader.html'";
    std::string titles;
    FILE* const pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    // Read to the end before pclose, or a script still writing would lose its title.
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        titles.append(buffer, count);
    int const status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "Chromium cannot be driven here (python3-selenium, scripts/install-deps)";
    EXPECT_EQ(titles, "done " + FaderMessage(1, 100, 255) + "\n");
    // The title shows what the browser was told; this shows that the playback itself has moved to
    // full.
    EXPECT_EQ(first->FaderPos(), 0x10000u);
}

} // namespace
