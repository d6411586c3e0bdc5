#pragma once

#include "cloud/cloud_guid.h"

namespace pb {

// The identifier of a replicated playback: a replicated object's id,
// registered under a code of its own that playback records name.
using ObjectId = cloud::Guid;

inline constexpr xtti::type_code ObjectIdTypeCode = 1221;
inline constexpr xtti::type_code GuidAliasTypeCode = 1220;

// Called by every library whose records hold an object id: a link that drops
// unused libraries would otherwise drop the id's registration with this one.
void ObjectIdLinkControl();

} // namespace pb
