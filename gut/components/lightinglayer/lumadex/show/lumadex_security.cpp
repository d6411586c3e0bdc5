#include "lightinglayer/lumadex/show/lumadex_security.h"

#include "lightinglayer/lumadex/show/lumadex_database.h"
#include "system/os/osfeedback.h"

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
