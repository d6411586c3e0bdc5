#include "lightinglayer/lumadex/show/lumadex_security.h"

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/osfeedback.h"
#include "system/os/oslog.h"

// The current user is found through the show's users, who carry the rights;
// until they are modelled nobody is logged in on any node, and every answer
// is the one for no current user.

bool Security::HasAccess(Lumadex::ZoneSet const&, Lumadex::AccessRight)
{
    Lumadex::Database::Get();
    Os::Info(L"ShowUser object not ready", nullptr);
    return false;
}

Lumadex::ZoneSet Security::GetUserRights(Lumadex::AccessRight)
{
    Lumadex::Database::Get();
    return Lumadex::ZoneSet();
}

bool Lumadex::CreateShowSecurity(wchar_t const* directory, bool securityOn, wchar_t const*, wchar_t const*, bool, bool)
{
    if (!securityOn)
        return true;
    OS_LOG(*LumadexLogContext(), Os::Log::Error,
           "Show " << (directory ? directory : L"") << " not made: show security needs the show's users");
    return false;
}

namespace {

// A show item's access checks ask the logged-in user's rights here
// (misc/lumadex_show_item.h).
bool FillShowItemRights()
{
    Lumadex::ShowItem::userHasAccess = &Security::HasAccess;
    Lumadex::ShowItem::userRights = &Security::GetUserRights;
    return true;
}

[[maybe_unused]] bool const showItemRightsFilled = FillShowItemRights();

} // namespace
