// Objects made durable one at a time: a save of one changed object of a
// 100-object array hands it to the datastore manager, whose commit thread
// writes it as an object file (temporary, fsync, rename, directory fsync),
// and the round ends with objectsPersisted; beside SQLite in WAL mode with
// synchronous=FULL, one transaction per object replacing its row with the
// same binary form.

#include "system/comm/store/comm_datastore_manager.h"

#include "system/comm/store/tests/StoreTestSupport.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int Cues = 17;
constexpr unsigned int Rows = 100;

// A plain stored object at its next version, as a commit hands it over.
Ref Cue(unsigned int id, std::uint32_t version)
{
    auto* cue = new Comm::Object;
    cue->SetSequence(3 + id);
    cue->SetVersion(version);
    return Ref(cue);
}

// Counts the passes that made everything durable, for the saver to wait on.
class Persisted {
public:
    void Add()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_count;
        }
        m_done.notify_one();
    }
    void AwaitCount(std::uint64_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_done.wait(hold, [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    std::uint64_t m_count = 0;
};

void DurableGut(benchmark::State& state)
{
    xtti::initialise();
    testsupport::TempDir dir;
    qor::counted_ref<testsupport::MemoryDatabase> server{new testsupport::MemoryDatabase(0, true)};
    server->SetName(L"show");
    server->RegisterSchema(Comm::SchemaRef(new storetest::StoreSchema(Cues, L"Cues")));
    qor::counted_ref<storetest::TestIdMappers> mappers{new storetest::TestIdMappers};
    mappers->known = {Cues};
    Comm::DatastoreManagerRef manager{new Comm::DatastoreManager(Comm::DatastoreManager::ServiceId, *server, mappers)};
    server->RegisterService(Comm::ServiceRef(manager.get()));
    manager->SetRootDirectory(std::wstring(dir.Path().begin(), dir.Path().end()).c_str());
    if (!manager->Initialize(Task::NullProgress)) {
        state.SkipWithError("the datastore manager did not come up");
        return;
    }
    Persisted persisted;
    QObject::connect(
        manager.get(), &Comm::DatastoreManager::objectsPersisted, manager.get(), [&] { persisted.Add(); },
        Qt::DirectConnection);
    unsigned int id = 0;
    std::uint64_t rounds = 0;
    std::uint32_t version = 1;
    for (auto _ : state) {
        if (!manager->SaveObjects({{Cues, {{id, Cue(id, ++version)}}}})) {
            state.SkipWithError("a save was refused");
            break;
        }
        persisted.AwaitCount(++rounds);
        id = (id + 1) % Rows;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    manager->SetCommitEnabled(false);
}

void Check(benchmark::State& state, int code, char const* what)
{
    if (code != SQLITE_OK && code != SQLITE_DONE)
        state.SkipWithError(what);
}

// The object's stored form: its sequence number, then the object type-coded.
std::vector<std::uint8_t> Form(Comm::Object const& object)
{
    testsupport::ByteStream stream;
    stream << std::uint32_t(object.GetSequence());
    xtti::save_object(stream, &object, object.GetTypeCode_private(), Comm::Object::TypeCode);
    return stream.Bytes();
}

void DurableReference(benchmark::State& state)
{
    xtti::initialise();
    testsupport::TempDir dir;
    std::string const path = dir / "cues.db";
    sqlite3* db = nullptr;
    Check(state, sqlite3_open(path.c_str(), &db), "open");
    Check(state,
          sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                       "CREATE TABLE cues(id INTEGER PRIMARY KEY, body BLOB)",
                       nullptr, nullptr, nullptr),
          "schema");
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* replace = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO cues VALUES(?1, ?2)", -1, &replace, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    unsigned int id = 0;
    std::uint32_t version = 1;
    for (auto _ : state) {
        Ref const cue = Cue(id, ++version);
        std::vector<std::uint8_t> const body = Form(*cue);
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_int(replace, 1, static_cast<int>(id));
        sqlite3_bind_blob(replace, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        Check(state, sqlite3_step(replace), "replace");
        sqlite3_reset(replace);
        Check(state, sqlite3_step(commit), "commit");
        sqlite3_reset(commit);
        id = (id + 1) % Rows;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    sqlite3_finalize(begin);
    sqlite3_finalize(replace);
    sqlite3_finalize(commit);
    sqlite3_close(db);
}

} // namespace

// Objects per second are the wall clock's: both wait on the file system.
BENCHMARK(DurableGut)->Name("Durable/gut")->UseRealTime();
BENCHMARK(DurableReference)->Name("Durable/reference")->UseRealTime();
