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
        return new Comm::DatastoreFile(Comm::SchemaRef(const_cast<FileSchema*>(this)), server, idMapper);
    }
};

} // namespace

qor::counted_ref<Comm::Server> MakeTrialServer(std::string const& root)
{
    qor::counted_ref<Comm::Server> server(new Comm::Server(0));
    server->SetName(ServerName);
    server->SetPath(QString::fromStdString(root).toStdWString().c_str());
    for (TrialArray const& array : TrialArrays()) {
        Comm::Schema* const schema =
            array.store == Store::File ? new FileSchema(array.id, array.name) : new Comm::Schema(array.id, array.name);
        schema->SetSimpleIdMapper(first_dynamic_id);
        schema->SetCacheOnSync(array.store != Store::DirectoryUncached);
        server->RegisterSchema(Comm::SchemaRef(schema));
    }
    return server;
}

std::string ServerPath(std::string const& root)
{
    return root + "/" + QString::fromWCharArray(ServerName).toStdString();
}

} // namespace testsupport::trials
