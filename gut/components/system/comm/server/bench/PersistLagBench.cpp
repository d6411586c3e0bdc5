// The lag from a commit to its objects being durable, at 100 commits a
// second: each round commits one changed cue through the active server's
// edit session, which returns once the commit's record of the pass journal
// is synced (the commit thread writes the object file behind it); beside
// SQLite in WAL mode with synchronous=FULL, whose lag is one transaction
// replacing the cue's row with the same binary form.
// Each iteration's time is its lag; the counters give the 99th percentile.

#include "system/comm/server/comm_server.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/tests/StoreTestSupport.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ref = Comm::ObjectRef<Comm::Object>;

// The schema's id, passed wherever its array or an object of it is addressed. It is no count of
// cues; that is Rows.
constexpr unsigned int Cues = 17;
constexpr unsigned int Rows = 100;
constexpr auto Spacing = std::chrono::milliseconds(10);
// At one round per 10 ms, 500 commits take about 5 s and change each of the 100 rows five times.
constexpr benchmark::IterationCount Commits = 500;

// Paces the rounds at one per Spacing; the wait is not part of a lag.
class Pace {
public:
    void Next()
    {
        // The due time moves on from the last due time, not from now, so a slow round does not
        // shift the schedule. If the round due at 10 ms ends at 35 ms, the next one is due at 20
        // ms and starts at once.
        m_due += Spacing;
        std::this_thread::sleep_until(m_due);
    }

private:
    Clock::time_point m_due = Clock::now();
};

// The lags in milliseconds, and the percentile the counters show.
class Lags {
public:
    void Add(Clock::duration lag) { m_ms.push_back(std::chrono::duration<double, std::milli>(lag).count()); }
    void Report(benchmark::State& state)
    {
        // Without a single lag, as when the first round fails, no counters are set; back() below
        // needs an element.
        if (m_ms.empty())
            return;
        std::sort(m_ms.begin(), m_ms.end());
        // The index is cut to a whole number: 500 lags give 500 * 99 / 100 = 495, which leaves
        // four larger ones above it. Sorting also puts the maximum last.
        state.counters["p99_ms"] = m_ms[std::min(m_ms.size() - 1, m_ms.size() * 99 / 100)];
        state.counters["max_ms"] = m_ms.back();
    }

private:
    std::vector<double> m_ms;
};

void LagGut(benchmark::State& state)
{
    xtti::initialise();
    testsupport::EnsureQtCore();
    testsupport::ScopedSharedMemoryPrefix const prefix;
    // The local database's server is this node: the active one.
    testsupport::TestApplication application(L"server");
    // Declared before the server, so the directory is removed only after this function has let go
    // of its server reference.
    testsupport::TempDir dir;
    qor::counted_ref<Comm::Server> server(new Comm::Server(0));
    server->SetName(L"show");
    // Must come before Open: an open server refuses a new path.
    server->SetPath(std::wstring(dir.Path().begin(), dir.Path().end()).c_str());
    Comm::SchemaRef const schema(new storetest::StoreSchema(Cues, L"Cues"));
    schema->SetSimpleIdMapper(Rows);
    server->RegisterSchema(schema);
    if (!server->Open(Task::NullProgress)) {
        state.SkipWithError("the server did not open");
        return;
    }
    std::vector<Comm::ObjectId> ids;
    {
        Comm::EditSession session(*server);
        for (unsigned int n = 0; n < Rows; ++n) {
            Comm::object_reference added;
            session.AddObject(Cues, added, Ref(new Comm::Object), throw_on);
            ids.push_back(added.id);
        }
        if (!session.Commit(throw_on, Task::NullProgress))
            throw std::runtime_error("the bench's setup commit failed");
    }
    Comm::ArrayRef const cues = server->GetArray(Cues);
    Lags lags;
    Pace pace;
    std::size_t next = 0;
    for (auto _ : state) {
        pace.Next();
        // The clock starts before the session is made, so the session, the copy of the object and
        // the commit all count as lag. The reference likewise counts making its object and its
        // bytes.
        Clock::time_point const start = Clock::now();
        Comm::EditSession session(*server);
        // Takes the rows in turn: rounds 0, 100 and 200 all change ids[0].
        Comm::ObjectId const id = ids[next++ % ids.size()];
        Ref const changed(cues->GetObject(id, throw_on)->Clone());
        session.UpdateObject(Cues, id, changed, throw_on);
        // With throw_off a refusal is handled by its return value; the break then still reaches
        // the report and the server's Close below.
        if (!session.Commit(throw_off, Task::NullProgress)) {
            state.SkipWithError("a commit was refused");
            break;
        }
        Clock::time_point const at = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(at - start).count());
        lags.Add(at - start);
    }
    lags.Report(state);
    server->Close(Task::NullProgress);
}

// The bytes bound as the row's body: the sequence number first, then the object as xtti saves it.
std::vector<std::uint8_t> Form(Comm::Object const& object)
{
    testsupport::ByteStream stream;
    stream << std::uint32_t(object.GetSequence());
    xtti::save_object(stream, &object, object.GetTypeCode_private(), Comm::Object::TypeCode);
    return stream.Bytes();
}

void LagReference(benchmark::State& state)
{
    xtti::initialise();
    testsupport::TempDir dir;
    std::string const path = dir / "cues.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE cues(id INTEGER PRIMARY KEY, body BLOB)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        state.SkipWithError("sqlite did not open");
        // SQLite can hand out a handle even when opening fails, so it is closed here too; closing
        // a null handle does nothing.
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt* replace = nullptr;
    // Prepared once and reused, so that parsing the SQL is in no round's lag.
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO cues VALUES(?1, ?2)", -1, &replace, nullptr);
    Lags lags;
    Pace pace;
    unsigned int id = 0;
    std::uint32_t version = 1;
    for (auto _ : state) {
        pace.Next();
        Clock::time_point const start = Clock::now();
        Ref const cue(new Comm::Object);
        cue->SetSequence(3 + id);
        cue->SetVersion(++version);
        std::vector<std::uint8_t> const body = Form(*cue);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int(replace, 1, static_cast<int>(id));
        // SQLITE_TRANSIENT makes SQLite copy the bytes: body ends with the round, while the
        // binding stays on the statement until the next one replaces it.
        sqlite3_bind_blob(replace, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        int const stepped = sqlite3_step(replace);
        // A stepped statement takes new bindings only after a reset.
        sqlite3_reset(replace);
        // The lag must include COMMIT: in WAL mode with synchronous=FULL this is where the log is
        // synced.
        if (stepped != SQLITE_DONE || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            state.SkipWithError("a transaction failed");
            break;
        }
        Clock::duration const lag = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(lag).count());
        lags.Add(lag);
        // Wraps from 99 to 0: the first 100 rounds insert their rows, the later 400 replace them.
        id = (id + 1) % Rows;
    }
    lags.Report(state);
    // The statement goes first; sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(replace);
    sqlite3_close(db);
}

} // namespace

// The fixed count keeps the library from choosing its own number of rounds, and manual time counts
// only what SetIterationTime was given, which leaves out the pacing wait.
BENCHMARK(LagGut)->Name("PersistLag/gut")->Iterations(Commits)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LagReference)
    ->Name("PersistLag/reference")
    ->Iterations(Commits)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
