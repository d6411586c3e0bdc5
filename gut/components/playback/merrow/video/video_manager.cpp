/*
 * Shares one engine among all fixtures on the same router, keyed by the protocol and address from
 * Engine::UniqueId(). AddSource() makes the engine for the first fixture and RemoveSource()
 * deletes it after the last, both under the write lock. Refresh() and GetSource() read the same
 * map under the read lock. Clean() empties the map first and then stops the kind threads.
 */
#include "playback/merrow/video/video_manager.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/video/video_engine.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_qthread.h"

#include "system/qorlib/globals.h"

namespace pb::Video {

namespace {

#define MANAGER_LOG(severity, message) OS_LOG(ManagerLogContext(), (severity), message)

// The engine's tear-down empties the manager, which sits above it.
[[maybe_unused]] bool const hooked = [] {
    Boss::AddOutputHooks(Boss::OutputHooks{[] { Manager::Get().Clean(); }});
    return true;
}();

} // namespace

Os::Log::Context const& ManagerLogContext()
{
    static Os::Log::Context context("Manager", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

Manager& Manager::Get()
{
    static Manager manager;
    return manager;
}

Manager::Manager()
{
    // The drivers' threads outlive the manager, whose end cleans the drivers.
    MakeKindThreads();
    MANAGER_LOG(Os::Log::Information, "Video manager started");
}

Manager::~Manager()
{
    Clean();
}

bool Manager::AddSource(std::uint32_t fixture, QString const& id)
{
    QString unique;
    if (!Engine::UniqueId(id, unique))
        return false;
    // Held from the search to the insertion, so two fixtures arriving together cannot make two
    // engines for one router.
    Os::WriteKey hold(m_lock);
    auto const found = m_engines.find(unique);
    if (found == m_engines.end()) {
        std::unique_ptr<Engine> engine(Engine::Create(id));
        if (!engine)
            return true;
        // Taken before the pointer is moved into the map; the engine itself stays where it is, so
        // the reference remains valid.
        Engine& made = *engine;
        auto const pInsert = m_engines.emplace(unique, std::move(engine));
        Trap(!pInsert.second);
        made.AddFixture(fixture, id);
        MANAGER_LOG(Os::Log::Information,
                    "Adding source: " << Narrow(unique).constData() << ", adding fixture " << fixture);
    } else {
        found->second->AddFixture(fixture, id);
        MANAGER_LOG(Os::Log::Information,
                    "Found source: " << Narrow(unique).constData() << " adding fixture " << fixture);
    }
    return true;
}

void Manager::RemoveSource(std::uint32_t fixture, QString const& id)
{
    QString unique;
    if (!Engine::UniqueId(id, unique))
        return;
    Os::WriteKey hold(m_lock);
    auto const found = m_engines.find(unique);
    if (found == m_engines.end())
        return;
    MANAGER_LOG(Os::Log::Information, "Removing fixture: " << fixture);
    // A count above zero means that other fixtures still use the router.
    if (found->second->RemoveFixture(fixture) != 0)
        return;
    MANAGER_LOG(Os::Log::Information, "Removing source: " << Narrow(unique).constData());
    found->second->Clean();
    m_engines.erase(found);
}

// The read lock ends on return, so the pointer holds only until RemoveSource() or Clean() deletes
// that engine.
Engine* Manager::GetSource(unsigned int fixture) const
{
    Os::ReadKey hold(m_lock);
    for (auto const& [unique, engine] : m_engines)
        if (engine->HasFixture(fixture))
            return engine.get();
    return nullptr;
}

void Manager::Refresh()
{
    Os::ReadKey hold(m_lock);
    // A separate pass, so that no driver refreshes before the reports of all routers are in the
    // parameters.
    for (auto const& [unique, engine] : m_engines)
        engine->ApplyExternal();
    for (auto const& [unique, engine] : m_engines)
        engine->Refresh();
}

void Manager::Clean()
{
    {
        Os::WriteKey hold(m_lock);
        for (auto& [unique, engine] : m_engines) {
            engine->Clean();
            engine->Finish();
            // The entry holds null until clear(); the write lock keeps readers from meeting it.
            // That lock is released before the wait for the threads.
            engine.reset();
        }
        m_engines.clear();
    }
    // A kind whose last router went earlier keeps its thread until now.
    FinishKindThreads();
    MANAGER_LOG(Os::Log::Information, "Video manager Cleaned");
}

} // namespace pb::Video
