#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace testsupport {

// A show in memory that is the process's current show while the object
// lives: a local database, whose own node is its active server so that
// sessions commit, with the arrays the test names (a simple id mapper from
// id 0 each) or registers holding the objects the test stores before
// opening it. Arrays of a class of their own come from the schemas given
// with them.
class CurrentShow {
public:
    explicit CurrentShow(std::initializer_list<unsigned int> arrays,
                         std::initializer_list<Comm::SchemaRef> schemas = {})
        : CurrentShow(std::vector<unsigned int>(arrays), schemas)
    {}
    explicit CurrentShow(std::vector<unsigned int> const& arrays, std::initializer_list<Comm::SchemaRef> schemas = {})
    {
        for (Comm::SchemaRef const& schema : schemas)
            m_database->RegisterSchema(schema);
        for (unsigned int array : arrays) {
            Comm::SchemaRef const schema(new Comm::Schema(array, L"array"));
            schema->SetArchiveSize(0x10000);
            schema->SetSimpleIdMapper(0);
            m_database->RegisterSchema(schema);
        }
    }
    ~CurrentShow() { Lumadex::Database::Clean(); }
    CurrentShow(CurrentShow const&) = delete;
    CurrentShow& operator=(CurrentShow const&) = delete;

    // Before Open: an array of the schema's own kind.
    void Register(Comm::SchemaRef const& schema) { m_database->RegisterSchema(schema); }
    // Before Open: the object the array holds under the id.
    void Store(unsigned int array, unsigned int id, Comm::Object* object)
    {
        m_database->stored[array][id] = Comm::ObjectRef<Comm::Object>(object);
    }
    // Brings the arrays up with what was stored and makes the show current.
    void Open()
    {
        EXPECT_TRUE(m_database->Initialize(Task::NullProgress));
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(m_database.get()));
    }

    Comm::ArrayRef Array(unsigned int id) const { return m_database->GetArray(id); }
    MemoryDatabase& Database() const { return *m_database; }

private:
    ScopedSharedMemoryPrefix const m_prefix;
    ApplicationIfNone const m_application{L"show"};
    qor::counted_ref<MemoryDatabase> m_database{new MemoryDatabase(0, false)};
};

} // namespace testsupport
