/*
 * Reads and writes the ident file at the server's path and keeps no identifier in memory between
 * calls. At start, Initialize takes one of two ways: a server that is not active goes through
 * SendSync, whose request is answered by ProcessSync on the active server, while the active server
 * checks the stored version against its own. Afterwards the persisted signal leads to updateIdent.
 */
#include "lightinglayer/lumadex/show/lumadex_ident_manager.h"

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_ident_sync.h"
#include "system/application/gutapplication.h"
#include "system/net/stream.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"

#include <tuple>

namespace Lumadex {

namespace {

// Tuples compare from the left, so 3.2.9 is below 3.3.0. This gives the order that decides which
// software is newer.
auto Numbers(ShowVersion const& version)
{
    return std::make_tuple(version.GetMajorRevision(), version.GetMinorRevision(), version.GetIssue());
}

} // namespace

Os::Log::Context const& IdentManagerLogContext()
{
    static Os::Log::Context const context("IdentManager", *DatabaseLogContext(), Os::Log::AllButDebug);
    return context;
}

Database::IdentManager::IdentManager(Comm::Server& server)
    : Comm::Service(ServiceId, L"Ident File Sync Manager", nullptr), m_server(server),
      m_syncFunc(this, &IdentManager::ProcessSync)
{
    IdentManagerLogContext();
    // Only the show's servers ask for its identity: they are the ones that
    // keep a copy of the show.
    Trap(!RegisterCommand(IdentSync::SyncCommand, m_syncFunc, Access::InstanceServer));
    Verify(m_persisted.Connect(&m_server, &Comm::Server::objectsPersisted, this, [this] { updateIdent(); }));
}

Database::IdentManager::~IdentManager()
{
    // Closed before the members are destroyed, since the slot's lambda calls updateIdent, which
    // still uses m_server.
    m_persisted.Close();
}

bool Database::IdentManager::Initialize(Task::Progress&)
{
    // The result of the sync is the result of the start, so a failed fetch makes Initialize fail.
    if (!m_server.IsActiveServer())
        return SendSync();
    qor::gstring const path = m_server.GetPath();
    ShowIdentifier identifier = ShowIdentifier::Get(path.c_str());
    // With no valid ident file there is no version to bring up to date, which is not an error.
    if (!identifier.IsValid())
        return true;
    ShowVersion const running(GutApplication::Get()->GetSoftwareVersion());
    ShowVersion const& stored = identifier.GetShowVersion();
    if (running == stored)
        return true;
    // A show that newer software wrote keeps its version: writing ours would
    // claim its data in a form this software never wrote.
    if (Numbers(running) < Numbers(stored)) {
        OS_LOG(IdentManagerLogContext(), Os::Log::Warning,
               "Show " << path.c_str() << " is of version" << stored.MakeDisplayString().c_str()
                       << ", newer than this software" << running.MakeDisplayString().c_str());
        return true;
    }
    // Just the version is replaced; the rest of the identifier goes back as it was read.
    identifier.SetShowVersion(running);
    return ShowIdentifier::Set(path.c_str(), identifier);
}

bool Database::IdentManager::SendSync()
{
    Os::Log::Context const& context = IdentManagerLogContext();
    if (m_server.IsActiveServer()) {
        OS_LOG(context, Os::Log::Debug, "Database is active server");
        return true;
    }
    Gut::Guid const server = m_server.GetServerId();
    qor::string<char> const name = server.GetTextName(true);
    OS_LOG(context, Os::Log::Debug, "Syncing show identifier from " << name.c_str());
    // One stream serves both ways: it carries the request out, and after Transact the reply is
    // read from it.
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    IdentSync::WriteRequest(stream);
    stream.EndMessage();
    if (Transact(server, stream, Task::NullProgress) != Success)
        return false;
    // Decoded in full before anything is written, so a malformed reply leaves the existing ident
    // file untouched.
    std::optional<ShowIdentifier> const identifier = IdentSync::ReadIdentifier(stream);
    if (!identifier) {
        OS_LOG(context, Os::Log::Error, "Malformed sync from " << name.c_str());
        return false;
    }
    qor::gstring const path = m_server.GetPath();
    if (!ShowIdentifier::Set(path.c_str(), *identifier)) {
        OS_LOG(context, Os::Log::Error, "Write failure of ident to path " << path.c_str());
        return false;
    }
    return true;
}

bool Database::IdentManager::ProcessSync(Net::Stream& stream, Gut::Guid const&)
{
    // Read from disk for each request, so the reply reflects the file as it is now. An invalid
    // identifier is passed as null, which WriteReply turns into the NoIdentFile status.
    ShowIdentifier const identifier = ShowIdentifier::Get(m_server.GetPath().c_str());
    stream.BeginMessage();
    IdentSync::WriteReply(stream, identifier.IsValid() ? &identifier : nullptr);
    stream.EndMessage();
    return stream.ocommit();
}

void Database::IdentManager::updateIdent()
{
    qor::gstring const path = m_server.GetPath();
    OS_LOG(IdentManagerLogContext(), Os::Log::Debug, "Updating show ident " << path.c_str());
    ShowIdentifier::Update(path.c_str());
}

} // namespace Lumadex
