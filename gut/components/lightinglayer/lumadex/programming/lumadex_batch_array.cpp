/*
 * Prepares a server's batch array for use and hands out the schema that does so.
 * BatchArray::GetSchema builds one BatchSchema, whose Initialize looks up the array, puts the
 * reference index in place and then has the batch directory checked. A failure in the first two
 * steps is logged through RefuseBatches and ends the work before the directory is reached.
 */
#include "lightinglayer/lumadex/programming/lumadex_batch_array.h"

#include "lightinglayer/lumadex/basics/lumadex_collection_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

bool RefuseBatches(char const* text)
{
    OS_LOG(BatchLogContext(), Os::Log::Error, text);
    return false;
}

class BatchSchema : public ClassArraySchema<BatchArray, OneFileSchema> {
public:
    using ClassArraySchema::ClassArraySchema;

    bool Initialize(Comm::Server& server) const override;
};

bool BatchSchema::Initialize(Comm::Server& server) const
{
    Comm::ArrayRef const batches = server.GetArray(Batch::ArrayId);
    if (!batches)
        return RefuseBatches("Batch array not found");
    // Testing for the index first lets a server that already holds one pass without a second add.
    if (!batches->GetObject(BatchRefIndex::IndexObject, throw_off)) {
        Comm::object_reference at;
        at.id = BatchRefIndex::IndexObject;
        if (!batches->AddObject(at, Comm::ObjectRef<Comm::Object>(new BatchRefIndex), throw_off))
            return RefuseBatches("Batch reference index add failed");
    }
    return CheckCollectionDirectory(
        server, Batch::DirectoryObject, [] { return static_cast<PublicDirectory*>(new BatchDirectory); },
        BatchLogContext(), "Batch");
}

} // namespace

Comm::SchemaRef BatchArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<BatchSchema>(Batch::ArrayId);
    return schema;
}

} // namespace Lumadex
