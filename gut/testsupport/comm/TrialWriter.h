#pragma once

// The crash trials' writer: makes the commits of one run's stream through
// edit sessions on an open trial server, or a client of one, and tells what
// it did and what the server acknowledged in lines that a test reads from
// another process.

#include "system/comm/database/comm_database.h"
#include "system/comm/server/comm_server.h"
#include "testsupport/comm/TrialStream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace testsupport::trials {

class TrialWriter {
public:
    // Lines: "saved <step>" once a commit returned, and "persisted <step>"
    // right after it: a commit that returned is durable, in the datastores'
    // files or in the server's pass journal.
    using Say = std::function<void(std::string const&)>;

    TrialWriter(Comm::Database& database, std::uint64_t seed, std::uint32_t run, Say say);
    ~TrialWriter();
    TrialWriter(TrialWriter const&) = delete;
    TrialWriter& operator=(TrialWriter const&) = delete;

    // Reads the objects the server holds, the state the stream starts on.
    bool Load(std::string& error);
    TrialState const& Start() const { return m_start; }
    // Makes the next `count` commits, `paceMs` apart; false with the reason
    // at the first that the server refuses.
    bool Write(unsigned count, unsigned paceMs, std::string& error);
    // The last step that a persisted line named.
    std::uint32_t Persisted() const { return m_persisted.load(); }

private:
    bool Commit(TrialCommit const& commit, std::string& error);

    Comm::Database& m_database;
    std::uint64_t const m_seed;
    std::uint32_t const m_run;
    Say const m_say;
    TrialState m_start;
    TrialStream m_stream;
    // Per array, the object id of each key.
    std::map<std::uint32_t, std::map<std::uint32_t, Comm::ObjectId>> m_ids;
    std::atomic<std::uint32_t> m_persisted{0};
};

// Waits until the server's datastores hold every commit made, its pass
// journal none; false when that takes longer than the time given.
bool Settle(Comm::Server& server, int timeoutMs);

} // namespace testsupport::trials
