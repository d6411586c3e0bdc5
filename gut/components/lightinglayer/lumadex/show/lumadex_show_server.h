#pragma once

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_ident_manager.h"
#include "system/comm/server/comm_server.h"
#include "system/comm/service/comm_service.h"
#include "system/messaging/gut_signal.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <cstdint>

namespace Lumadex {

// The server database of a show: the object store's server with the two
// services that look after the show's ident file, and backups of the
// served show as archives. A host builds it, makes it the current show
// database, registers the show's schemas and opens it.
class Database::Server : public Comm::Server {
    Q_OBJECT

public:
    // Removes the ident file from a backup server's copy of the show, so that
    // only the active server's directory carries the show's identity until
    // the ident manager has fetched it.
    class IdentRemover;

    static constexpr std::uint32_t IdentRemoverId = 2;

    explicit Server(std::uint32_t localId);
    ~Server() override;

    // The current show database as a show server; qor::invalid "show server
    // not set" when it is another database, "show database not set" when
    // there is none.
    static Server* Get();

    using Comm::Server::Open;
    // Opens without progress reports, then follows the server's own logical
    // node, whose description names the show.
    virtual bool Open();

    // Packs the show directory into the archive with the description while
    // commits stay in memory; false, with no archive left, when packing
    // fails or throws. The run state and the persisting are as before after.
    bool Backup(qor::gstring const& archive, qor::gstring const& description);

public Q_SLOTS:
    // A new description of the server's own node becomes the description in
    // the show's ident file. Connected Qt::DirectConnection to the logical
    // node array's txChangeAsTemplate, which its monitor emits from the local
    // message loop: runs on the main loop's thread.
    void rxLogicalNodeChange(Gut::Signal const& signal);

private:
    qor::counted_ref<IdentRemover> m_pIdentRemover;
    qor::counted_ref<IdentManager> m_pIdentManager;
    // One backup at a time: the outermost of the show's locks, held while
    // the backup takes the database's and the archive's.
    qor::checked_mutex m_backupLock;
};

class Database::Server::IdentRemover : public Comm::Service {
public:
    explicit IdentRemover(Comm::Server& server);

    // Always true: a backup without an ident file is the expected state.
    bool Initialize(Task::Progress& progress) override;
    bool Finalize(Task::Progress&) override { return true; }

private:
    Comm::Server& m_server;
};

// "Server" below "Database", everything but Debug.
Os::Log::Context const& ShowServerLogContext();

} // namespace Lumadex
