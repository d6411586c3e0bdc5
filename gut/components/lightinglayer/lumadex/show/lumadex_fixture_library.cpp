/*
 * Finds, opens and caches the process's one fixture library server. The current path comes from a
 * small persistent list whose last entry counts, and a default is written there when the list
 * gives none. Get turns that path into a directory, unpacks the archive when the directory is
 * missing, builds a server with the schemas registered, opens it and only then stores it as the
 * shared one. Path, server and identifier sit in one state object under one lock; helpers that
 * take the state expect the lock to be held, while the public methods that use the state take it
 * themselves. Other layers reach the library's arrays through a function pointer filled at static
 * initialisation.
 */
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"

#include "lightinglayer/lumadex/basics/lumadex_string_list.h"
#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_meta_values.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive.h"
#include "system/application/gutapplication.h"
#include "system/comm/server/comm_server.h"
#include "system/comm/store/comm_datastore_null.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"

#include <chrono>

namespace Lumadex {

namespace {

// An array the library holds so that shows' references to it resolve: empty
// at every open and never written to the library directory.
class MappingSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    Comm::Datastore* CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const override
    {
        // The store keeps a counted reference to the schema, so the schema itself must already be
        // held by one, as RegisterSchemas does. The cast is needed because this method is const
        // and the reference type is not.
        return new Comm::DatastoreNull(Comm::SchemaRef(const_cast<MappingSchema*>(this)), server, idMapper);
    }
};

struct MappingArray {
    unsigned int id;
    wchar_t const* name;
};

MappingArray const mappingArrays[] = {
    {10, L"zones"}, {19, L"crossfadepaths"},    {4, L"palettes"},
    {8, L"pages"},  {31, L"masterdescriptors"}, {17, L"convcurves"},
};

// Functions rather than schemas are listed, so no schema is built during static initialisation;
// each is fetched when RegisterSchemas runs. The order here is the order of registration.
Comm::SchemaRef (*const librarySchemas[])() = {
    &Library::GetSchema,        &Type::GetSchema,
    &TypeBody::GetSchema,       &MetaType::GetSchema,
    &Parameter::GetSchema,      &Unit::GetSchema,
    &Function::GetSchema,       &FileContentArray::GetSchema,
    &FileEntryArray::GetSchema, &PreviewPackageArray::GetSchema,
    &CompoundType::GetSchema,
};

// The process-wide state, under its one lock, which is taken before the
// locks of the library server it opens and of the files it reads. Never
// destroyed: the server it holds outlives whatever static it reaches at exit.
struct LibraryState {
    qor::checked_mutex lock;
    qor::gstring path GUT_GUARDED_BY(lock);
    Comm::ServerRef server GUT_GUARDED_BY(lock);
    // The server's path, kept so that a cached Get compares without building it.
    qor::gstring serverPath GUT_GUARDED_BY(lock);
    ShowIdentifier identifier GUT_GUARDED_BY(lock);
};

LibraryState& State()
{
    // The first call builds the state, and the language makes concurrent first callers wait until
    // it is complete.
    static LibraryState& state = *new LibraryState;
    return state;
}

qor::gstring LastLibraryFile()
{
    return Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"last_library.%");
}

// Both callers take a null result to mean that there is no list yet.
Comm::ObjectRef<StringList> ReadLastLibraries()
{
    bool badSkip = false;
    return Comm::ObjectRef<StringList>(
        Comm::ObjectFile::ReadObject(LastLibraryFile(), nullptr, false, 0xFFFFFFFF, throw_off, badSkip).get());
}

void WriteLastLibraries(StringList* list)
{
    // The raw pointer goes into a reference here, so callers pass a newly made list and leave it
    // alone afterwards.
    Comm::ObjectRef<Comm::Object> const object(list);
    if (!Comm::ObjectFile::WriteObject(object, LastLibraryFile(), nullptr, false, Comm::ObjectFile::CurrentFileVersion,
                                       throw_off, true))
        OS_LOG(FixtureLibraryLogContext(), Os::Log::Error,
               "Last library location not written to " << LastLibraryFile().c_str());
}

// The cached path, read or seeded first.
qor::gstring const& CurrentPath(LibraryState& state) GUT_REQUIRES(state.lock)
{
    // An empty path means "not read yet". Once it is filled, the file is not read again for it, so
    // a change made to the file by another process goes unnoticed here.
    if (!state.path.empty())
        return state.path;
    Comm::ObjectRef<StringList> const list = ReadLastLibraries();
    // New paths are appended, so the last entry is the latest choice: a list of A, B gives B.
    if (list && !list.get()->empty()) {
        state.path = list.get()->back().value;
        return state.path;
    }
    qor::gstring const fallback = Os::make_path(GutApplication::Get()->GetLibraryDirectory().c_str(), L"fixturelib_v4");
    OS_LOG(FixtureLibraryLogContext(), Os::Log::Debug,
           "Last library location object null, creating and seeding with default library location "
               << fallback.c_str());
    auto* seeded = new StringList;
    seeded->Append(fallback);
    WriteLastLibraries(seeded);
    // Set whether or not the write succeeded, so a directory that cannot be written still leaves a
    // usable path for this run.
    state.path = fallback;
    return state.path;
}

// The library's directory: the path without the archive's ending.
qor::gstring LibraryDirectory(qor::gstring path)
{
    qor::gstring const ending(ShowArchive::LibZipExt);
    // The length test comes first because the subtraction is unsigned and would wrap for a path
    // shorter than the ending. With an ending of 4 characters, a matching path of 20 is cut to 16;
    // other paths pass through unchanged.
    if (path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
        path.resize(path.size() - ending.size());
    return path;
}

// A server on the library's directory with every schema registered; null
// after the Error line.
Comm::ServerRef MakeServer(qor::gstring const& path)
{
    Os::Log::Context const& log = FixtureLibraryLogContext();
    Comm::ServerRef server(new Comm::Server(0));
    server->SetInitializeSchema(false);
    server->SetPersistOnCommit(false);
    try {
        // The location is given in two parts, the leading path here and the last component as the
        // name below. An exception from this step becomes a log line and a null server, so Get
        // does not have to catch it.
        server->SetPath(Os::get_pathname(path.c_str(), true));
    } catch (qor::exception const&) {
        OS_LOG(log, Os::Log::Error, "Library " << path.c_str() << " cannot be opened");
        return {};
    }
    server->SetName(Os::get_filename(path.c_str(), true));
    // Registration happens before Get opens the server. The Error line was already written inside,
    // so the failure is passed on silently.
    if (!FixtureLibrary::RegisterSchemas(*server))
        return {};
    return server;
}

// The identifier of the library Get opens, read when it is not valid.
ShowIdentifier const& CurrentIdentifier(LibraryState& state) GUT_REQUIRES(state.lock)
{
    // Validity is the cache mark: an identifier that comes back invalid is asked for again at the
    // next call.
    if (!state.identifier.IsValid()) {
        qor::gstring const& path = CurrentPath(state);
        if (!path.empty())
            state.identifier = ShowIdentifier::Get(LibraryDirectory(path).c_str());
    }
    return state.identifier;
}

} // namespace

Os::Log::Context const& FixtureLibraryLogContext()
{
    static Os::Log::Context const context("FixtureLibrary", *LumadexLogContext(), Os::Log::All);
    return context;
}

bool FixtureLibrary::RegisterSchemas(Comm::Database& database)
{
    Os::Log::Context const& log = FixtureLibraryLogContext();
    // Stops at the first refusal, and the schemas registered before it stay on the database, so
    // after a false answer the database is only partly set up. MakeServer discards its server in
    // that case.
    for (auto const schema : librarySchemas)
        if (!database.RegisterSchema(schema())) {
            OS_LOG(log, Os::Log::Error, "Library schema register failed");
            return false;
        }
    for (MappingArray const& array : mappingArrays)
        if (!database.RegisterSchema(Comm::SchemaRef(new MappingSchema(array.id, array.name)))) {
            OS_LOG(log, Os::Log::Error, "Mapping schema register failed");
            return false;
        }
    return true;
}

qor::gstring FixtureLibrary::GetPath()
{
    LibraryState& state = State();
    qor::checked_lock const hold(state.lock);
    // The text is returned by value, copied while the lock is held. The first call may also read
    // the list file and write the default under the lock.
    return CurrentPath(state);
}

void FixtureLibrary::SetPath(qor::gstring const& path)
{
    LibraryState& state = State();
    qor::checked_lock const hold(state.lock);
    // The file is read again instead of using the cached path, so the earlier entries are kept
    // when the list is written back.
    Comm::ObjectRef<StringList> const read = ReadLastLibraries();
    auto* list = read ? new StringList(*read.get()) : new StringList;
    list->Append(path);
    // Only the path changes here. The server opened before stays in the state until the next Get
    // notices that the paths differ.
    state.path = path;
    WriteLastLibraries(list);
}

namespace {

Comm::ArrayRef LibraryArray(unsigned int arrayId)
{
    // Get takes the state lock and may open the library, so this must not be called by code that
    // holds that lock.
    Comm::ServerRef const server = FixtureLibrary::Get();
    return server ? server->GetArray(arrayId) : Comm::ArrayRef();
}

[[maybe_unused]] bool const libraryArrayFilled = (fixtureLibraryArray = &LibraryArray, true);

} // namespace

ShowIdentifier FixtureLibrary::GetIdentifier()
{
    LibraryState& state = State();
    // Works without an open server, since the identifier is read from the library directory.
    qor::checked_lock const hold(state.lock);
    return CurrentIdentifier(state);
}

Comm::ServerRef FixtureLibrary::Get()
{
    // Taken before the lock, so the logged time includes any wait for another thread.
    auto const start = std::chrono::steady_clock::now();
    Os::Log::Context const& log = FixtureLibraryLogContext();
    LibraryState& state = State();
    qor::checked_lock const hold(state.lock);
    // Comparing without the archive's ending lets a path to the archive and a path to its
    // directory share one cached server.
    qor::gstring const path = LibraryDirectory(CurrentPath(state));
    if (state.server && state.serverPath == path)
        return state.server;

    // A directory that exists is used as it stands, and the archive beside it is not looked at.
    if (!Os::file_exists(path.c_str(), true)) {
        qor::gstring const archive = path + ShowArchive::LibZipExt;
        if (!Os::file_exists(archive.c_str(), false)) {
            OS_LOG(log, Os::Log::Error, "Library " << archive.c_str() << " does not exist");
            return {};
        }
        if (!ShowArchive::Unzip(path.c_str(), archive.c_str())) {
            OS_LOG(log, Os::Log::Error, "Library " << archive.c_str() << " cannot be unarchived");
            return {};
        }
    }
    // Kept in a local until it is open, so the returns below leave the state untouched. If path B
    // fails after A was open, Get answers null for B and tries again on each call, and going back
    // to A finds the cached server at once.
    Comm::ServerRef const server = MakeServer(path);
    if (!server)
        return {};
    if (!server->Open(Task::NullProgress)) {
        OS_LOG(log, Os::Log::Error, "Library " << server->GetPath().c_str() << " cannot be opened");
        return {};
    }
    // Only an opened library replaces the one before.
    state.server = server;
    // The cache test compares this text with the stripped path, so the two must be spelled alike
    // for a server to be found again.
    state.serverPath = server->GetPath();
    // Without this the identifier of the library before would still be valid and would be kept.
    state.identifier.SetInvalid();
    // Called for its effect while the lock is held; GetIdentifier would try to take the same lock
    // a second time.
    CurrentIdentifier(state);
    auto const elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    OS_LOG(log, Os::Log::Debug, "Fixture library opened in " << static_cast<unsigned long>(elapsed) << "ms");
    return server;
}

} // namespace Lumadex
