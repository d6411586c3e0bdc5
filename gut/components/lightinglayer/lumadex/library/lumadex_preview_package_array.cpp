/*
 * Gives access to the show's array of preview packages and supplies the schema it is registered
 * with. The schema's check and Get both go by PreviewPackage::ArrayId, so one id ties the two
 * together.
 */
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"

#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

class PreviewPackageSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        // The check only looks the array up and makes nothing; when it is missing, the answer is
        // false and the log gets a critical entry.
        if (server.GetArray(PreviewPackage::ArrayId))
            return true;
        OS_LOG(PreviewPackageLogContext(), Os::Log::Critical, "PREVIEW_PACKAGE_ID_SPACE array not found");
        return false;
    }
};

} // namespace

Os::Log::Context const& PreviewPackageLogContext()
{
    static Os::Log::Context const context("PreviewPackage", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Comm::SchemaRef PreviewPackageArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<PreviewPackageSchema>(PreviewPackage::ArrayId);
    return schema;
}

Comm::ArrayRef PreviewPackageArray::Get()
{
    return Database::Get()->GetArray(PreviewPackage::ArrayId);
}

} // namespace Lumadex
