/*
 * Sets up the array of report queries for a served show and registers its two classes for storage.
 * The schema from GetSchema carries an Initialize that needs both the query array and the
 * directories array, then makes or binds the directory object and refreshes it inside an edit
 * session. A step that fails is logged through Refuse and ends the set-up with false.
 */
#include "lightinglayer/lumadex/show/lumadex_report_query.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_report_query_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

// The same 1 is written out in the header, in GetDirectoryId and the directory's constructor; if
// they differ, queries name another directory than the one set up here.
constexpr unsigned int DirectoriesArray = 1;

// Returning false lets a failed check log and leave Initialize in one statement.
bool Refuse(Os::Log::Severity severity, char const* text)
{
    OS_LOG(ReportQueryLogContext(), severity, text);
    return false;
}

// The report queries' array, whose directory the server makes, binds and
// refreshes at each start.
class ReportQuerySchema : public ClassArraySchema<ReportQueryArray> {
public:
    using ClassArraySchema::ClassArraySchema;

    bool Initialize(Comm::Server& server) const override
    {
        // Tested before the directories are touched, so a show without the query array gets no
        // directory for it.
        if (!server.GetArray(ReportQuery::ArrayId))
            return Refuse(Os::Log::Critical, "REPORT_QUERY_ID_SPACE array not found");
        Comm::ArrayRef const directories = server.GetArray(DirectoriesArray);
        if (!directories)
            return Refuse(Os::Log::Critical, "SHOWITEM_DIRECTORY_SPACE  array not found");
        // The lambda only supplies a new directory for when one has to be made. Ready alone leads
        // on to the refresh.
        switch (SetUpPublicDirectory(*directories, ReportQueryDirectory::ObjectId, server,
                                     [] { return static_cast<PublicDirectory*>(new ReportQueryDirectory); })) {
        case DirectorySetUp::Ready:
            break;
        case DirectorySetUp::AddFailed:
            return Refuse(Os::Log::Error, "Report directory add failed");
        case DirectorySetUp::NotADirectory:
            return Refuse(Os::Log::Error, "Report directory is not a directory");
        case DirectorySetUp::UpdateFailed:
            return Refuse(Os::Log::Error, "Report directory update failed");
        }
        Comm::EditSession session(server);
        Directory::refresh(&session, DirectoryId(DirectoriesArray, ReportQueryDirectory::ObjectId));
        return true;
    }
};

} // namespace

Os::Log::Context const& ReportQueryLogContext()
{
    static Os::Log::Context const context("ReportQuery", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Comm::SchemaRef ReportQueryArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<ReportQuerySchema>(ReportQuery::ArrayId);
    return schema;
}

Comm::ArrayRef ReportQueryArray::Get()
{
    // Asked of the current database on each call and not kept, so the answer follows a change of
    // show.
    return Database::Get()->GetArray(ReportQuery::ArrayId);
}

xtti::member_map const ReportQuery::member_list =
    XTTI_MEMBERS(ReportQuery, XTTI_MEMBER(query_string, 27, 2987), XTTI_MEMBER(query_name, 27, 2988),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 2989, L"DirectoryItem"));
xtti::member_map const ReportQueryDirectory::member_list =
    XTTI_MEMBERS(ReportQueryDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 2990, L"PublicDirectory"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(ReportQuery, Lumadex::ReportQuery, 1466, "ReportQuery", Lumadex::ReportQuery::member_list, heap);
// 1467 repeats the TypeCode in the header, which GetTypeCode_private returns; the two must stay
// equal.
XTTI_CLASS(ReportQueryDirectory, Lumadex::ReportQueryDirectory, 1467, "ReportQueryDirectory",
           Lumadex::ReportQueryDirectory::member_list, heap);
