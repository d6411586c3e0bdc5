#pragma once

// Helpers of the fader tests: this machine's console in a playback cloud of
// a network namespace of the test's own, with a playback on master 3 (master
// id 0x1004) at half, the remote's handlers and web sockets on a loopback
// engine there, and web-socket clients in Debian's python3-websockets.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "web/skarn/tests/SkarnTestEngine.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/tests/RemoteRig.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace webzubtest {

// Replicas of consoles, pages and playbacks are the test's classes, as the
// control library's are in a program.
inline void BindPlaybackFactories()
{
    [[maybe_unused]] static bool const bound = [] {
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &testsupport::TestConsole::Factory());
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &testsupport::TestPage::Factory());
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &testsupport::TestPlaybackHooks::Factory());
        return true;
    }();
}

// The console's page, whose bindings name the playbacks of masters that no
// attached surface holds, as a wing's.
class BoundPage : public testsupport::TestPage {
public:
    using testsupport::TestPage::TestPage;
    BoundPage(BoundPage const& other) : testsupport::TestPage(other) {}

    pb::HPlayback PlaybackForMasterId(pb::MasterId id) const override
    {
        std::lock_guard<std::mutex> hold(BindingLock());
        auto const found = Bindings().find(id);
        return found == Bindings().end() ? pb::HPlayback() : found->second;
    }
    static void Bind(pb::MasterId id, pb::HPlayback const& playback)
    {
        std::lock_guard<std::mutex> hold(BindingLock());
        Bindings()[id] = playback;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> hold(BindingLock());
        Bindings().clear();
    }

private:
    static std::mutex& BindingLock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::map<pb::MasterId, pb::HPlayback>& Bindings()
    {
        static std::map<pb::MasterId, pb::HPlayback> bindings;
        return bindings;
    }
};

inline bool HaveWebsockets()
{
    testsupport::ChildProgram probe("/usr/bin/python3", {{"-c", "import websockets"}, {}, "/dev/null"});
    return probe.StartError().empty() && probe.AwaitExit(std::chrono::seconds(30)) == 0;
}

// One client of socket_client.py: what it printed, and lines to send.
class SocketClient {
public:
    SocketClient(std::uint16_t port, std::string const& protocol, std::string const& cookie = {})
        : m_program(
              "/usr/bin/python3",
              {{GUT_WEBZUB_SOCKET_CLIENT, "ws://127.0.0.1:" + std::to_string(port) + "/", protocol, cookie}, {}, ""})
    {}
    bool Opened(std::string const& protocol) { return Await("open " + protocol); }
    // Sends one message and waits until it went.
    bool Send(std::string const& text)
    {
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
        return testsupport::Eventually(condition, 10000, 2);
    }

    testsupport::ChildProgram m_program;
};

class FaderRig : public ::testing::Test {
protected:
    static constexpr std::uint16_t CloudPort = 6761;
    static constexpr std::uint32_t Half = 32768;

    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        webZub::RemoteAccess::Get().Reset();
        m_app.emplace(L"console", 0, nullptr, Critical);
        m_app->PumpWaits();
        m_show = std::make_unique<testsupport::SecureShow>();
        m_show->AddUser(L"operator");
        m_show->AddMyNode(L"operator");
        ASSERT_TRUE(ZubNet::Get()->Initialize(CloudPort));
        BindPlaybackFactories();
        m_hooks.emplace();
        m_playbacks.emplace();
        m_hooks->consoleStatics = true;
        pb::HookTable().consoleNew = []() -> pb::Console* { return new testsupport::TestConsole(); };
        pb::HookTable().pageNew = []() -> pb::Page* { return new BoundPage(); };
        m_hooks->probe = [](std::string const& hook) {
            if (hook == "Playback::X_StaticInitialize")
                pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback);
            return std::string();
        };
        pb::Initialize();
        m_console = pb::Console::Local(throw_on);
        ASSERT_TRUE(m_console.IsValid());
        ASSERT_TRUE(testsupport::Eventually([&] { return m_console->Surfaces().size() == 2; }, 5000, 5));
        m_surface = m_console->Surface(1);
        ASSERT_TRUE(m_surface.IsValid());
        m_playback = PlaybackOn(2, 1);
        m_playback->_InitFaderPos(Half);
        m_engine.emplace(webZub::EngineName);
        m_engine->setSettings(webZub::RemoteAccess::EngineSettings());
        ASSERT_TRUE(m_engine->Start());
    }
    void TearDown() override
    {
        if (m_engine)
            m_engine->stopIt();
        m_engine.reset();
        BoundPage::Clear();
        m_playback.Reset();
        m_surface.Reset();
        m_console.Reset();
        pb::Playback::StaticFinalize();
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        pb::Console::StaticFinalize();
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_playbacks.reset();
        m_hooks.reset();
        m_show.reset();
        m_app.reset();
        webZub::RemoteAccess::Get().Reset();
    }

    // A new playback on a slot of the console surface: slot s is master s + 1.
    pb::HPlayback PlaybackOn(int slot, unsigned int number)
    {
        pb::HPlayback const playback = pb::Playback::FindOrCreate(2, number, false);
        EXPECT_TRUE(playback.IsValid());
        m_surface->SetPlayback(slot, playback, false, false, false, false, false);
        return playback;
    }
    // A new playback at half on a master id of the page.
    pb::HPlayback PlaybackOnPage(pb::MasterId id, unsigned int number)
    {
        pb::HPlayback const playback = pb::Playback::FindOrCreate(2, number, false);
        EXPECT_TRUE(playback.IsValid());
        playback->_InitFaderPos(Half);
        BoundPage::Bind(id, playback);
        return playback;
    }

    std::string Ask(std::string const& method, std::string const& target, std::string const& headers = {},
                    std::string const& body = {})
    {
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
    std::optional<testsupport::TestApplication> m_app;
    std::unique_ptr<testsupport::SecureShow> m_show;
    std::optional<testsupport::RecordingHooks> m_hooks;
    std::optional<testsupport::TestPlaybackHooks> m_playbacks;
    pb::HConsole m_console;
    pb::HSurface m_surface;
    pb::HPlayback m_playback;
    std::optional<skarntest::TestEngine> m_engine;
};

} // namespace webzubtest
