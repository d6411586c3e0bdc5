#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_ref.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace testsupport {

// A fixture library and a show in memory, for copies from the one into the
// other: two local databases named "library" and "show" with the fixture
// model's arrays (a simple id mapper from id 0 each) holding what the test
// stores before opening them. Either may hold more of the show's arrays,
// named as in every show. The show is the current show while the object
// lives, and a session on it is selected once opened.
class LibraryCopy {
public:
    static constexpr std::initializer_list<unsigned int> Arrays = {11, 12, 14, 15, 33, 36, 40, 47};

    explicit LibraryCopy(std::initializer_list<unsigned int> showArrays = {},
                         std::initializer_list<unsigned int> libraryArrays = {})
    {
        m_library->SetName(L"library");
        m_show->SetName(L"show");
        for (MemoryDatabase* database : {m_library.get(), m_show.get()})
            for (unsigned int array : Arrays)
                Register(*database, array, L"array");
        for (unsigned int array : showArrays)
            Register(*m_show, array, Lumadex::GetShowSchemaRow(array).name);
        for (unsigned int array : libraryArrays)
            Register(*m_library, array, Lumadex::GetShowSchemaRow(array).name);
    }
    ~LibraryCopy()
    {
        m_session.Deselect();
        Lumadex::Database::Clean();
    }
    LibraryCopy(LibraryCopy const&) = delete;
    LibraryCopy& operator=(LibraryCopy const&) = delete;

    // Before Open.
    void InLibrary(unsigned int array, unsigned int id, Comm::Object* object)
    {
        m_library->stored[array][id] = Comm::ObjectRef<Comm::Object>(object);
    }
    void InShow(unsigned int array, unsigned int id, Comm::Object* object)
    {
        m_show->stored[array][id] = Comm::ObjectRef<Comm::Object>(object);
    }
    void Open()
    {
        EXPECT_TRUE(m_library->Initialize(Task::NullProgress));
        EXPECT_TRUE(m_show->Initialize(Task::NullProgress));
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(m_show.get()));
        m_session.Select();
    }

    MemoryDatabase& Library() const { return *m_library; }
    MemoryDatabase& Show() const { return *m_show; }
    Comm::EditSession& Session() { return m_session; }
    // The show's object as the session sees it.
    template <class T>
    Comm::ConstObjectRef<T> InSession(unsigned int array, unsigned int id) const
    {
        return Comm::ConstObjectRef<T>(m_show->GetArray(array)->get_edit(id, throw_off));
    }
    // The ids of the array's objects that the session holds.
    std::size_t Edits(unsigned int array) const
    {
        Comm::ObjectMap const* edits = m_session.GetObjectMap(array);
        return edits ? edits->size() : 0;
    }

private:
    static void Register(MemoryDatabase& database, unsigned int array, wchar_t const* name)
    {
        Comm::SchemaRef const schema(new Comm::Schema(array, name));
        schema->SetArchiveSize(0x10000);
        schema->SetSimpleIdMapper(0);
        database.RegisterSchema(schema);
    }

    ScopedSharedMemoryPrefix const m_prefix;
    ApplicationIfNone const m_application{L"show"};
    qor::counted_ref<MemoryDatabase> m_library{new MemoryDatabase(0, false)};
    qor::counted_ref<MemoryDatabase> m_show{new MemoryDatabase(0, false)};
    Comm::EditSession m_session{*m_show};
};

} // namespace testsupport
