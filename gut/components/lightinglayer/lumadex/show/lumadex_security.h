#pragma once

#include "lightinglayer/lumadex/misc/lumadex_access_right.h"
#include "lightinglayer/lumadex/misc/lumadex_zone_set.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

// The questions the show asks about the user logged in on this node.
namespace Security {

// The show's security settings (show/lumadex_show_security_settings.h).
Comm::SchemaRef GetSchema();
// The way into the array; set and released with the show's array pointers.
extern qor::counted_ref<Comm::Array> parray;
// Whether security is on for the current show; false without a settings
// object. Throws "show database not set" without a show.
bool IsEnabled();

// Whether the current user holds the right on at least one of the zones;
// false, with "ShowUser object not ready" through Os::Info, when nobody is
// logged in. Throws "show database not set" without a show.
bool HasAccess(Lumadex::ZoneSet const& zones, Lumadex::AccessRight right);
// The zones on which the current user holds the right; empty when nobody is
// logged in. Throws "show database not set" without a show.
Lumadex::ZoneSet GetUserRights(Lumadex::AccessRight right);

} // namespace Security

namespace Lumadex {

// The security part of a show just made in the directory: its settings and,
// with security on, its first user. Interim: until the show's users exist a
// show without security needs nothing written, and one with security is
// refused, with an Error line, rather than made open to everyone.
bool CreateShowSecurity(wchar_t const* directory, bool securityOn, wchar_t const* userName, wchar_t const* password,
                        bool allowGuestLogin, bool allowBlankPasswords);

} // namespace Lumadex
