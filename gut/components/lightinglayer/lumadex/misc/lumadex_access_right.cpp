/*
 * Registers the AccessRight enum under code 169, its names listed in value order from 0 to 3.
 */
#include "lightinglayer/lumadex/misc/lumadex_access_right.h"

#include "system/xtti/glue.h"

XTTI_ENUM(AccessRight, Lumadex::AccessRight, 169, "AccessRight", 0, 0, 0, L"AccessRight_ACCESS_READ",
          L"AccessRight_ACCESS_EXECUTE", L"AccessRight_ACCESS_UPDATE", L"AccessRight_ACCESS_WRITE");
