#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/os/ospath.h"
#include "task/progress/NullProgress.h"

#include <QDir>

#include <functional>
#include <string>

namespace testsupport {

// Writes a fixture library directory at `path`, made with its parents, as
// the library's writer would: a server of the library's arrays, without
// their initialisation, holding the objects `fill` adds through the session
// it is given, committed and on disk once the server closed; and the ident
// file of a library. The caller's application must be up. False when a step
// failed.
inline bool WriteLibrary(std::wstring const& path, std::function<bool(Comm::EditSession&)> const& fill)
{
    if (!QDir().mkpath(QString::fromStdWString(path)))
        return false;
    qor::counted_ref<Comm::Server> const server(new Comm::Server(0));
    server->SetInitializeSchema(false);
    server->SetPath(Os::get_pathname(path.c_str(), true));
    server->SetName(Os::get_filename(path.c_str(), true));
    if (!Lumadex::FixtureLibrary::RegisterSchemas(*server) || !server->Open(Task::NullProgress))
        return false;
    bool filled = false;
    {
        Comm::EditControl session(*server);
        filled = fill(session) && session.Commit(throw_off, Task::NullProgress);
    }
    server->Close(Task::NullProgress);
    Lumadex::ShowIdentifier const identifier(Lumadex::ShowType_LIBRARY, L"test library", Lumadex::ShowVersion());
    return filled && Lumadex::ShowIdentifier::Set(path.c_str(), identifier);
}

// Adds the object under the id in the session's array.
inline bool AddUnder(Comm::EditSession& session, unsigned int array, unsigned int id, Comm::Object* object)
{
    Comm::object_reference at;
    at.id = id;
    return session.AddObject(array, at, Comm::ObjectRef<Comm::Object>(object), throw_off);
}

} // namespace testsupport
