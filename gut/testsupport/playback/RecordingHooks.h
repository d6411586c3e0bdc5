#pragma once

// Header-only: include from tests, fuzz targets and benchmarks that link
// libplayback.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_show_state.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A console and a page of the test's own kind, as the playback-control
// library's subclasses would be: they count what the library calls on them.
class TestConsole : public pb::Console {
public:
    using pb::Console::Console;
    TestConsole(TestConsole const& other) : pb::Console(other) {}

    void OnChosenMasterChangedSignal(unsigned int id) override
    {
        qor::checked_lock hold(m_callLock);
        m_chosen.push_back(id);
    }
    void OnSelectedMastersChangedSignal(pb::MasterIdSet const& masters) override
    {
        qor::checked_lock hold(m_callLock);
        m_selections.push_back(masters);
    }
    void OnGmDboToggle(bool on) override
    {
        qor::checked_lock hold(m_callLock);
        m_toggles.push_back(on ? 1u : 0u);
    }
    void SetChooseLeds(unsigned int previous, unsigned int id) const override
    {
        qor::checked_lock hold(m_callLock);
        m_chooseLeds.emplace_back(previous, id);
    }
    void RefreshRateLed() override { rateLedRefreshes.fetch_add(1); }

    std::vector<unsigned int> Chosen() const
    {
        qor::checked_lock hold(m_callLock);
        return m_chosen;
    }
    std::vector<unsigned int> Toggles() const
    {
        qor::checked_lock hold(m_callLock);
        return m_toggles;
    }
    std::vector<pb::MasterIdSet> Selections() const
    {
        qor::checked_lock hold(m_callLock);
        return m_selections;
    }
    std::vector<std::pair<unsigned int, unsigned int>> ChooseLeds() const
    {
        qor::checked_lock hold(m_callLock);
        return m_chooseLeds;
    }

    std::atomic<int> rateLedRefreshes{0};

    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<TestConsole> factory;
        return factory;
    }

private:
    mutable qor::checked_mutex m_callLock;
    std::vector<unsigned int> m_chosen GUT_GUARDED_BY(m_callLock);
    std::vector<unsigned int> m_toggles GUT_GUARDED_BY(m_callLock);
    std::vector<pb::MasterIdSet> m_selections GUT_GUARDED_BY(m_callLock);
    mutable std::vector<std::pair<unsigned int, unsigned int>> m_chooseLeds GUT_GUARDED_BY(m_callLock);
};

class TestPage : public pb::Page {
public:
    using pb::Page::Page;
    TestPage(TestPage const& other) : pb::Page(other) {}

    void UnrefPlaybacks(bool keep) override
    {
        unrefs.fetch_add(1);
        unrefKeep = keep;
    }
    void GarbageCollectPlaybackRefs() override { collections.fetch_add(1); }
    pb::HPlayback PlaybackForMasterId(pb::MasterId id) const override
    {
        askedMaster.store(id);
        return {};
    }
    void AddGMEntry(cloud::HObject<pb::Surface> const&) override { gmEntries.fetch_add(1); }
    void DeskLocked(bool locked) override
    {
        deskLocks.fetch_add(1);
        lastDeskLock = locked;
    }
    void OnGMToggle(bool down, int, unsigned int) override
    {
        gmToggles.fetch_add(1);
        lastGMToggle = down;
    }

    std::atomic<int> unrefs{0};
    std::atomic<bool> unrefKeep{true};
    std::atomic<int> collections{0};
    mutable std::atomic<pb::MasterId> askedMaster{0};
    std::atomic<int> gmEntries{0};
    std::atomic<int> deskLocks{0};
    std::atomic<bool> lastDeskLock{false};
    std::atomic<int> gmToggles{0};
    std::atomic<bool> lastGMToggle{false};

    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<TestPage> factory;
        return factory;
    }
};

// Fills the playback library's hook table for its scope with recorders of
// every call, in order, and gives the table back as it was. Each entry is
// the hook's name, followed by what the probe (when set) says of the state
// at the call (it may also act there, as a peer would). The console and page hooks return the test's subclasses; the
// message hook answers `handleResult`. One at a time per process.
class RecordingHooks {
public:
    struct Refresh {
        std::uint32_t now;
        std::uint32_t previous;
        std::uint32_t elapsed;
    };

    RecordingHooks() : m_saved(pb::HookTable())
    {
        s_current = this;
        pb::Hooks& table = pb::HookTable();
        table.playbackStaticInitialize = [] {
            s_current->Record("Playback::X_StaticInitialize");
            if (s_current->playbackGroup)
                pb::Playback::parray = pb::Cloud()->Group(pb::GroupPlayback);
        };
        table.playbackStaticJoinNetwork = [] {
            s_current->Record("Playback::X_StaticJoinNetwork");
            if (s_current->showStateBefore) {
                cloud::HObject<cloud::Object> const pushed = pb::Cloud()->Push(
                    new pb::ShowState(pb::Cloud(), pb::GroupShowState), cloud::Cloud::DirectMode, true, false);
                pushed->PostLink(cloud::HConstObject<cloud::Object>(pushed));
            }
        };
        table.playbackStaticPostGo = [] { s_current->Record("Playback::X_StaticPostGo"); };
        table.playbackTimerRefresh = [](Os::TimeMs now, Os::TimeMs previous, Os::TimeMs elapsed) {
            s_current->Record("Playback::X_TimerRefresh");
            qor::checked_lock hold(s_current->m_lock);
            s_current->m_refreshes.push_back(Refresh{now, previous, elapsed});
        };
        table.playbackStaticFinalize = [] { s_current->Record("Playback::X_StaticFinalize"); };
        table.playbackStaticPostCloudFinalize = [] { s_current->Record("Playback::X_StaticPostCloudFinalize"); };
        table.playbackNew = [](pb::PlaybackCreateStruct const&) -> pb::Playback* {
            s_current->Record("Playback::X_New");
            return nullptr;
        };
        table.consoleStaticInitialize = [] {
            s_current->Record("Console::X_StaticInitialize");
            if (s_current->consoleStatics)
                pb::Console::StaticInitialize();
        };
        table.consoleStaticJoinNetwork = [] {
            s_current->Record("Console::X_StaticJoinNetwork");
            if (s_current->consoleStatics)
                pb::Console::StaticJoinNetwork();
        };
        table.consoleStaticPostGo = [] {
            s_current->Record("Console::X_StaticPostGo");
            if (s_current->consoleStatics)
                pb::Console::StaticPostGo();
        };
        table.consoleStaticFinalize = [] {
            s_current->Record("Console::X_StaticFinalize");
            if (s_current->consoleStatics)
                pb::Console::StaticFinalize();
        };
        table.consoleNew = []() -> pb::Console* {
            s_current->Record("Console::X_New");
            return new TestConsole();
        };
        table.pageNew = []() -> pb::Page* {
            s_current->Record("Page::X_New");
            return new TestPage();
        };
        table.handleMessage = [](Gut::Message const& message) {
            s_current->Record("X_HandleMessage");
            qor::checked_lock hold(s_current->m_lock);
            s_current->m_messages.push_back(message);
            return s_current->handleResult.load();
        };
        table.initGutMessageCache = [](Comm::ConstObjectRef<Lumadex::Preferences>) {
            s_current->Record("X_InitGutMessageCache");
        };
    }
    ~RecordingHooks()
    {
        pb::HookTable() = m_saved;
        s_current = nullptr;
    }
    RecordingHooks(RecordingHooks const&) = delete;
    RecordingHooks& operator=(RecordingHooks const&) = delete;

    // Asked at every call with the hook's name, on the calling thread; set
    // before the library starts.
    std::function<std::string(std::string const& hook)> probe;
    // The console hooks also run the console's statics, as the control
    // library's do: a console process then waits for its console at the
    // start. Set before the library starts.
    std::atomic<bool> consoleStatics{false};
    // The playback start hook binds the playback group to the class, as the
    // control library's does. Set before the library starts.
    std::atomic<bool> playbackGroup{false};
    // The network hook pushes the show state a console that came first would
    // have: a node that is no console then finds one. Set before the start.
    std::atomic<bool> showStateBefore{false};
    std::atomic<bool> handleResult{true};

    std::vector<std::string> Calls() const
    {
        qor::checked_lock hold(m_lock);
        return m_calls;
    }
    std::vector<Refresh> Refreshes() const
    {
        qor::checked_lock hold(m_lock);
        return m_refreshes;
    }
    std::vector<Gut::Message> Messages() const
    {
        qor::checked_lock hold(m_lock);
        return m_messages;
    }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_calls.clear();
        m_refreshes.clear();
        m_messages.clear();
    }

private:
    void Record(std::string name)
    {
        if (probe) {
            std::string const probed = probe(name);
            name.append(" ").append(probed);
        }
        qor::checked_lock hold(m_lock);
        m_calls.push_back(std::move(name));
    }

    static inline RecordingHooks* s_current = nullptr;

    pb::Hooks const m_saved;
    mutable qor::checked_mutex m_lock;
    std::vector<std::string> m_calls GUT_GUARDED_BY(m_lock);
    std::vector<Refresh> m_refreshes GUT_GUARDED_BY(m_lock);
    std::vector<Gut::Message> m_messages GUT_GUARDED_BY(m_lock);
};

} // namespace testsupport
