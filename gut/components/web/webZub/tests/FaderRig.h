/*
 * Drives web-socket clients as child programs and tells what happened to them from the lines they
 * print, and builds and takes down the console, its playback and the engine around each test. A
 * client's state is nothing but its printed lines, so a test sends a line, waits for the line that
 * answers it and then compares. The rig's access state is shared by the whole process, so it is
 * reset on both sides of a test. SetUp skips the test when the cloud cannot be built, and TearDown
 * copes with a rig that is half built.
 */
#pragma once

// Helpers of the fader tests: this machine's console in a playback cloud of
// a network namespace of the test's own, with a playback on master 3 (master
// id 0x1004) at half, the remote's handlers and web sockets on a loopback
// engine there, and web-socket clients in Debian's python3-websockets.

#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "web/skarn/tests/SkarnTestEngine.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/tests/RemoteRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace webzubtest {

inline bool HaveWebsockets()
{
    // Imports the module in an interpreter of its own; a program that did not start is not waited
    // for.
    testsupport::ChildProgram probe("/usr/bin/python3", {{"-c", "import websockets"}, {}, "/dev/null"});
    return probe.StartError().empty() && probe.AwaitExit(std::chrono::seconds(30)) == 0;
}

// One client of socket_client.py: what it printed, and lines to send.
class SocketClient {
public:
    // Building the object only starts the client. Wait for Opened before sending, as the
    // connection is made in the other program's time.
    SocketClient(std::uint16_t port, std::string const& protocol, std::string const& cookie = {})
        : m_program(
              "/usr/bin/python3",
              {{GUT_WEBZUB_SOCKET_CLIENT, "ws://127.0.0.1:" + std::to_string(port) + "/", protocol, cookie}, {}, ""})
    {}
    bool Opened(std::string const& protocol) { return Await("open " + protocol); }
    // Sends one message and waits until it went.
    bool Send(std::string const& text)
    {
        // Counted before the text goes out, so that a quick answer is not missed. It tells that
        // the message left the client, not that the service has dealt with it.
        std::size_t const sent = Count("sent");
        return m_program.Send(text) && Eventually([&] { return Count("sent") > sent; });
    }
    bool Await(std::string const& line, unsigned int ms = 10000)
    {
        return m_program.AwaitLine([&](std::string const& text) { return text == line; },
                                   std::chrono::milliseconds(ms));
    }
    // Waits until `count` messages came in all.
    bool AwaitMessages(std::size_t count)
    {
        // Counts from the start of the connection, so a test passes the running total and not the
        // number of new messages.
        return Eventually([&] { return Received().size() >= count; });
    }
    // The messages received, in order.
    std::vector<std::string> Received() const
    {
        std::vector<std::string> received;
        for (auto const& line : m_program.Lines())
            if (line.text.rfind("recv ", 0) == 0)
                received.push_back(line.text.substr(5));
        return received;
    }
    bool Close()
    {
        // The result of this Send is not looked at: if it failed, the line "closed" does not come
        // and Close returns false.
        m_program.Send("close");
        return Await("closed") && m_program.AwaitExit(std::chrono::seconds(30)) == 0;
    }

private:
    std::size_t Count(std::string const& text) const
    {
        std::size_t count = 0;
        for (auto const& line : m_program.Lines())
            count += line.text == text ? 1 : 0;
        return count;
    }
    template <class Condition>
    static bool Eventually(Condition condition)
    {
        // Qualified, because inside the class the bare name would find this function and not the
        // helper.
        return testsupport::Eventually(condition, 10000, 2);
    }

    testsupport::ChildProgram m_program;
};

class FaderRig : public ::testing::Test {
protected:
    static constexpr std::uint32_t Half = testsupport::ConsoleCloud::Half;

    void SetUp() override
    {
        // A PIN requirement left by another test would refuse this one's moves.
        webZub::RemoteAccess::Get().Reset();
        // The skip leaves SetUp at once and the test's body is not run, but TearDown still is,
        // with no engine built.
        if (std::string const error = m_cloud.emplace().Error(); !error.empty())
            GTEST_SKIP() << error;
        ASSERT_TRUE(m_cloud->Start());
        // Slots count from 0: slot 2 is master 3.
        m_playback = m_cloud->PlaybackOn(2, 1);
        m_engine.emplace(webZub::EngineName);
        // The settings go in before the engine starts to serve.
        m_engine->setSettings(webZub::RemoteAccess::EngineSettings());
        ASSERT_TRUE(m_engine->Start());
    }
    void TearDown() override
    {
        // The engine stops first, since its handlers reach for the playbacks of the cloud; the
        // playback handle is let go before the cloud it came from.
        if (m_engine)
            m_engine->stopIt();
        m_engine.reset();
        m_playback.Reset();
        m_cloud.reset();
        webZub::RemoteAccess::Get().Reset();
    }

    pb::HPlayback PlaybackOn(int slot, unsigned int number) { return m_cloud->PlaybackOn(slot, number); }
    // Takes the master id itself where PlaybackOn takes a slot: 0x2003 is web master 12.
    pb::HPlayback PlaybackOnPage(pb::MasterId id, unsigned int number) { return m_cloud->PlaybackOnPage(id, number); }
    testsupport::TestApplication& Application() { return m_cloud->Application(); }

    std::string Ask(std::string const& method, std::string const& target, std::string const& headers = {},
                    std::string const& body = {})
    {
        // Each line in headers must bring its own line end, as the empty line that closes the head
        // is added after them.
        std::string request = method + " " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_engine->Port()) +
                              "\r\nConnection: close\r\n" + headers;
        if (!body.empty())
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return skarntest::Exchange(m_engine->Port(), request + "\r\n" + body);
    }
    std::string Get(std::string const& target) { return Ask("GET", target); }

    testsupport::ScopedNoFloodControl const m_floods;
    testsupport::ScopedLogRecorder m_log{"FaderRig"};
    std::optional<testsupport::ConsoleCloud> m_cloud;
    pb::HPlayback m_playback;
    std::optional<skarntest::TestEngine> m_engine;
};

} // namespace webzubtest
