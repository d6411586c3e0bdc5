#pragma once

#include "lightinglayer/lumadex/misc/lumadex_access_right.h"
#include "lightinglayer/lumadex/misc/lumadex_zone_set.h"
#include "lightinglayer/lumadex/show/lumadex_access_rights.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/exception.h"

// The questions the show asks about the user logged in on this node.
namespace Security {

// The show's security settings (show/lumadex_show_security_settings.h).
Comm::SchemaRef GetSchema();
// The way into the array; set and released with the show's array pointers.
extern qor::counted_ref<Comm::Array> parray;
// Whether security is on for the current show; false without a settings
// object. Throws "show database not set" without a show.
bool IsEnabled();

// The current user is the one named in this node's record, found in the
// current show's users. Each thread keeps the user it found with the change
// stamps of the two arrays and the node's id, and asks again once one moved;
// the user's groups are kept the same way, so that no answer is stale.

// The id of the current user; -1 without one, or qor::runtime under throw_on.
// Throws "show database not set" without a show.
unsigned int GetCurrentUser(exception_action action = throw_off);
// Whether the current user holds the right on at least one of the zones;
// false, with "ShowUser object not ready" through Os::Info, when nobody is
// logged in. Throws "show database not set" without a show.
bool HasAccess(Lumadex::ZoneSet const& zones, Lumadex::AccessRight right);
// Whether the current user or one of its groups holds the secure object; a
// refusal is reported through Os::Error (texts 992 and 30) when asked to.
bool HasAccess(Lumadex::ShowSecureObjectSet::object object, bool report);
// The zones on which the current user or one of its groups holds the right,
// withdrawn zones not taken out; empty when nobody is logged in. Throws
// "show database not set" without a show.
Lumadex::ZoneSet GetUserRights(Lumadex::AccessRight right);

} // namespace Security

namespace Lumadex {

// The ten standard zones, whatever the right.
ZoneSet GetNoSecurityZoneSet(AccessRight right);

// The security part of a show just made in the directory: its settings and,
// with security on, its first user, a programmer holding secure object 0
// (the show's "User A" made into it). Checked before anything is stored; the
// settings are put back to security off when the user cannot be stored.
bool CreateShowSecurity(wchar_t const* directory, bool securityOn, wchar_t const* userName, wchar_t const* password,
                        bool allowGuestLogin, bool allowBlankPasswords);

// "Security", under the library's context.
Os::Log::Context const& SecurityLogContext();

} // namespace Lumadex
