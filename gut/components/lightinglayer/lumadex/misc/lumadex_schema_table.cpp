/*
 * Holds the fixed description of the show's arrays and applies it to schemas. A row is found by
 * array number, and SetUpShowSchema copies its id mapper, archive size and caching flag into a
 * schema; MakeShowSchema in the header chains these steps. OneFileSchema supplies the file
 * datastore for arrays kept whole. ReserveObjectId works on a server instead: it goes from the
 * datastore manager to the id mapper manager to the array's mapper, and claims one id there.
 */
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"

#include "system/comm/server/comm_server.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "system/qorlib/globals.h"

namespace Lumadex {

namespace {

// By array number. The schemas' own classes, which add the initialisation
// and the datastores of their arrays, come with the models that own them.
ShowSchemaRow const show_schema_rows[] = {
    {0, L"public_objects", 0xFFFFFFFB, Comm::Schema::NoIdMapper, 0, true},
    {1, L"directories", 0xFFFFFFFB, Comm::Schema::NoIdMapper, 0, true},
    {2, L"cuelists", 0x10000, Comm::Schema::SimpleIdMapper, 1, true},
    {3, L"cues", 0x10000, Comm::Schema::SimpleIdMapper, 1, true},
    {4, L"palettes", 0x10000, Comm::Schema::SimpleIdMapper, 7, true},
    {5, L"scenes", 0x10000, Comm::Schema::SimpleIdMapper, 3, true},
    {6, L"groups", 0x1000, Comm::Schema::SimpleIdMapper, 1, true},
    {7, L"viewitems", 0x1000, Comm::Schema::SimpleIdMapper, 7, true},
    {8, L"pages", 0x10000, Comm::Schema::SimpleIdMapper, 2, true},
    {9, L"showusers", 0x10000, Comm::Schema::SimpleIdMapper, 5, true},
    {10, L"zones", 0x100, Comm::Schema::SimpleIdMapper, 10, true},
    {11, L"functions", 0xFFFFFFFB, Comm::Schema::NoIdMapper, 0, true},
    {12, L"types", 0x10000, Comm::Schema::SimpleIdMapper, 0, true},
    {13, L"fixtures", 0x4000000, Comm::Schema::SimpleIdMapper, 0, true},
    {14, L"units", 0x100, Comm::Schema::SimpleIdMapper, 0, true},
    {15, L"parameters", 0x80000000, Comm::Schema::SimpleIdMapper, 0, false},
    {16, L"curves", 0x10000, Comm::Schema::SimpleIdMapper, 0, true},
    {17, L"convcurves", 0x10000, Comm::Schema::SimpleIdMapper, 2, true},
    {18, L"convtables", 0x10000, Comm::Schema::DelegatedIdMapper, 17, true},
    {19, L"crossfadepaths", 64, Comm::Schema::SimpleIdMapper, 11, true},
    {20, L"crossfadetables", 64, Comm::Schema::DelegatedIdMapper, 19, true},
    {21, L"effectcurves", 0x10000, Comm::Schema::SimpleIdMapper, 13, true},
    {22, L"effecttables", 0x10000, Comm::Schema::DelegatedIdMapper, 21, true},
    {23, L"cuebodies", 0x10000, Comm::Schema::DelegatedIdMapper, 3, false},
    {24, L"palettebodies", 0x10000, Comm::Schema::DelegatedIdMapper, 4, true},
    {25, L"scenebodies", 0x10000, Comm::Schema::DelegatedIdMapper, 5, false},
    {26, L"groupbodies", 0x1000, Comm::Schema::DelegatedIdMapper, 6, true},
    {28, L"showsecuritygroups", 0x10000, Comm::Schema::SimpleIdMapper, 11, true},
    {29, L"equipment_list", 0x10000, Comm::Schema::SimpleIdMapper, 0, true},
    {30, L"physicalnodes", 0x10000, Comm::Schema::SimpleIdMapper, 0, true},
    {31, L"masterdescriptors", 0x10000, Comm::Schema::SimpleIdMapper, 7, true},
    {32, L"security_objects", 0xFFFFFFFB, Comm::Schema::NoIdMapper, 0, true},
    {33, L"library_objects", 0xFFFFFFFB, Comm::Schema::NoIdMapper, 0, true},
    {35, L"preferences", 0xFFFFFFFB, Comm::Schema::DelegatedIdMapper, 9, true},
    {36, L"typebodies", 0x10000, Comm::Schema::DelegatedIdMapper, 12, false},
    {39, L"preferencesbodies", 0xFFFFFFFB, Comm::Schema::DelegatedIdMapper, 35, false},
    {40, L"metatypes", 0xFFFFFFFB, Comm::Schema::DelegatedIdMapper, 12, false},
    {41, L"macrosteps", 0x10000, Comm::Schema::SimpleIdMapper, 0, true},
    {42, L"macros", 0x10000, Comm::Schema::SimpleIdMapper, 1, true},
    {43, L"user_kind_array", 0xFFFF, Comm::Schema::SimpleIdMapper, 8, true},
    {44, L"link_array", 0xFFFF, Comm::Schema::SimpleIdMapper, 1, true},
    {45, L"FileContent", 0xFFFFFFFB, Comm::Schema::SimpleIdMapper, 2, false},
    {46, L"FileEntry", 0xFFFFFFFB, Comm::Schema::SimpleIdMapper, 1, false},
    {47, L"PreviewPackage", 0xFFFFFFFB, Comm::Schema::SimpleIdMapper, 1, true},
    {48, L"report_query", 0xFFFFFFFB, Comm::Schema::SimpleIdMapper, 1, false},
    {49, L"plot_array", 0xFFFF, Comm::Schema::SimpleIdMapper, 1, true},
    {50, L"compound_types", 0x10000, Comm::Schema::SimpleIdMapper, 0, true},
    {51, L"batches", 0x10000, Comm::Schema::SimpleIdMapper, 1, true},
};

} // namespace

// Compares the stored number rather than using it as an index, because the numbers have gaps: 27,
// 34, 37 and 38 have no row, so array 28 sits at index 27. The result points into a static table,
// so callers may keep it and must not free it.
ShowSchemaRow const* FindShowSchemaRow(unsigned int array)
{
    for (ShowSchemaRow const& row : show_schema_rows)
        if (row.array == array)
            return &row;
    return nullptr;
}

ShowSchemaRow const& GetShowSchemaRow(unsigned int array)
{
    ShowSchemaRow const* row = FindShowSchemaRow(array);
    // Comes before the dereference, since the search gives null for a number without a row, such
    // as 27.
    Trap(!row);
    return *row;
}

void SetUpShowSchema(Comm::Schema& schema, ShowSchemaRow const& row)
{
    // The parameter's meaning depends on the branch. For cues (3) the value 1 is the first dynamic
    // archive id, while for cuebodies (23) the value 3 names the master array, cues. Rows without
    // a mapper carry 0, which is not read.
    if (row.idMapper == Comm::Schema::SimpleIdMapper)
        schema.SetSimpleIdMapper(row.mapperParam);
    else if (row.idMapper == Comm::Schema::DelegatedIdMapper)
        schema.SetDelegatedIdMapper(row.mapperParam);
    else
        schema.SetNoIdMapper();
    // After the mapper, which may reset it.
    schema.SetArchiveSize(row.archiveSize);
    schema.SetCacheOnSync(row.cacheOnSync);
}

Comm::Datastore* OneFileSchema::CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const
{
    // The cast is needed because this override is const while the schema reference is built from a
    // non-const pointer. Each call allocates a new datastore.
    return new Comm::DatastoreFile(Comm::SchemaRef(const_cast<OneFileSchema*>(this)), server, idMapper);
}

bool ReserveObjectId(Comm::Server& server, unsigned int array, unsigned int id, Os::Log::Context const& log,
                     Os::Log::Severity severity, char const* refused)
{
    // Logs the text and yields false, so that each failing step below can leave in one statement.
    // The first three texts are fixed and tell which link of the chain was absent; the caller
    // words only the last one.
    auto const refuse = [&](char const* text) {
        OS_LOG(log, severity, text);
        return false;
    };
    // The cast yields null for a null pointer as well as for a service of another class, so the
    // one test below covers both.
    auto const* datastores =
        dynamic_cast<Comm::DatastoreManager const*>(server.GetService(Comm::DatastoreManager::ServiceId).get());
    if (!datastores)
        return refuse("Datastore manager not found");
    // The mapper manager is a service of the datastore manager and not of the server, so this
    // lookup can only follow the first.
    auto const* mappers = dynamic_cast<Comm::IdMapperManager const*>(
        datastores->GetService(Comm::DatastoreManager::IdMapperManagerId).get());
    if (!mappers)
        return refuse("ID mapper manager not found");
    Comm::IdMapperRef const mapper = mappers->GetIdMapper(array);
    if (!mapper)
        return refuse("ID mapper not found");
    // Archive id and object id are the same number: reserving 5 binds archive id 5 to object id 5.
    if (!mapper->Map(id, id))
        return refuse(refused);
    return true;
}

} // namespace Lumadex
