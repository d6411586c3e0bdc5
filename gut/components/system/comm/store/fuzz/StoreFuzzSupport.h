#pragma once

// What the fuzz targets of a server's files share: a database named "show"
// whose datastore manager roots it in a temporary directory, the schema
// "Cues" (id 17) with a real id mapper, and plain objects to write.

#include "system/comm/object/comm_object_map.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace storefuzz {

using Bytes = std::vector<std::uint8_t>;
using Ref = Comm::ObjectRef<Comm::Object>;

class Store {
public:
    static constexpr unsigned int CuesId = 17;

    Store()
    {
        m_schema->SetSimpleIdMapper(100);
        m_server->SetName(L"show");
        m_server->RegisterSchema(m_schema);
        m_mappers->CreateIdMapper(m_schema);
        m_manager = new Comm::DatastoreManager(Comm::DatastoreManager::ServiceId, *m_server,
                                               qor::counted_ref<Comm::IdMapperSource>(m_mappers.get()));
        m_server->RegisterService(Comm::ServiceRef(m_manager.get()));
        std::wstring const root(m_dir.Path().begin(), m_dir.Path().end());
        m_manager->SetRootDirectory(root.c_str());
    }

    Comm::Database& Server() { return *m_server; }
    // The temporary directory the store is rooted in.
    qor::gstring Directory() const
    {
        return qor::gstring(std::wstring(m_dir.Path().begin(), m_dir.Path().end()).c_str());
    }
    Comm::SchemaRef const& Schema() const { return m_schema; }
    Comm::IdMapper& Mapper() const { return *m_mappers->GetIdMapper(CuesId); }

    static std::string Narrow(qor::gstring const& path)
    {
        std::wstring const wide = path.c_str();
        return std::string(wide.begin(), wide.end());
    }
    static void Put(qor::gstring const& path, Bytes const& bytes)
    {
        std::ofstream out(Narrow(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes Get(qor::gstring const& path)
    {
        std::ifstream in(Narrow(path), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The map's binary form, to compare two maps by.
    static Bytes Form(Comm::ObjectMap const& objects)
    {
        testsupport::ByteStream out;
        out << objects;
        return out.Bytes();
    }
    // A plain object of the base type, which every program registers.
    static Ref Plain(std::uint32_t sequence, std::uint32_t version)
    {
        auto* object = new Comm::Object;
        object->SetSequence(sequence);
        object->SetVersion(version);
        return Ref(object);
    }
    static Ref Removed()
    {
        Ref ref;
        ref.SetDeleted();
        return ref;
    }

private:
    testsupport::TempDir m_dir;
    Comm::SchemaRef m_schema{new Comm::Schema(CuesId, L"Cues")};
    qor::counted_ref<testsupport::MemoryDatabase> m_server{new testsupport::MemoryDatabase(0, true)};
    qor::counted_ref<Comm::IdMapperManager> m_mappers{
        new Comm::IdMapperManager(Comm::DatastoreManager::IdMapperManagerId, *m_server)};
    Comm::DatastoreManagerRef m_manager;
};

} // namespace storefuzz
