// Commits made durable one at a time: a save of one or ten changed objects
// of a 100-object array returns once its record of the pass journal is
// synced, while the commit thread writes the object files behind it (the
// time it still took once the last save returned is the counter drain_ms);
// beside SQLite in WAL mode with synchronous=FULL, one transaction per
// commit replacing the objects' rows with the same binary form.
//
// Small commits beside large ones: the latency of a save of one small
// object, alone and while another thread saves a 64 MiB object again and
// again (waiting each time for the datastores to write it, as a writer of
// large objects does); p50 and p99 in counters, and beside them the same
// small transactions of SQLite while another connection replaces a 64 MiB
// row, and the same files' writes in plain system calls: each small record
// appended to a journal and synced, each large save a 64 MiB file written
// and synced with its name, then a 64 MiB file written beside its target,
// synced and renamed over it.

#include "system/comm/store/comm_datastore_manager.h"

#include "system/comm/store/tests/StoreTestSupport.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace commbench {

// A stored object of a given size: a text of its own.
struct Media : Comm::Object {
    static constexpr xtti::type_code TypeCode = 60591;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    QString text;
    static xtti::member_map const member_list;
};

} // namespace commbench

xtti::member_map const commbench::Media::member_list =
    XTTI_MEMBERS(commbench::Media, XTTI_MEMBER(text, 1645, 1), XTTI_BASE(Comm::Object, 54, 2, L"Comm::Object"));
XTTI_CLASS(commbench_Media, commbench::Media, commbench::Media::TypeCode, "commbench::Media",
           commbench::Media::member_list, lifecycle);

namespace {

using Ref = Comm::ObjectRef<Comm::Object>;

constexpr unsigned int Large = 1000;
constexpr std::size_t LargeBytes = std::size_t(64) << 20;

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

// A server's store of one array of cues under a directory of its own.
struct Store {
    testsupport::TempDir dir;
    qor::counted_ref<testsupport::MemoryDatabase> server{new testsupport::MemoryDatabase(0, true)};
    qor::counted_ref<storetest::TestIdMappers> mappers{new storetest::TestIdMappers};
    Comm::DatastoreManagerRef manager;

    // False, with the benchmark told, when it does not come up.
    bool Open(benchmark::State& state)
    {
        xtti::initialise();
        server->SetName(L"show");
        server->RegisterSchema(Comm::SchemaRef(new storetest::StoreSchema(Cues, L"Cues")));
        mappers->known = {Cues};
        manager =
            Comm::DatastoreManagerRef(new Comm::DatastoreManager(Comm::DatastoreManager::ServiceId, *server, mappers));
        server->RegisterService(Comm::ServiceRef(manager.get()));
        manager->SetRootDirectory(std::wstring(dir.Path().begin(), dir.Path().end()).c_str());
        if (manager->Initialize(Task::NullProgress))
            return true;
        state.SkipWithError("the datastore manager did not come up");
        return false;
    }
};

void DurableGut(benchmark::State& state)
{
    Store store;
    if (!store.Open(state))
        return;
    Comm::DatastoreManagerRef const& manager = store.manager;
    auto const objects = static_cast<unsigned int>(state.range(0));
    unsigned int id = 0;
    std::uint32_t version = 1;
    for (auto _ : state) {
        Comm::ObjectMap map;
        for (unsigned int i = 0; i < objects; ++i, id = (id + 1) % Rows)
            map[id] = Cue(id, version);
        ++version;
        if (!manager->SaveObjects({{Cues, map}})) {
            state.SkipWithError("a save was refused");
            break;
        }
    }
    auto const start = std::chrono::steady_clock::now();
    while (manager->GetPendingRecords() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.counters["drain_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    manager->SetCommitEnabled(false);
}

// The large object at a version, sharing its text with every copy.
Ref MediaOf(QString const& text, std::uint32_t version)
{
    auto* media = new commbench::Media;
    media->SetSequence(2);
    media->SetVersion(version);
    media->text = text;
    return Ref(media);
}

void Percentiles(benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Times one small commit after another, each made by `commit(id, version)`,
// once the large saves of `beside` (when it runs) are under way; stops them
// after the last, with p50, p99 and the count of large saves in counters.
template <typename Commit>
void TimeSmallCommits(benchmark::State& state, Commit const& commit, std::thread& beside, std::atomic<bool>& stop,
                      std::atomic<int> const& large)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (beside.joinable() && large.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> ms;
    unsigned int id = 0;
    std::uint32_t version = 1;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        if (!commit(id, version)) {
            state.SkipWithError("a small commit failed");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        id = (id + 1) % Rows;
        version += id == 0;
        // A commit of a user's edit now and then, not a flood.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    if (beside.joinable())
        beside.join();
    Percentiles(state, ms);
    state.counters["large_saves"] = large.load();
}

// state.range(0): 1 with the large saves beside, 0 without.
void BesideLargeGut(benchmark::State& state)
{
    Store store;
    if (!store.Open(state))
        return;
    Comm::DatastoreManagerRef const& manager = store.manager;
    // Two bytes a character.
    QString const text(static_cast<qsizetype>(LargeBytes / 2), QChar(u'm'));
    std::atomic<bool> stop{false};
    std::atomic<int> large{0};
    std::thread beside;
    if (state.range(0) != 0)
        beside = std::thread([&] {
            for (std::uint32_t version = 1; !stop.load(); ++version) {
                if (!manager->SaveObjects({{Cues, {{Large, MediaOf(text, version)}}}}))
                    break;
                ++large;
                manager->AwaitWritten(60000);
            }
        });
    TimeSmallCommits(
        state,
        [&](unsigned int id, std::uint32_t version) {
            return static_cast<bool>(manager->SaveObjects({{Cues, {{id, Cue(id, version)}}}}));
        },
        beside, stop, large);
    manager->SetCommitEnabled(false);
}

void Check(benchmark::State& state, int code, char const* what)
{
    if (code != SQLITE_OK && code != SQLITE_DONE)
        state.SkipWithError(what);
}

// The reference's database of cues, in WAL mode with synchronous=FULL.
sqlite3* OpenReference(benchmark::State& state, std::string const& path)
{
    sqlite3* db = nullptr;
    Check(state, sqlite3_open(path.c_str(), &db), "open");
    Check(state,
          sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                       "CREATE TABLE cues(id INTEGER PRIMARY KEY, body BLOB)",
                       nullptr, nullptr, nullptr),
          "schema");
    return db;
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
    sqlite3* const db = OpenReference(state, path);
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* replace = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO cues VALUES(?1, ?2)", -1, &replace, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    auto const objects = static_cast<unsigned int>(state.range(0));
    unsigned int id = 0;
    std::uint32_t version = 1;
    for (auto _ : state) {
        sqlite3_step(begin);
        sqlite3_reset(begin);
        for (unsigned int i = 0; i < objects; ++i, id = (id + 1) % Rows) {
            Ref const cue = Cue(id, version);
            std::vector<std::uint8_t> const body = Form(*cue);
            sqlite3_bind_int(replace, 1, static_cast<int>(id));
            sqlite3_bind_blob(replace, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            Check(state, sqlite3_step(replace), "replace");
            sqlite3_reset(replace);
        }
        ++version;
        Check(state, sqlite3_step(commit), "commit");
        sqlite3_reset(commit);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    sqlite3_finalize(begin);
    sqlite3_finalize(replace);
    sqlite3_finalize(commit);
    sqlite3_close(db);
}

void BesideLargeReference(benchmark::State& state)
{
    xtti::initialise();
    testsupport::TempDir dir;
    std::string const path = dir / "cues.db";
    sqlite3* const db = OpenReference(state, path);
    // The writers take turns on the database's one write lock.
    sqlite3_busy_timeout(db, 60000);
    std::atomic<bool> stop{false};
    std::atomic<int> large{0};
    std::thread beside;
    if (state.range(0) != 0)
        beside = std::thread([&] {
            sqlite3* other = nullptr;
            sqlite3_open(path.c_str(), &other);
            sqlite3_exec(other, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
            sqlite3_busy_timeout(other, 60000);
            sqlite3_stmt* replace = nullptr;
            sqlite3_prepare_v2(other, "INSERT OR REPLACE INTO cues VALUES(?1, ?2)", -1, &replace, nullptr);
            std::vector<std::uint8_t> const body(LargeBytes, 'm');
            while (!stop.load()) {
                sqlite3_bind_int(replace, 1, static_cast<int>(Large));
                sqlite3_bind_blob(replace, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
                int const code = sqlite3_step(replace);
                sqlite3_reset(replace);
                if (code != SQLITE_DONE)
                    break;
                ++large;
            }
            sqlite3_finalize(replace);
            sqlite3_close(other);
        });
    sqlite3_stmt* replace = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO cues VALUES(?1, ?2)", -1, &replace, nullptr);
    TimeSmallCommits(
        state,
        [&](unsigned int id, std::uint32_t version) {
            std::vector<std::uint8_t> const body = Form(*Cue(id, version));
            sqlite3_bind_int(replace, 1, static_cast<int>(id));
            sqlite3_bind_blob(replace, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            int const code = sqlite3_step(replace);
            sqlite3_reset(replace);
            return code == SQLITE_DONE;
        },
        beside, stop, large);
    sqlite3_finalize(replace);
    sqlite3_close(db);
}

// A new file of the bytes, synced, then its directory: false on a failure,
// a short write among them.
bool WriteSynced(std::string const& path, std::vector<unsigned char> const& bytes, int directory)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool const written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && written && ::fsync(directory) == 0;
}

void BesideLargeRaw(benchmark::State& state)
{
    xtti::initialise();
    testsupport::TempDir dir;
    int const directory = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int const journal = ::open((dir / "journal").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (directory < 0 || journal < 0) {
        state.SkipWithError("no journal");
        ::close(journal);
        ::close(directory);
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> large{0};
    std::thread beside;
    if (state.range(0) != 0)
        beside = std::thread([&] {
            std::vector<unsigned char> const body(LargeBytes, 'm');
            std::string const side = dir / "journal.large";
            std::string const temporary = dir / ".media.tmp";
            while (!stop.load()) {
                if (!WriteSynced(side, body, directory) || !WriteSynced(temporary, body, directory) ||
                    ::rename(temporary.c_str(), (dir / "media").c_str()) != 0 || ::fsync(directory) != 0)
                    break;
                ++large;
            }
        });
    std::uint64_t end = 0;
    TimeSmallCommits(
        state,
        [&](unsigned int id, std::uint32_t version) {
            // The body of the record, behind a head of 12 bytes.
            std::vector<std::uint8_t> record(12);
            std::vector<std::uint8_t> const body = Form(*Cue(id, version));
            record.insert(record.end(), body.begin(), body.end());
            bool const written = ::pwrite(journal, record.data(), record.size(), static_cast<off_t>(end)) ==
                                     static_cast<ssize_t>(record.size()) &&
                                 ::fdatasync(journal) == 0;
            end += record.size();
            return written;
        },
        beside, stop, large);
    ::close(journal);
    ::close(directory);
}

} // namespace

// Commits per second are the wall clock's: both wait on the file system.
BENCHMARK(DurableGut)->Name("Durable/gut")->Arg(1)->Arg(10)->UseRealTime();
BENCHMARK(DurableReference)->Name("Durable/reference")->Arg(1)->Arg(10)->UseRealTime();
// Latencies are the wall clock's; 0 alone, 1 beside the large saves.
BENCHMARK(BesideLargeGut)->Name("BesideLarge/gut")->Arg(0)->Arg(1)->Iterations(1500)->UseRealTime();
BENCHMARK(BesideLargeReference)->Name("BesideLarge/reference")->Arg(0)->Arg(1)->Iterations(1500)->UseRealTime();
BENCHMARK(BesideLargeRaw)->Name("BesideLarge/raw")->Arg(0)->Arg(1)->Iterations(1500)->UseRealTime();
