#pragma once

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/server/comm_server.h"
#include "system/comm/service/comm_cross_thread_slot.h"
#include "system/comm/service/comm_service.h"
#include "system/os/oslog.h"

#include <cstdint>

namespace Lumadex {

// The service of a show server that keeps the show's ident file the same on
// every server of the show: a server that is not the active one fetches it
// from the active server as it starts; the active server brings its show
// version up to the running software's; and the file is touched whenever
// objects were persisted. Registered by the show server after the service
// that removes the ident file from a backup's copy.
class Database::IdentManager : public Comm::Service {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 100;

    explicit IdentManager(Comm::Server& server);
    // Waits for a touch that runs on the commit thread.
    ~IdentManager() override;

    bool Initialize(Task::Progress& progress) override;
    bool Finalize(Task::Progress&) override { return true; }

    // Fetches the active server's identifier and writes it here; true at
    // once on the active server.
    bool SendSync();
    // Answers a sync request with this server's identifier.
    bool ProcessSync(Net::Stream& stream, Gut::Guid const& sender);

public Q_SLOTS:
    // Called through a cross-thread slot on the server's objectsPersisted: runs
    // on the datastore manager's commit thread, after each persist, not on
    // the main loop nor on libcomm's LAN receiving threads.
    void updateIdent();

private:
    Comm::Server& m_server;
    CommandFunctor<IdentManager> m_syncFunc;
    Comm::CrossThreadSlot m_persisted;
};

// "IdentManager" below "Database", everything but Debug.
Os::Log::Context const& IdentManagerLogContext();

} // namespace Lumadex
