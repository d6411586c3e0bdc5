#pragma once

// Header-only: this machine's console in a playback cloud of a network
// namespace of the caller's own, for tests and benchmarks of what reads and
// moves playbacks: a console program that owns the console, its console
// surface, and a page whose bindings name the playbacks of masters that no
// attached surface holds, as a wing's.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace testsupport {

// Replicas of consoles, pages and playbacks are the test's classes, as the
// control library's are in a program.
inline void BindPlaybackFactories()
{
    [[maybe_unused]] static bool const bound = [] {
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &TestConsole::Factory());
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &TestPage::Factory());
        pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCScenePlayback, &TestPlaybackHooks::Factory());
        return true;
    }();
}

class BoundPage : public TestPage {
public:
    using TestPage::TestPage;
    BoundPage(BoundPage const& other) : TestPage(other) {}

    pb::HPlayback PlaybackForMasterId(pb::MasterId id) const override
    {
        qor::checked_lock hold(BindingLock());
        auto const found = Bindings().find(id);
        return found == Bindings().end() ? pb::HPlayback() : found->second;
    }
    static void Bind(pb::MasterId id, pb::HPlayback const& playback)
    {
        qor::checked_lock hold(BindingLock());
        Bindings()[id] = playback;
    }
    static void Clear()
    {
        qor::checked_lock hold(BindingLock());
        Bindings().clear();
    }

private:
    static qor::checked_mutex& BindingLock()
    {
        static qor::checked_mutex lock;
        return lock;
    }
    static std::map<pb::MasterId, pb::HPlayback>& Bindings()
    {
        static std::map<pb::MasterId, pb::HPlayback> bindings;
        return bindings;
    }
};

class ConsoleCloud {
public:
    static constexpr std::uint16_t CloudPort = 6761;
    static constexpr std::uint32_t Half = 32768;

    // Moves the calling thread into a network namespace of its own, for the
    // rest of its life; Error() tells when it could not.
    ConsoleCloud() : m_error(EnterNetNamespace())
    {
        if (!m_error.empty())
            m_error = "needs a network namespace of its own: " + m_error;
    }
    // Stays in the calling thread's namespace: for a child program started
    // in a namespace its parent made.
    struct InCallersNamespace {};
    explicit ConsoleCloud(InCallersNamespace) {}
    ~ConsoleCloud()
    {
        if (!m_started)
            return;
        BoundPage::Clear();
        m_surface.Reset();
        m_console.Reset();
        pb::Playback::StaticFinalize();
        if (pb::Cloud()->IsInitialized())
            pb::Finalize();
        pb::Console::StaticFinalize();
        ZubNet::Get()->Shutdown();
        m_playbacks.reset();
        m_hooks.reset();
        m_show.reset();
        m_app.reset();
    }
    ConsoleCloud(ConsoleCloud const&) = delete;
    ConsoleCloud& operator=(ConsoleCloud const&) = delete;

    std::string const& Error() const { return m_error; }

    // The node index the console's program takes, as each console of a LAN
    // has one of its own (a node of index 0 speaks to nobody but itself);
    // before Start.
    void UseNodeIndex(unsigned int index)
    {
        m_netnum = "-netnum=" + std::to_string(index);
        m_arguments[1] = m_netnum.c_str();
    }

    // Joins the show's playback cloud alone and makes the console, with a
    // page of `pageNew` and a console of `consoleNew` when given; false
    // when it could not.
    bool Start(pb::Page* (*pageNew)() = nullptr, pb::Console* (*consoleNew)() = nullptr)
    {
        m_started = true;
        if (m_netnum.empty())
            m_app.emplace(L"console", 0, nullptr, Critical);
        else
            m_app.emplace(L"console", 2, m_arguments, Critical);
        m_app->PumpWaits();
        m_show = std::make_unique<SecureShow>();
        m_show->AddUser(L"operator");
        m_show->AddMyNode(L"operator");
        if (!ZubNet::Get()->Initialize(CloudPort))
            return false;
        BindPlaybackFactories();
        m_hooks.emplace();
        m_playbacks.emplace();
        m_hooks->consoleStatics = true;
        pb::HookTable().consoleNew = consoleNew ? consoleNew : []() -> pb::Console* { return new TestConsole(); };
        pb::HookTable().pageNew = pageNew ? pageNew : []() -> pb::Page* { return new BoundPage(); };
        m_hooks->playbackGroup = true;
        pb::Initialize();
        m_console = pb::Console::Local(throw_on);
        if (!m_console.IsValid() || !Eventually([&] { return m_console->Surfaces().size() == 2; }, 5000, 5))
            return false;
        m_surface = m_console->Surface(1);
        return m_surface.IsValid();
    }

    // A new playback at half on a slot of the console surface: slot s is master s + 1.
    pb::HPlayback PlaybackOn(int slot, unsigned int number) { return PlaybackOn(m_surface, slot, number); }
    // A wing of the console with its masters, surface `number`; empty when it could not be made.
    pb::HSurface AddWing(int number, int masters)
    {
        pb::HSurface const wing(pb::Cloud()->Push(new pb::Surface(number, masters, true, false, false, pb::ObjSurface),
                                                  cloud::Cloud::DirectMode, true, false));
        if (wing.IsValid())
            m_console->AddSurface(wing);
        return wing;
    }
    // A new playback at half on a slot of a surface.
    pb::HPlayback PlaybackOn(pb::HSurface const& surface, int slot, unsigned int number)
    {
        pb::HPlayback const playback = pb::Playback::FindOrCreate(2, number, false);
        if (playback.IsValid()) {
            playback->_InitFaderPos(Half);
            surface->SetPlayback(slot, playback, false, false, false, false, false);
        }
        return playback;
    }
    // A new playback at half on a master id of the page.
    pb::HPlayback PlaybackOnPage(pb::MasterId id, unsigned int number)
    {
        pb::HPlayback const playback = pb::Playback::FindOrCreate(2, number, false);
        if (playback.IsValid()) {
            playback->_InitFaderPos(Half);
            BoundPage::Bind(id, playback);
        }
        return playback;
    }
    TestApplication& Application() { return *m_app; }
    pb::HConsole const& Console() const { return m_console; }

private:
    std::string m_error;
    std::string m_netnum;
    char const* m_arguments[3] = {"console", nullptr, nullptr};
    bool m_started = false;
    std::optional<TestApplication> m_app;
    std::unique_ptr<SecureShow> m_show;
    std::optional<RecordingHooks> m_hooks;
    std::optional<TestPlaybackHooks> m_playbacks;
    pb::HConsole m_console;
    pb::HSurface m_surface;
};

} // namespace testsupport
