/*
 * Builds the server and client databases of the trials, not yet opened. Both register their
 * schemas from TrialArrays through the same function, so ids, names and caching agree on the two
 * sides.
 */
#include "testsupport/comm/TrialServer.h"

#include "system/comm/schema/comm_schema.h"
#include "system/comm/store/comm_datastore_file.h"
#include "testsupport/comm/TrialStream.h"

#include <QString>

namespace testsupport::trials {

namespace {

// Ids from 100 up are the server's to give.
constexpr unsigned int first_dynamic_id = 100;

struct FileSchema : Comm::Schema {
    using Schema::Schema;
    Comm::Datastore* CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const override
    {
        // The method is const but the schema reference takes a non-const pointer, hence the cast.
        return new Comm::DatastoreFile(Comm::SchemaRef(const_cast<FileSchema*>(this)), server, idMapper);
    }
};

void RegisterSchemas(Comm::Database& database)
{
    for (TrialArray const& array : TrialArrays()) {
        Comm::Schema* const schema =
            array.store == Store::File ? new FileSchema(array.id, array.name) : new Comm::Schema(array.id, array.name);
        schema->SetSimpleIdMapper(first_dynamic_id);
        // Caching is off for the uncached directory array alone; the single-file array is cached
        // too.
        schema->SetCacheOnSync(array.store != Store::DirectoryUncached);
        database.RegisterSchema(Comm::SchemaRef(schema));
    }
}

} // namespace

qor::counted_ref<Comm::Server> MakeTrialServer(std::string const& root, std::uint32_t localId)
{
    qor::counted_ref<Comm::Server> server(new Comm::Server(localId));
    server->SetName(ServerName);
    server->SetPath(QString::fromStdString(root).toStdWString().c_str());
    RegisterSchemas(*server);
    return server;
}

qor::counted_ref<Comm::Client> MakeTrialClient(std::uint32_t localId)
{
    qor::counted_ref<Comm::Client> client(new Comm::Client(localId));
    RegisterSchemas(*client);
    return client;
}

std::string ServerPath(std::string const& root)
{
    // Has to agree with the name and path set in MakeTrialServer: root "/tmp/a" gives
    // "/tmp/a/show".
    return root + "/" + QString::fromWCharArray(ServerName).toStdString();
}

} // namespace testsupport::trials
