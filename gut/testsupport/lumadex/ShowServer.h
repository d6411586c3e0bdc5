#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "system/comm/server/comm_server.h"
#include "task/progress/NullProgress.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// A server database on a directory of its own, its own node's active
// server, with the schemas the test gives: what a show or the fixture
// library is on the machine that serves it. Open runs the schemas'
// initialisation unless the test turns it off first.
class ShowServer {
public:
    // A local id other than 0 puts the server on the LAN, as a show's is.
    explicit ShowServer(std::initializer_list<Comm::SchemaRef> schemas = {}, wchar_t const* name = L"show",
                        std::uint32_t localId = 0)
        : m_schemas(schemas), m_localId(localId)
    {
        EnsureQtCore();
        m_server->SetName(name);
        SetUp();
    }
    ~ShowServer() { m_server->Close(Task::NullProgress); }
    ShowServer(ShowServer const&) = delete;
    ShowServer& operator=(ShowServer const&) = delete;

    bool Open(Task::Progress& progress = Task::NullProgress) { return m_server->Open(progress); }
    // Closes the server and serves its directory through a new one, with the
    // schemas given at first, so that what the show holds is read from disk
    // once it is opened. The test registers any other schemas before that.
    void ServeAgain()
    {
        m_server->Close(Task::NullProgress);
        qor::counted_ref<Comm::Server> const again(new Comm::Server(m_localId));
        again->SetName(m_server->GetName().c_str());
        m_server = again;
        SetUp();
    }

    Comm::Server& Server() const { return *m_server; }
    Comm::ArrayRef Array(unsigned int id) const { return m_server->GetArray(id); }
    // The object of the array under the id, or null.
    Comm::Object const* At(unsigned int array, unsigned int id) const
    {
        Comm::ArrayRef const a = Array(array);
        return a ? a->GetObject(id, throw_off).GetObject() : nullptr;
    }
    template <class T>
    T const* As(unsigned int array, unsigned int id) const
    {
        return dynamic_cast<T const*>(At(array, id));
    }
    // Adds the object, which the array then holds, under the id.
    bool Add(unsigned int array, unsigned int id, Comm::Object* object) const
    {
        Comm::object_reference at;
        at.id = id;
        return Array(array)->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off);
    }
    TempDir const& Dir() const { return m_dir; }

private:
    void SetUp()
    {
        std::string const& path = m_dir.Path();
        m_server->SetPath(std::wstring(path.begin(), path.end()).c_str());
        for (Comm::SchemaRef const& schema : m_schemas)
            m_server->RegisterSchema(schema);
    }

    std::vector<Comm::SchemaRef> const m_schemas;
    std::uint32_t const m_localId;
    ScopedSharedMemoryPrefix const m_prefix;
    ApplicationIfNone const m_application{L"server"};
    TempDir m_dir;
    qor::counted_ref<Comm::Server> m_server{new Comm::Server(m_localId)};
};

} // namespace testsupport
