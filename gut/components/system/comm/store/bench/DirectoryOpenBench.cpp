// A warm open of a show of 50,000 objects in directory datastores: an array
// cached on sync reads every object file and loads its object; one that is
// not only lists the directory and marks each object not loaded. Beside
// SQLite reading the same objects' binary forms as rows of one table and
// loading each (cached), or reading only the ids (not cached).

#include "system/comm/store/comm_datastore_directory.h"

#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_object_file.h"
#include "system/comm/store/tests/StoreTestSupport.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ref = Comm::ObjectRef<Comm::Object>;

// What an active server's start does once the version is read.
class Directory : public Comm::DatastoreDirectory {
public:
    using DatastoreDirectory::DatastoreDirectory;
    using DatastoreDirectory::ReadDirectory;
};

// Array id given to the schema in OpenGut. The file path built in Show also depends on the names
// set there, show for the server and Cues for the schema, so path and names have to change
// together.
constexpr unsigned int CueArray = 17;
// Size of the show, and what both benchmarks compare the filled map against, so that a partial
// read ends as an error and not as a fast run.
constexpr unsigned int Objects = 50000;

// Built afresh for the file and again for the row, and the same id gives the same state both
// times: id 0 has sequence 3 and version 0, id 10 has sequence 13 and version 10.
Ref Cue(unsigned int id)
{
    auto* cue = new Comm::Object;
    cue->SetSequence(3 + id);
    cue->SetVersion(id);
    return Ref(cue);
}

// The sequence goes first, as 32 bits, and the object's archive form after it. OpenReference reads
// them back in this order, so the two have to be changed together.
std::vector<std::uint8_t> RowForm(Comm::Object const& object)
{
    testsupport::ByteStream stream;
    stream << std::uint32_t(object.GetSequence());
    xtti::save_object(stream, &object, object.GetTypeCode_private(), Comm::Object::TypeCode);
    return stream.Bytes();
}

// One show on disk, written once for every run: the object files of one
// directory datastore and the same objects as rows.
class Show {
public:
    // The static is built on the first call, by whichever benchmark runs first and ahead of its
    // timed loop. Later calls get the same show.
    static Show& Get()
    {
        static Show show;
        return show;
    }

    std::string const& Root() const { return m_dir.Path(); }
    std::string Database() const { return m_dir / "cues.db"; }
    bool Ready() const { return m_ready; }

private:
    // A failed step clears m_ready, which ends the loops and skips the steps chained to it. The
    // benchmarks then report the failure through Ready().
    Show()
    {
        xtti::initialise();
        std::wstring const cues = std::wstring(m_dir.Path().begin(), m_dir.Path().end()) + L"/show/Cues/";
        m_ready = true;
        for (unsigned int id = 0; id < Objects && m_ready; ++id) {
            // Files are named from 1001.z3 for id 0 up to 51000.z3 for id 49999, and the table
            // uses the same numbers as primary keys.
            std::wstring const name = cues + std::to_wstring(1001 + id) + L".z3";
            m_ready = Comm::ObjectFile::WriteObject(Cue(id), name.c_str(), nullptr, false,
                                                    Comm::ObjectFile::CurrentFileVersion, throw_off, true);
        }
        sqlite3* db = nullptr;
        // BEGIN puts all the inserts into one transaction, closed by the COMMIT below. Otherwise
        // SQLite would commit each of the 50,000 rows by itself.
        m_ready = m_ready && sqlite3_open(Database().c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, "CREATE TABLE cues(id INTEGER PRIMARY KEY, body BLOB); BEGIN", nullptr, nullptr,
                               nullptr) == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO cues VALUES(?1, ?2)", -1, &insert, nullptr);
        for (unsigned int id = 0; id < Objects && m_ready; ++id) {
            std::vector<std::uint8_t> const body = RowForm(*Cue(id));
            sqlite3_bind_int(insert, 1, static_cast<int>(1001 + id));
            // SQLITE_TRANSIENT has SQLite take its own copy of the bytes, as body is gone at the
            // end of this pass while the binding lasts until the next one replaces it.
            sqlite3_bind_blob(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            m_ready = sqlite3_step(insert) == SQLITE_DONE;
            // A statement that has been stepped has to be reset before it takes new bindings.
            sqlite3_reset(insert);
        }
        // SQLite takes a null statement here and a null handle in the close below as nothing to
        // do, so a show that failed before the database was opened passes through as well.
        sqlite3_finalize(insert);
        m_ready = m_ready && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
    }

    testsupport::TempDir m_dir;
    bool m_ready = false;
};

// Server, schema and manager are set up once, outside the timed loop. A pass measures a new mapper
// and store and the reading of the directory.
void OpenGut(benchmark::State& state, bool cached)
{
    Show& show = Show::Get();
    if (!show.Ready()) {
        state.SkipWithError("the show could not be written");
        return;
    }
    qor::counted_ref<testsupport::MemoryDatabase> server{new testsupport::MemoryDatabase(0, true)};
    server->SetName(L"show");
    Comm::SchemaRef const schema(new storetest::StoreSchema(CueArray, L"Cues"));
    schema->SetCacheOnSync(cached);
    server->RegisterSchema(schema);
    qor::counted_ref<storetest::TestIdMappers> mappers{new storetest::TestIdMappers};
    Comm::DatastoreManagerRef manager{new Comm::DatastoreManager(Comm::DatastoreManager::ServiceId, *server, mappers)};
    server->RegisterService(Comm::ServiceRef(manager.get()));
    // Has to come before the first store is made, because the Datastore constructor takes its base
    // path from the manager's path for the server.
    manager->SetRootDirectory(std::wstring(show.Root().begin(), show.Root().end()).c_str());
    for (auto _ : state) {
        // A new mapper, as a server's start has: every archive id is mapped again.
        Comm::IdMapperRef const mapper(new Comm::IdMapper(schema));
        qor::counted_ref<Directory> const store(new Directory(schema, *server, *mapper));
        // Map, store and mapper are destroyed at the end of the pass, inside the timed part, so
        // letting go of the objects counts too. The map in OpenReference counts likewise.
        Comm::ObjectMap objects;
        if (!store->ReadDirectory(objects) || objects.size() != Objects) {
            state.SkipWithError("the datastore did not open whole");
            break;
        }
    }
    // Makes the reported item rate objects per second: 4 passes count as 200,000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Objects);
}

// Opening the database and preparing the query stay outside the loop, so a pass measures stepping
// through the rows and filling the map.
void OpenReference(benchmark::State& state, bool cached)
{
    Show& show = Show::Get();
    if (!show.Ready()) {
        state.SkipWithError("the show could not be written");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open(show.Database().c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, cached ? "SELECT id, body FROM cues" : "SELECT id FROM cues", -1, &select, nullptr);
    for (auto _ : state) {
        Comm::ObjectMap objects;
        while (sqlite3_step(select) == SQLITE_ROW) {
            auto const id = static_cast<Comm::ObjectId>(sqlite3_column_int(select, 0));
            Ref ref;
            if (cached) {
                auto const* body = static_cast<std::uint8_t const*>(sqlite3_column_blob(select, 1));
                // The stream gets a copy of the row, as SQLite's blob pointer holds good only
                // until the next step.
                testsupport::ByteStream in(std::vector<std::uint8_t>(body, body + sqlite3_column_bytes(select, 1)));
                std::uint32_t sequence = 0;
                in >> sequence;
                // The sequence was read ahead of the object's form and is put on the object once
                // that is loaded.
                ref = Ref(Comm::Object::LoadObject(in));
                ref->SetSequence(sequence);
            } else {
                ref.SetNotLoaded();
            }
            // The scan follows the integer primary key, so ids come in ascending order and the end
            // is the right hint. A wrong hint would cost time, not correctness.
            objects.emplace_hint(objects.end(), id, ref);
        }
        // Rewinds the query, so that the next pass reads the table from its first row.
        sqlite3_reset(select);
        if (objects.size() != Objects) {
            state.SkipWithError("the table did not read whole");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Objects);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

} // namespace

// Warm: the first of the runs fills the page cache for the others.
BENCHMARK_CAPTURE(OpenGut, cached, true)->Name("OpenCached/gut")->UseRealTime()->Unit(benchmark::kMillisecond);
// Real time is measured so that waiting for the disk counts, which CPU time would leave out.
BENCHMARK_CAPTURE(OpenReference, cached, true)
    ->Name("OpenCached/reference")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenGut, listed, false)->Name("OpenListed/gut")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenReference, listed, false)
    ->Name("OpenListed/reference")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
