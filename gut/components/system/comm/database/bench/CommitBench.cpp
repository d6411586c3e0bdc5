// Single-object commits on the active server of a database in memory: an
// edit session holds a changed copy of one object of a 100-object array and commits it
// (revised, validated and merged under the array's lock, announced after),
// beside SQLite's single-row transactions on a file in WAL mode with
// synchronous=NORMAL, the same change of one row of a 100-row table.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int Cues = 17;
constexpr unsigned int Rows = 100;

void CommitGut(benchmark::State& state)
{
    xtti::initialise();
    // The application is this node, the local database's active server.
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application(L"commitbench");
    qor::counted_ref<testsupport::MemoryDatabase> database(new testsupport::MemoryDatabase(0, false));
    database->RegisterSchema(Comm::SchemaRef(new Comm::Schema(Cues, L"Cues")));
    for (unsigned int id = 0; id < Rows; ++id) {
        auto* cue = new Comm::Object;
        cue->SetSequence(3 + id);
        cue->SetVersion(1);
        database->stored[Cues].emplace(id, Ref(cue));
    }
    if (!database->Initialize(Task::NullProgress) || !database->IsActiveServer()) {
        state.SkipWithError("the database did not come up as its own active server");
        return;
    }
    Comm::ArrayRef const array = database->GetArray(Cues);
    unsigned int id = 0;
    for (auto _ : state) {
        Comm::EditSession session(*database);
        // The writer's own copy, as a change makes it.
        Ref cue = array->GetObject(id, throw_off);
        cue.clone();
        session.UpdateObject(Cues, id, cue, throw_off);
        if (!session.Commit(throw_off, Task::NullProgress)) {
            state.SkipWithError("a commit was refused");
            break;
        }
        id = (id + 1) % Rows;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void Check(benchmark::State& state, int code, char const* what)
{
    if (code != SQLITE_OK && code != SQLITE_DONE)
        state.SkipWithError(what);
}

void CommitReference(benchmark::State& state)
{
    testsupport::TempDir dir;
    std::string const path = dir / "cues.db";
    sqlite3* db = nullptr;
    Check(state, sqlite3_open(path.c_str(), &db), "open");
    Check(state,
          sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                       "CREATE TABLE cues(id INTEGER PRIMARY KEY, number INTEGER, level INTEGER,"
                       " version INTEGER)",
                       nullptr, nullptr, nullptr),
          "schema");
    for (unsigned int id = 0; id < Rows; ++id) {
        std::string const insert = "INSERT INTO cues VALUES(" + std::to_string(id) + "," + std::to_string(id) + ",0,1)";
        Check(state, sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), "rows");
    }
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    // The same check a commit makes: the row changes only from the version it was read at.
    sqlite3_prepare_v2(db, "UPDATE cues SET level=?1, version=?3+1 WHERE id=?2 AND version=?3", -1, &update, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    std::vector<int> versions(Rows, 1);
    unsigned int id = 0;
    unsigned int level = 0;
    for (auto _ : state) {
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_int(update, 1, static_cast<int>(++level));
        sqlite3_bind_int(update, 2, static_cast<int>(id));
        sqlite3_bind_int(update, 3, versions[id]++);
        Check(state, sqlite3_step(update), "update");
        sqlite3_reset(update);
        if (sqlite3_changes(db) != 1)
            state.SkipWithError("a row was not changed");
        Check(state, sqlite3_step(commit), "commit");
        sqlite3_reset(commit);
        id = (id + 1) % Rows;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    sqlite3_finalize(begin);
    sqlite3_finalize(update);
    sqlite3_finalize(commit);
    sqlite3_close(db);
}

} // namespace

// Commits per second are the wall clock's: SQLite's writes wait on the file system.
BENCHMARK(CommitGut)->Name("Commit/gut")->UseRealTime();
BENCHMARK(CommitReference)->Name("Commit/reference")->UseRealTime();
