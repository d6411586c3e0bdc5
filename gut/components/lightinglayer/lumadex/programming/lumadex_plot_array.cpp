/*
 * Ties plot array 49 to its schema and to the directory that numbers the plots. When the schema
 * initializes a server, the outcome of the directory check is the outcome of the initialization.
 */
#include "lightinglayer/lumadex/programming/lumadex_plot_array.h"

#include "lightinglayer/lumadex/basics/lumadex_collection_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

class PlotSchema : public ClassArraySchema<PlotArray, OneFileSchema> {
public:
    using ClassArraySchema::ClassArraySchema;

    bool Initialize(Comm::Server& server) const override
    {
        // Held while the directory is checked, as the directory reaches its
        // items through it.
        Comm::ArrayRef const plots = server.GetArray(Plot::ArrayId);
        return CheckDirectory(server);
    }

private:
    // Object 18 of the directories, bound to the server and refreshed.
    static bool CheckDirectory(Comm::Server& server)
    {
        return CheckCollectionDirectory(
            server, Plot::DirectoryObject, [] { return static_cast<PublicDirectory*>(new PlotDirectory); },
            PlotLogContext(), "Plot");
    }
};

} // namespace

Comm::ArrayRef PlotArray::Get()
{
    // Asks the database anew on each call and does not go through Plot::parray.
    return Database::Get()->GetArray(Plot::ArrayId);
}

Comm::SchemaRef PlotArray::GetSchema()
{
    // Built by the first call, even when threads race for it; later calls share it.
    static Comm::SchemaRef const schema = MakeShowSchema<PlotSchema>(Plot::ArrayId);
    return schema;
}

// The id (1, 18) has to match what Plot::GetDirectoryId answers.
PlotDirectory::PlotDirectory() : PublicDirectory(Plot::ArrayId, DirectoryId(1, Plot::DirectoryObject), L"Plot") {}

qor::gstring const& PlotDirectory::GetUserName()
{
    // Static because callers receive a reference that must outlive the call.
    static qor::gstring const name(L"Plots");
    return name;
}

} // namespace Lumadex
