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
// large objects does); p50 and p99 in counters, with a large save's mean
// time from its start to its object file written; and beside them the same
// small transactions of SQLite while another connection replaces a 64 MiB
// row, and the same files' writes in plain system calls: each small record
// appended to a journal and synced, each large save a 64 MiB file written
// and synced with its name, then a 64 MiB file written beside its target,
// synced and renamed over it; and once more as the store makes them, paced
// and in its order, with the small saves' object files written behind, so
// that what the store adds to the device's own waits shows.

#include "system/comm/store/comm_datastore_manager.h"

#include "system/comm/store/tests/StoreTestSupport.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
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

// With state.range(0) 2 a large save starts once a second at most, so that
// large writers of unlike speed put the same load beside the small commits.
class Cadence {
public:
    explicit Cadence(benchmark::State const& state) : m_on(state.range(0) == 2) {}
    void Wait()
    {
        if (!m_on)
            return;
        std::this_thread::sleep_until(m_next);
        m_next += std::chrono::seconds(1);
    }

private:
    bool const m_on;
    std::chrono::steady_clock::time_point m_next = std::chrono::steady_clock::now();
};

// state.range(0): 0 alone; 1 with the large saves beside, one after the
// other; 2 with them at the cadence above.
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
    // The large saves' time, each from its start to its object file written.
    double largeMs = 0;
    int written = 0;
    std::thread beside;
    Cadence cadence(state);
    if (state.range(0) != 0)
        beside = std::thread([&] {
            for (std::uint32_t version = 1; !stop.load(); ++version) {
                cadence.Wait();
                auto const start = std::chrono::steady_clock::now();
                if (!manager->SaveObjects({{Cues, {{Large, MediaOf(text, version)}}}}))
                    break;
                ++large;
                if (manager->AwaitWritten(60000)) {
                    largeMs +=
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    ++written;
                }
            }
        });
    TimeSmallCommits(
        state,
        [&](unsigned int id, std::uint32_t version) {
            return static_cast<bool>(manager->SaveObjects({{Cues, {{id, Cue(id, version)}}}}));
        },
        beside, stop, large);
    if (written > 0)
        state.counters["large_ms"] = largeMs / written;
    manager->SetCommitEnabled(false);
}

// The same small commits alone and beside the large saves in turns of
// Turn each, so that both sides meet the same load from outside the run:
// a turn beside starts once a large save has begun, and one alone once the
// save under way has ended. p99 of each side and their ratio in counters.
void BesideLargeTurns(benchmark::State& state)
{
    constexpr unsigned int Turn = 120;
    Store store;
    if (!store.Open(state))
        return;
    Comm::DatastoreManagerRef const& manager = store.manager;
    QString const text(static_cast<qsizetype>(LargeBytes / 2), QChar(u'm'));
    std::mutex lock;
    std::condition_variable changed;
    bool besideOn = false;
    bool saving = false;
    bool stop = false;
    bool failed = false;
    int large = 0;
    double largeMs = 0;
    std::thread beside([&] {
        for (std::uint32_t version = 1;; ++version) {
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return stop || besideOn; });
                if (stop)
                    return;
                saving = true;
                changed.notify_all();
            }
            auto const start = std::chrono::steady_clock::now();
            bool const saved = static_cast<bool>(manager->SaveObjects({{Cues, {{Large, MediaOf(text, version)}}}})) &&
                               manager->AwaitWritten(60000);
            std::lock_guard<std::mutex> const hold(lock);
            saving = false;
            large += saved;
            largeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            failed = failed || !saved;
            changed.notify_all();
            if (!saved)
                return;
        }
    });
    std::vector<double> alone;
    std::vector<double> besides;
    unsigned int n = 0;
    unsigned int id = 0;
    std::uint32_t version = 1;
    for (auto _ : state) {
        bool const on = (n / Turn) % 2 == 1;
        if (n % Turn == 0) {
            std::unique_lock<std::mutex> hold(lock);
            besideOn = on;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(60), [&] { return failed || saving == on; });
        }
        auto const start = std::chrono::steady_clock::now();
        if (!manager->SaveObjects({{Cues, {{id, Cue(id, version)}}}})) {
            state.SkipWithError("a small commit failed");
            break;
        }
        (on ? besides : alone)
            .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++n;
        id = (id + 1) % Rows;
        version += id == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        std::lock_guard<std::mutex> const hold(lock);
        stop = true;
        changed.notify_all();
    }
    beside.join();
    if (failed)
        state.SkipWithError("a large save failed");
    auto const p99 = [](std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    };
    double const aloneP99 = p99(alone);
    double const besideP99 = p99(besides);
    state.counters["alone_p99_ms"] = aloneP99;
    state.counters["beside_p99_ms"] = besideP99;
    state.counters["ratio"] = aloneP99 > 0 ? besideP99 / aloneP99 : 0;
    state.counters["large_saves"] = large;
    if (large > 0)
        state.counters["large_ms"] = largeMs / large;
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

// The journal of a small save's record, and its directory, for the
// references that make the store's writes by hand.
struct RawFiles {
    testsupport::TempDir dir;
    int directory = -1;
    int journal = -1;

    // False, with the benchmark told, when either does not open.
    bool Open(benchmark::State& state)
    {
        xtti::initialise();
        directory = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        journal = ::open((dir / "journal").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (directory >= 0 && journal >= 0)
            return true;
        state.SkipWithError("no journal");
        return false;
    }
    ~RawFiles()
    {
        ::close(journal);
        ::close(directory);
    }
};

// A small save's record: the body behind a head of 12 bytes.
std::vector<std::uint8_t> SmallRecord(unsigned int id, std::uint32_t version)
{
    std::vector<std::uint8_t> record(12);
    std::vector<std::uint8_t> const body = Form(*Cue(id, version));
    record.insert(record.end(), body.begin(), body.end());
    return record;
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
    RawFiles files;
    if (!files.Open(state))
        return;
    testsupport::TempDir const& dir = files.dir;
    int const directory = files.directory;
    int const journal = files.journal;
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
            std::vector<std::uint8_t> const record = SmallRecord(id, version);
            bool const written = ::pwrite(journal, record.data(), record.size(), static_cast<off_t>(end)) ==
                                     static_cast<ssize_t>(record.size()) &&
                                 ::fdatasync(journal) == 0;
            end += record.size();
            return written;
        },
        beside, stop, large);
}

// The store's own pacing, by hand: once the file holds 4 MiB, every whole
// 256 KiB step below `to` not yet waited for is written and waited for.
constexpr off_t PaceStep = off_t{256} << 10;
constexpr off_t PacedFrom = off_t{4} << 20;

void Pace(int fd, off_t from, off_t to)
{
    if (to < PacedFrom)
        return;
    for (off_t k = from < PacedFrom ? 0 : from / PaceStep; (k + 1) * PaceStep <= to; ++k)
        if (::sync_file_range(fd, k * PaceStep, PaceStep,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return;
}

// A file whose name is gone, given back as the store does: shrunk a step at
// a time, each synced, then closed.
void Release(int fd)
{
    if (fd < 0)
        return;
    for (off_t size = ::lseek(fd, 0, SEEK_END); size > 0;) {
        size = size > PaceStep ? size - PaceStep : 0;
        if (::ftruncate(fd, size) != 0 || ::fdatasync(fd) != 0)
            break;
    }
    ::close(fd);
}

// The file at `path`, held for Release when it is large; -1 otherwise.
int HoldLarge(std::string const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size >= PacedFrom ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
}

// `bytes` after `offset` in pieces of `piece`, each paced; false on a short write.
bool WritePaced(int fd, std::vector<unsigned char> const& bytes, off_t offset, std::size_t piece)
{
    for (std::size_t done = 0; done < bytes.size();) {
        std::size_t const n = std::min(piece, bytes.size() - done);
        off_t const at = offset + static_cast<off_t>(done);
        if (::pwrite(fd, bytes.data() + done, n, at) != static_cast<ssize_t>(n))
            return false;
        Pace(fd, at, at + static_cast<off_t>(n));
        done += n;
    }
    return true;
}

// An object file as the commit thread writes it: a new temporary beside it,
// paced, synced, renamed over it, and the directory synced; a large file it
// replaced is then given back.
bool ReplaceFile(std::string const& temporary, std::string const& target, std::vector<unsigned char> const& bytes,
                 int directory)
{
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool const written = WritePaced(fd, bytes, 0, 4096) && ::fsync(fd) == 0;
    int const replaced = HoldLarge(target);
    bool const renamed =
        ::close(fd) == 0 && written && ::rename(temporary.c_str(), target.c_str()) == 0 && ::fsync(directory) == 0;
    if (renamed)
        Release(replaced);
    else if (replaced >= 0)
        ::close(replaced);
    return renamed;
}

// The same system calls as the store's, in the same order, by hand: a small
// save appends its record to the journal and syncs it; a large one writes
// its record into a file of its own (created, its directory synced, paced,
// synced), appends a record naming it and syncs the journal, and waits for
// its object file; a commit thread writes the object files of what was
// saved, the large one paced, each replaced as above, then cuts the journal
// back while no record came meanwhile and removes the large record's file,
// given back once the journal's lock is free.
void BesideLargePaced(benchmark::State& state)
{
    RawFiles files;
    if (!files.Open(state))
        return;
    std::mutex lock;
    std::condition_variable changed;
    off_t end = 0;
    std::uint64_t appended = 0;
    // The ids saved since the last pass, each once, as a pass merges them.
    std::set<unsigned int> saved;
    bool largeSaved = false;
    std::uint64_t largeWritten = 0;
    bool failed = false;
    // Set once the large saves have ended: the commit thread then ends with
    // nothing left to write.
    bool quit = false;
    // Appends one record under the journal's lock, as the group commit does.
    auto const append = [&](std::vector<std::uint8_t> const& record) {
        std::lock_guard<std::mutex> const hold(lock);
        bool const written =
            ::pwrite(files.journal, record.data(), record.size(), end) == static_cast<ssize_t>(record.size()) &&
            ::fdatasync(files.journal) == 0;
        end += static_cast<off_t>(record.size());
        ++appended;
        return written;
    };
    std::atomic<bool> stop{false};
    std::atomic<int> large{0};
    std::vector<unsigned char> const body(LargeBytes, 'm');
    std::string const side = files.dir / "journal.large";
    std::thread behind([&] {
        for (;;) {
            std::set<unsigned int> ids;
            bool withLarge = false;
            std::uint64_t seen = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return quit || largeSaved || !saved.empty(); });
                if (saved.empty() && !largeSaved)
                    return;
                ids.swap(saved);
                withLarge = std::exchange(largeSaved, false);
                seen = appended;
            }
            bool written =
                !withLarge || ReplaceFile(files.dir / ".media.tmp", files.dir / "media", body, files.directory);
            for (unsigned int const id : ids) {
                std::vector<std::uint8_t> const form = Form(*Cue(id, 1));
                written = written && ReplaceFile(files.dir / ".cue.tmp", files.dir / ("cue" + std::to_string(id)),
                                                 std::vector<unsigned char>(form.begin(), form.end()), files.directory);
            }
            int removed = -1;
            {
                std::lock_guard<std::mutex> const hold(lock);
                if (written && appended == seen) {
                    written = ::ftruncate(files.journal, 0) == 0 && ::fdatasync(files.journal) == 0;
                    end = 0;
                }
                if (withLarge) {
                    removed = HoldLarge(side);
                    ::unlink(side.c_str());
                    ++largeWritten;
                }
                failed = failed || !written;
                changed.notify_all();
            }
            Release(removed);
            if (failed)
                return;
        }
    });
    std::thread beside;
    Cadence cadence(state);
    if (state.range(0) != 0)
        beside = std::thread([&] {
            while (!stop.load()) {
                cadence.Wait();
                int const fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                bool written = fd >= 0 && ::fsync(files.directory) == 0 && WritePaced(fd, body, 12, 65536);
                std::vector<unsigned char> const head(12), tail(36);
                written = written &&
                          ::pwrite(fd, tail.data(), tail.size(), 12 + static_cast<off_t>(LargeBytes)) == 36 &&
                          ::pwrite(fd, head.data(), head.size(), 0) == 12 && ::fdatasync(fd) == 0;
                written = ::close(fd) == 0 && written && append(std::vector<std::uint8_t>(32));
                if (!written)
                    break;
                ++large;
                std::unique_lock<std::mutex> hold(lock);
                std::uint64_t const due = largeWritten + 1;
                largeSaved = true;
                changed.notify_all();
                changed.wait(hold, [&] { return failed || largeWritten >= due; });
                if (failed)
                    break;
            }
        });
    TimeSmallCommits(
        state,
        [&](unsigned int id, std::uint32_t version) {
            if (!append(SmallRecord(id, version)))
                return false;
            std::lock_guard<std::mutex> const hold(lock);
            saved.insert(id);
            changed.notify_all();
            return !failed;
        },
        beside, stop, large);
    {
        std::lock_guard<std::mutex> const hold(lock);
        quit = true;
        changed.notify_all();
    }
    behind.join();
}

} // namespace

// Commits per second are the wall clock's: both wait on the file system.
BENCHMARK(DurableGut)->Name("Durable/gut")->Arg(1)->Arg(10)->UseRealTime();
BENCHMARK(DurableReference)->Name("Durable/reference")->Arg(1)->Arg(10)->UseRealTime();
// Latencies are the wall clock's; 0 alone, 1 beside the large saves, 2
// beside them once a second.
BENCHMARK(BesideLargeGut)->Name("BesideLarge/gut")->Arg(0)->Arg(1)->Arg(2)->Iterations(1500)->UseRealTime();
BENCHMARK(BesideLargeTurns)->Name("BesideLarge/gut/turns")->Iterations(2400)->UseRealTime();
BENCHMARK(BesideLargeReference)->Name("BesideLarge/reference")->Arg(0)->Arg(1)->Iterations(1500)->UseRealTime();
BENCHMARK(BesideLargeRaw)->Name("BesideLarge/raw")->Arg(0)->Arg(1)->Iterations(1500)->UseRealTime();
BENCHMARK(BesideLargePaced)->Name("BesideLarge/paced")->Arg(0)->Arg(1)->Arg(2)->Iterations(1500)->UseRealTime();
