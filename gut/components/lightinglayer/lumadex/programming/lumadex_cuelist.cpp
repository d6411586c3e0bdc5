/*
 * Builds cuelists and binds them to the show's stored data. Every constructor ends in the private
 * one, which sets up the cues directory unbound; those that take a database then bind it. When a
 * server initialises the array, the schema from GetSchema makes sure that the directory of
 * cuelists is in place and refreshes it. The member maps and class registrations at the end
 * describe both classes to the type system under fixed codes.
 */
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"

#include "lightinglayer/lumadex/basics/lumadex_directory_gateway.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

// The directories array and the cuelist directory's object in it.
constexpr unsigned int cuelistDirectories = 1;
constexpr unsigned int cuelistDirectoryObject = 0;

class CuelistSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;
};

bool CuelistSchema::Initialize(Comm::Server& server) const
{
    // Both arrays have to be there first: without the cuelists there is nothing to file, and
    // without the directories nowhere to file it.
    if (!server.GetArray(CUELIST_ID_SPACE))
        return false;
    Comm::ArrayRef const directories = server.GetArray(cuelistDirectories);
    if (!directories)
        return false;
    // A failed write-back of the bound directory is not fatal: the refresh
    // below goes on with the directory as it stands. Without a directory
    // object in place nothing can be refreshed.
    switch (SetUpPublicDirectory(*directories, cuelistDirectoryObject, server,
                                 []() -> PublicDirectory* { return new CuelistDirectory; })) {
    // These two outcomes leave no usable directory, so initialisation fails before an edit session
    // is opened.
    case DirectorySetUp::AddFailed:
        OS_LOG(*LumadexLogContext(), Os::Log::Error, "Cuelist directory add failed");
        return false;
    case DirectorySetUp::NotADirectory:
        OS_LOG(*LumadexLogContext(), Os::Log::Error, "Cuelist directory object is not a directory");
        return false;
    case DirectorySetUp::Ready:
    case DirectorySetUp::UpdateFailed:
        break;
    }
    Comm::EditSession session(server);
    // Both refreshes go through the one session, the directory before its gateway.
    Directory::refresh(&session, DirectoryId(cuelistDirectories, cuelistDirectoryObject));
    DirectoryGateway::refresh(&session, static_cast<int>(cuelistDirectoryObject));
    return true;
}

} // namespace

Cuelist::Cuelist() : Cuelist(DirectoryItemInit{.zone = DefaultZone}) {}

Cuelist::Cuelist(Comm::Database const& database) : Cuelist()
{
    // The delegated constructor has finished by now, so cues exists and only lacks its database.
    cues.SetDatabaseContext(database);
}

Cuelist::Cuelist(Comm::Database const& database, DirectoryItemInit const& init) : Cuelist(init)
{
    cues.SetDatabaseContext(database);
}

// cues starts with a default DirectoryId, and its name is looked up in the language texts at the
// moment of construction.
Cuelist::Cuelist(DirectoryItemInit const& init)
    : DirectoryItem(init), cues(CUE_ID_SPACE, DirectoryId(), LanguageString(CuesText).c_str())
{}

Comm::SchemaRef Cuelist::GetSchema()
{
    // A function's static is initialised once, even when several threads make the first call
    // together.
    static Comm::SchemaRef const schema = MakeShowSchema<CuelistSchema>(CUELIST_ID_SPACE);
    return schema;
}

qor::counted_ref<Comm::Array> Cuelist::parray;

// The body can stay empty, as a reference to the function is enough to make a linker pull this
// unit out of a static library.
void CuelistLinkControl() {}

xtti::member_map const Cuelist::member_list = XTTI_MEMBERS(
    Cuelist, XTTI_MEMBER_X(cues, Cues::TypeCode, 465, xtti::member_no_field, 0), XTTI_MEMBER(kindUsageI, 19, 1863),
    XTTI_MEMBER(kindUsageP, 19, 1864), XTTI_MEMBER(kindUsageC, 19, 1865), XTTI_MEMBER(kindUsageB, 19, 1866),
    XTTI_MEMBER(kindUsageE, 19, 1867), XTTI_MEMBER(timecodeCueCount, 22, 1375), XTTI_MEMBER(options, 852, 1485),
    XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 466, L"DirectoryItem"));
xtti::member_map const CuelistDirectory::member_list =
    XTTI_MEMBERS(CuelistDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 467, L"PublicDirectory"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(Lumadex_Cuelist, Lumadex::Cuelist, 429, "Cuelist", Lumadex::Cuelist::member_list, heap);
// 430 repeats CuelistDirectory::TypeCode, which GetTypeCode_private reports, so the two must stay
// equal.
XTTI_CLASS(Lumadex_CuelistDirectory, Lumadex::CuelistDirectory, 430, "CuelistDirectory",
           Lumadex::CuelistDirectory::member_list, heap);
