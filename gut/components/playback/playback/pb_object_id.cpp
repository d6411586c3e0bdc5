#include "playback/playback/pb_object_id.h"

// Registered here alone: a second registration of the code traps.
xtti::typedef_reg pb_ObjectId_reg(pb::ObjectIdTypeCode, 1219);
// The other alias of the replicated object's id, which playback records name.
xtti::typedef_reg pb_Guid1220_reg(pb::GuidAliasTypeCode, 1219);

void pb::ObjectIdLinkControl() {}
