#pragma once

#include "system/comm/schema/comm_schema.h"
#include "system/comm/server/comm_server.h"
#include "system/os/oslog.h"

namespace Lumadex {

// The schema of array 0, the show's one-of-a-kind records: the DMX map, the
// white-point choice, the clock triggers, the shared preferences, the chat
// history and the asset hierarchy. A served show always has them: those
// missing are made when the server starts its schemas.
class LumadexSchema : public Comm::Schema {
public:
    static constexpr unsigned int ArrayId = 0;

    using Comm::Schema::Schema;

    // Adds each missing public object; false, with a Critical line, when the
    // array is missing or an object cannot be added.
    bool Initialize(Comm::Server& server) const override;
    // Once Initialize made the shared preferences, they take the old default
    // user's settings.
    bool postInit(Comm::Server& server) const override;

    bool SharedPreferencesCreated() const { return m_sharedPrefsCreated; }

private:
    // Of the server's last start; both run on the thread that opens it.
    mutable bool m_sharedPrefsCreated = false;
};

// The process's one public-objects schema, made on the first call.
Comm::SchemaRef GetSchema();

// For the host that serves the show: rebuilds the highlight palette when
// its body is there with an empty look, committing the rebuild; a failure of
// the rebuild or its commit leaves the look empty.
void PerformServerShowCheck();

// "Public" below "Lumadex".
Os::Log::Context const& PublicLogContext();

} // namespace Lumadex
