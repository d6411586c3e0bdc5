#pragma once

// The conversions between sets of user kinds, the functions they group and
// kind masks. User kinds 0 to 6 are the built-in ones, one for each kind of
// "IPCBETL" in order; those from 8 up are the users' own, standing for the
// kinds of their functions.

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/database/comm_database.h"

namespace Lumadex {

// The id of the built-in user kind of the highest kind letter.
inline constexpr unsigned int LastBuiltInUserKind = 6;
// The user kind of a mask without kind letters: no built-in kind stands for
// it, and the user kinds' own ids start above it, so that no kind holds the
// functions of no kind.
inline constexpr unsigned int NoKindUserKind = 7;

// The functions of the listed kinds that are out of the attic, built-in ones
// included; none without the kinds array or when they cannot be read. The
// kinds are read in one batch.
FuncIdSet toFuncIds(UserKindIdSet const& kinds, Comm::Database const& database);
// The built-in kinds' bits and the kinds of the functions of the listed
// user-defined ones, whose functions are read in one batch after theirs. A
// set of built-in kinds alone reads nothing.
Kind toKindMask(UserKindIdSet const& kinds, Comm::Database const& database);
// The kinds both sets hold, and each user-defined kind of one set whose
// functions' kinds are all among the built-in kinds of the other.
UserKindIdSet intersection(UserKindIdSet const& a, UserKindIdSet const& b, Comm::Database const& database);
// Bit i for each built-in kind i of the set.
Kind toFixedKindMask(UserKindIdSet const& kinds);
// The built-in kind of the mask's lowest kind letter; NoKindUserKind for none.
UserKindId toUserKindId(Kind mask);
// The built-in kinds of every kind letter of the mask.
UserKindIdSet toUserKindIdSet(Kind mask);

// Adds the kind of the mask's lowest letter, one id only.
UserKindIdSet& operator<<(UserKindIdSet& kinds, Kind const& mask);
UserKindIdSet& operator<<(UserKindIdSet& kinds, UserKindId const& kind);
// Adds every kind of the other set.
UserKindIdSet& operator<<(UserKindIdSet& kinds, UserKindIdSet const& other);

} // namespace Lumadex
