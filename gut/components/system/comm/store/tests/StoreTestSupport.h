#pragma once

// The object store's test kinds: a datastore that keeps each committed
// object in an object file named after its id, with failures to order, the
// id mappers it is handed, and a server database to hang the manager on.

#include "system/comm/database/comm_database.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "system/comm/store/comm_datastore.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_object_file.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace storetest {

// A schema whose array is kept in one file.
struct FileSchema : Comm::Schema {
    using Schema::Schema;
    Comm::Datastore* CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const override
    {
        return new Comm::DatastoreFile(Comm::SchemaRef(const_cast<FileSchema*>(this)), server, idMapper);
    }
};

// The mappers stand for the id mapper manager's, one per schema id for the
// process: they keep equal ids, which is what the datastore manager's
// journal of a pass across datastores asks of them.
inline Comm::IdMapper* MapperOf(unsigned int schemaId)
{
    static qor::checked_mutex lock;
    static std::map<unsigned int, Comm::IdMapperRef> mappers GUT_GUARDED_BY(lock);
    qor::checked_lock const hold(lock);
    Comm::IdMapperRef& mapper = mappers[schemaId];
    if (!mapper)
        mapper = Comm::IdMapperRef(new Comm::IdMapper(Comm::SchemaRef(new Comm::Schema(schemaId, L"mapped"))));
    return mapper.get();
}

// Child service 0 of the manager: a mapper for the schemas it knows.
class TestIdMappers : public Comm::IdMapperSource {
public:
    TestIdMappers() : IdMapperSource(Comm::DatastoreManager::IdMapperManagerId, L"ID Mapper Manager", nullptr) {}

    bool Initialize(Task::Progress&) override
    {
        ++initialized;
        return initializeResult;
    }
    bool Finalize(Task::Progress&) override { return true; }
    Comm::IdMapper* SchemaMapper(unsigned int schemaId) const override
    {
        return known.count(schemaId) ? MapperOf(schemaId) : nullptr;
    }
    // Saves map on their own threads.
    bool Map(Comm::SchemaObjectMap const& objects, Mapping&) override
    {
        qor::checked_lock const hold(m_mapLock);
        mapped.push_back(objects.size());
        return mapResult;
    }
    void Unmap(Mapping const&) override { ++unmapped; }
    void Publish(Mapping const&) override { ++published; }

    std::set<unsigned int> known;
    bool initializeResult = true;
    bool mapResult = true;
    int initialized = 0;
    std::vector<std::size_t> mapped;
    std::atomic<int> unmapped{0};
    std::atomic<int> published{0};

private:
    qor::checked_mutex m_mapLock;
};

// Commits each pending object to "<base path>/<schema id>/<object id>.%",
// removals left out. `onCommit` runs once a commit has taken its objects;
// `fail` and `raise` make the next writes answer false or throw; `validate`
// is what Validate and Rebuild answer.
class TestDatastore : public Comm::Datastore {
public:
    using Datastore::Datastore;

    bool Initialize(Task::Progress&) override { return true; }
    bool Finalize(Task::Progress&) override { return true; }
    unsigned int GetObjectCount() const override { return objectCount; }
    bool InitObjects(Comm::ObjectMap&) override { return initResult; }
    bool LoadObjects(Comm::ObjectMap&) override { return loadResult; }
    void SaveObjects(Comm::ObjectMap const& objects) override { AddPending(objects); }
    bool Commit() override
    {
        ++commits;
        return CommitPending([this](Comm::ObjectMap const& objects) {
            if (onCommit)
                onCommit();
            return Write(objects);
        });
    }
    void Rollback() override { DiscardPending(); }
    Task::Progress::Result Rebuild(Task::Progress&) override { return validate; }
    // It keeps no objects of its own for a kept update to be checked against.
    Comm::ObjectRef<Comm::Object> HeldObject(Comm::ObjectId) override { return {}; }
    Task::Progress::Result Validate(Task::Progress&) override { return validate; }

    qor::gstring FileOf(Comm::ObjectId id) const
    {
        std::wstring const path =
            std::wstring(GetBasePath().c_str()) + L"/" + std::to_wstring(GetId()) + L"/" + std::to_wstring(id) + L".%";
        return qor::gstring(path.c_str());
    }

    std::atomic<int> commits{0};
    std::atomic<int> fail{0};
    std::atomic<int> raise{0};
    std::atomic<int> written{0};
    std::function<void()> onCommit;
    unsigned int objectCount = 0;
    bool initResult = true;
    bool loadResult = true;
    Task::Progress::Result validate = Task::Progress::Success;

private:
    bool Write(Comm::ObjectMap const& objects)
    {
        if (raise > 0) {
            --raise;
            throw std::runtime_error("disk gone");
        }
        if (fail > 0) {
            --fail;
            return false;
        }
        for (auto const& [id, ref] : objects) {
            if (ref && !Comm::ObjectFile::WriteObject(ref, FileOf(id), &GetDatabase(), false,
                                                      Comm::ObjectFile::CurrentFileVersion, throw_off, true))
                return false;
            ++written;
        }
        return true;
    }
};

// A schema whose datastore is a TestDatastore, or none with `none`.
struct StoreSchema : Comm::Schema {
    StoreSchema(unsigned int id, wchar_t const* name, bool none = false) : Schema(id, name), m_none(none) {}
    Comm::Datastore* CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const override
    {
        if (m_none)
            return nullptr;
        return new TestDatastore(Comm::SchemaRef(const_cast<StoreSchema*>(this)), server, idMapper);
    }
    bool m_none;
};

} // namespace storetest
