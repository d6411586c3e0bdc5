#pragma once

// Helpers of the web remote's tests: a console application whose local
// message queue is real, the test itself as system object 1 that the keys
// post to, and the remote's handlers on an engine of a loopback port.

#include "system/console/gutconsoleapplication.h"
#include "system/keyinput/messagemapper.h"
#include "system/messaging/gutmessagequeue.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "web/skarn/tests/SkarnTestEngine.h"
#include "web/webZub/access/remote_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace webzubtest {

struct Posted {
    std::uint32_t id;
    std::uint32_t data1;
    std::uint32_t data2;
    bool operator==(Posted const& other) const
    {
        return id == other.id && data1 == other.data1 && data2 == other.data2;
    }
};

inline std::ostream& operator<<(std::ostream& out, Posted const& posted)
{
    char text[64];
    std::snprintf(text, sizeof text, "{%u, %u, 0x%X}", posted.id, posted.data1, posted.data2);
    return out << text;
}

// The status line's code of an answer, 0 for none.
inline int StatusOf(std::string const& answer)
{
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

// The first value of a header of an answer, or "(none)".
inline std::string HeaderOf(std::string const& answer, std::string const& name)
{
    std::string const head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    std::string const wanted = "\r\n" + name + ": ";
    std::size_t const at = head.find(wanted);
    if (at == std::string::npos)
        return "(none)";
    std::size_t const from = at + wanted.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

// The remote's handlers served on a loopback engine under the remote's own
// settings, in a console application that posts through its local message
// queue to the test's queue of system object 1.
class RemoteRig : public ::testing::Test {
protected:
    RemoteRig() { webZub::RemoteAccess::Get().Reset(); }
    // The application as `self`, the test's queue as `listener`.
    RemoteRig(SystemObjectID self, SystemObjectID listener)
        : m_app{L"console", 0, nullptr, self, 0, false}, m_critical{listener, 0, L"listener"}
    {
        webZub::RemoteAccess::Get().Reset();
    }
    ~RemoteRig() override
    {
        m_engine.stopIt();
        webZub::RemoteAccess::Get().Reset();
        webZub::RemoteAccess::Get().SetClock(nullptr);
        MessageMapper::Disconnect();
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_critical.GetPort() != 0);
        m_engine.setSettings(webZub::RemoteAccess::EngineSettings());
        ASSERT_TRUE(m_engine.Start());
    }

    // One request on a connection of its own; the Host header is the engine's.
    std::string Ask(std::string const& method, std::string const& target, std::string const& headers = {},
                    std::string const& body = {})
    {
        std::string request =
            method + " " + target + " HTTP/1.1\r\nHost: " + Host() + "\r\nConnection: close\r\n" + headers;
        if (!body.empty())
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return skarntest::Exchange(m_engine.Port(), request + "\r\n" + body);
    }
    std::string Get(std::string const& target, std::string const& headers = {}) { return Ask("GET", target, headers); }
    // What curl answered, head and body, for the target and its arguments.
    std::string Curl(std::string const& target, std::string const& arguments = {})
    {
        std::string const command =
            "curl -s -i --max-time 20 --path-as-is " + arguments + " 'http://" + Host() + target + "'";
        std::string all;
        if (FILE* const pipe = ::popen(command.c_str(), "r")) {
            char buffer[65536];
            for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                all.append(buffer, count);
            ::pclose(pipe);
        }
        return all;
    }
    // curl joins the chunks itself.
    static std::string BodyOf(std::string const& answer)
    {
        std::size_t const end = answer.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : answer.substr(end + 4);
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_engine.Port()); }

    // What reached the test's queue (system object 1 unless told) until it stayed quiet for the time.
    std::vector<Posted> Received(unsigned int quietMs = 200)
    {
        std::vector<Posted> received;
        Gut::Message message;
        // Bounded: a test posts a few messages only.
        for (int i = 0; i < 1000 && m_critical.GetGutMessage(message, quietMs); ++i)
            received.push_back({message.GetMID(), message.GetData1(), message.GetData2()});
        return received;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ApplicationSandbox const m_sandbox;
    testsupport::ScopedNoFloodControl const m_floods;
    testsupport::ScopedLogRecorder m_log{"RemoteRig"};
    GutConsoleApplication m_app{L"console", 0, nullptr, Desktop, 0, false};
    Gut::MessageQueue m_critical{Critical, 0, L"critical"};
    skarntest::TestEngine m_engine{webZub::EngineName};
};

} // namespace webzubtest
