#include "lightinglayer/lumadex/programming/lumadex_macro.h"

#include "lightinglayer/lumadex/basics/lumadex_directory_gateway.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

constexpr unsigned int directories_array = 1;
constexpr unsigned int macro_directory = 1;

class MacroSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;
};

bool MacroSchema::Initialize(Comm::Server& server) const
{
    Os::Log::Context const& log = MacroLogContext();
    if (!server.GetArray(MACRO_ID_SPACE))
        return false;
    Comm::ArrayRef const directories = server.GetArray(directories_array);
    if (!directories)
        return false;
    Comm::ObjectRef<Comm::Object> const stored = directories->GetObject(macro_directory, throw_off);
    auto const* existing = dynamic_cast<PublicDirectory const*>(stored.GetObject());
    if (!stored)
        OS_LOG(log, Os::Log::Debug, "Macro directory not found");
    else if (existing && !existing->directory.GetPContentArray())
        OS_LOG(log, Os::Log::Debug, "Macro directory database context not set");
    // A failed write-back of the bound directory is not fatal: the refresh
    // below goes on with the directory as it stands.
    switch (SetUpPublicDirectory(*directories, macro_directory, server,
                                 []() -> PublicDirectory* { return new MacroDirectory; })) {
    case DirectorySetUp::AddFailed:
        OS_LOG(log, Os::Log::Error, "Macro directory add failed");
        return false;
    case DirectorySetUp::NotADirectory:
        OS_LOG(log, Os::Log::Error, "Macro directory object is not a directory");
        return false;
    case DirectorySetUp::Ready:
    case DirectorySetUp::UpdateFailed:
        break;
    }
    // A directory made here had no database until it was bound.
    if (!stored)
        OS_LOG(log, Os::Log::Debug, "Macro directory database context not set");
    Comm::EditSession session(server);
    Directory::refresh(&session, DirectoryId(directories_array, macro_directory));
    DirectoryGateway::refresh(&session, static_cast<int>(macro_directory));
    return true;
}

} // namespace

Macro::Macro() : macroSteps(MACROSTEP_ID_SPACE, DirectoryId(), LanguageString(StepsText).c_str()) {}

Macro::Macro(Comm::Database const& database) : Macro()
{
    macroSteps.SetDatabaseContext(database);
}

Macro::Macro(Comm::Database const& database, DirectoryItemInit const& init)
    : DirectoryItem(init), macroSteps(MACROSTEP_ID_SPACE, DirectoryId(), LanguageString(StepsText).c_str())
{
    macroSteps.SetDatabaseContext(database);
}

Comm::SchemaRef Macro::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<MacroSchema>(MACRO_ID_SPACE);
    return schema;
}

qor::counted_ref<Comm::Array> Macro::parray;

Os::Log::Context const& MacroLogContext()
{
    static Os::Log::Context const context("Macro", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

void MacroLinkControl() {}

xtti::member_map const Macro::member_list =
    XTTI_MEMBERS(Macro, XTTI_MEMBER_X(macroSteps, MacroSteps::TypeCode, 2508, xtti::member_no_field, 0),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 2510, L"DirectoryItem"));
xtti::member_map const MacroDirectory::member_list =
    XTTI_MEMBERS(MacroDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 2511, L"PublicDirectory"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(Lumadex_Macro, Lumadex::Macro, 1187, "Macro", Lumadex::Macro::member_list, heap);
XTTI_CLASS(Lumadex_MacroDirectory, Lumadex::MacroDirectory, 1188, "MacroDirectory",
           Lumadex::MacroDirectory::member_list, heap);
