#include "system/comm/object/comm_types.h"

#include "system/xtti/xtti.h"

// Stored shows name the ids by these codes: they must never change.
xtti::typedef_reg Comm_short_id_reg(62, 20);
xtti::typedef_reg Comm_array_id_reg(64, 22);
xtti::typedef_reg Comm_ObjectId_reg(66, 22);
xtti::typedef_reg Comm_sequence_num_reg(67, 22);
xtti::typedef_reg Comm_archive_id_reg(68, 22);
