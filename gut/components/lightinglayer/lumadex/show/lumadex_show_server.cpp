#include "lightinglayer/lumadex/show/lumadex_show_server.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive.h"
#include "system/application/gutapplication.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"

namespace Lumadex {

Os::Log::Context const& ShowServerLogContext()
{
    static Os::Log::Context const context("Server", *DatabaseLogContext(), Os::Log::AllButDebug);
    return context;
}

Database::Server::Server(std::uint32_t localId)
    : Comm::Server(localId), m_pIdentRemover(new IdentRemover(*this)), m_pIdentManager(new IdentManager(*this))
{
    ShowServerLogContext();
    Trap(!RegisterService(Comm::ServiceRef(m_pIdentRemover.get())));
    Trap(!RegisterService(Comm::ServiceRef(m_pIdentManager.get())));
}

Database::Server::~Server()
{
    // Closed while the two services are still in the tree, then let go.
    Close(Task::NullProgress);
    UnregisterService(Comm::ServiceRef(m_pIdentManager.get()));
    UnregisterService(Comm::ServiceRef(m_pIdentRemover.get()));
    m_pIdentManager = nullptr;
    m_pIdentRemover = nullptr;
}

Database::Server* Database::Server::Get()
{
    auto* server = dynamic_cast<Server*>(Lumadex::Database::Get());
    if (!server)
        throw qor::invalid(L"show server not set");
    return server;
}

bool Database::Server::Open()
{
    if (!Comm::Server::Open(Task::NullProgress))
        return false;
    // Once, however often it is opened: the array outlives a close.
    if (auto* nodes = dynamic_cast<LogicalNodeArray*>(GetArray(LogicalNodeArray::ArrayId).get())) {
        disconnect(nodes, &Comm::Array::txChangeAsTemplate, this, &Server::rxLogicalNodeChange);
        Verify(connect(nodes, &Comm::Array::txChangeAsTemplate, this, &Server::rxLogicalNodeChange,
                       Qt::DirectConnection));
    }
    return true;
}

void Database::Server::rxLogicalNodeChange(Gut::Signal const& signal)
{
    auto const* change = dynamic_cast<Comm::ObjectMonitor<LogicalNode>::ChangeSignal const*>(&signal);
    auto const* now = change ? dynamic_cast<Lumadex::Server const*>(change->after.get()) : nullptr;
    if (!now)
        return;
    auto const* before = dynamic_cast<Lumadex::Server const*>(change->before.get());
    if (before && before->showDescription == now->showDescription)
        return;
    // The ident file is the one of the directory this server serves: a node
    // record replicated from elsewhere names no directory of this machine.
    qor::gstring const path = GetPath();
    if (now->showPath != path)
        OS_LOG(ShowServerLogContext(), Os::Log::Warning,
               "Show path " << now->showPath.c_str() << " of the server's node is not its own " << path.c_str());
    ShowIdentifier identifier = ShowIdentifier::Get(path.c_str());
    if (!identifier.IsValid())
        return;
    identifier.SetDescription(now->showDescription);
    ShowIdentifier::Set(path.c_str(), identifier);
}

bool Database::Server::Backup(qor::gstring const& archive, qor::gstring const& description)
{
    qor::checked_lock const hold(m_backupLock);
    GutApplication* application = GutApplication::Get();
    Gut::RunState const state = application ? application->GetRunState() : Gut::Running;
    bool const persisting = IsPersistOnCommit();
    if (application)
        application->SetRunState(Gut::Archiving);
    // The directory stands still while it is packed; commits made meanwhile
    // wait in the datastores and are written once persisting is back.
    SetPersistOnCommit(false);
    // A failed backup leaves whatever stood at the path, an earlier backup
    // included.
    bool const done = ShowArchive::Zip(archive.c_str(), GetPath().c_str(), description.c_str());
    SetPersistOnCommit(persisting);
    if (application)
        application->SetRunState(state);
    return done;
}

Database::Server::IdentRemover::IdentRemover(Comm::Server& server)
    : Comm::Service(IdentRemoverId, L"Ident File Remover", nullptr), m_server(server)
{}

bool Database::Server::IdentRemover::Initialize(Task::Progress&)
{
    if (!m_server.IsActiveServer())
        Os::file_delete(Os::make_path(m_server.GetPath().c_str(), ShowIdentifier::FileName.c_str()).c_str());
    return true;
}

} // namespace Lumadex
