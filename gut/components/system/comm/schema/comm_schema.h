#pragma once

#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

#include <cstdint>

namespace Comm {

class Array;
class Database;
class Datastore;
class IdMapper;
class Server;

// One object array of a database: its id and name, how its objects map to
// archive ids in the persisted store, and whether a server keeps all of them
// in memory. The show model derives one schema class per stored collection
// and sets these in its constructor.
class Schema : public qor::counter {
public:
    // How the array's object ids are given out.
    enum IdMapperType : int {
        // Chosen by the callers; they keep equal archive ids.
        NoIdMapper = 0,
        // Allocated from the first dynamic id up, below the archive size.
        SimpleIdMapper = 1,
        // Those of the master schema's mapper.
        DelegatedIdMapper = 2,
    };

    static constexpr std::uint32_t DefaultArchiveSize = 0xFFFFFFFB;
    static constexpr std::uint32_t NoId = 0xFFFFFFFF;

    Schema() = default;
    Schema(unsigned int id, qor::string<wchar_t> const& name) : m_id(id), m_name(name) {}
    ~Schema() override = default;

    unsigned int GetId() const { return m_id; }
    qor::string<wchar_t> const& GetName() const { return m_name; }

    void SetCacheOnSync(bool cache) { m_cacheOnSync = cache; }
    bool GetCacheOnSync() const { return m_cacheOnSync; }
    void SetArchiveSize(unsigned int size) { m_archiveSize = size; }
    unsigned int GetArchiveSize() const { return m_archiveSize; }

    // Leaves no room for allocation, whatever archive size was set before.
    void SetNoIdMapper();
    // Keeps the archive size.
    void SetSimpleIdMapper(unsigned int firstDynamicId);
    // Keeps the archive size.
    void SetDelegatedIdMapper(unsigned int masterId);
    IdMapperType GetIdMapperType() const { return m_idMapperType; }
    unsigned int GetFirstDynamicId() const { return m_firstDynamicId; }
    unsigned int GetMasterId() const { return m_masterId; }

    // Schemas are equal when their ids are.
    bool operator==(Schema const& other) const { return m_id == other.m_id; }

    // Called by a server for every registered schema in the manager's order:
    // Initialize for each, then postInit for each; Finalize when it stops.
    virtual bool Initialize(Server&) const { return true; }
    virtual bool postInit(Server&) const { return true; }
    virtual bool Finalize(Server&) const { return true; }
    // The array of this schema in a database, for its caller to own: a
    // plain array unless the show model's schema makes its own kind.
    virtual Array* CreateArray(Database& database) const;
    // The datastore that keeps this schema's array on a server, for the
    // datastore manager to own, sharing the schema's id mapper: a directory
    // of object files unless the show model's schema keeps its array in one
    // file or in memory only.
    virtual Datastore* CreateDatastore(Database& server, IdMapper& idMapper) const;

private:
    unsigned int m_id = NoId;
    qor::string<wchar_t> m_name;
    bool m_cacheOnSync = true;
    unsigned int m_archiveSize = DefaultArchiveSize;
    IdMapperType m_idMapperType = NoIdMapper;
    unsigned int m_firstDynamicId = NoId;
    unsigned int m_masterId = NoId;
};

using SchemaRef = qor::counted_ref<Schema>;

} // namespace Comm
