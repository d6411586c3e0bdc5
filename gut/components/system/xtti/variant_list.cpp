/*
 * Registers the vector of variants as 70, with aliases 71 and 72.
 */
#include "system/xtti/variant_list.h"

#include "system/xtti/containers.h"

XTTI_VECTOR(qor_vectorTvariantT, qor::vector<variant>, 70, "qor::vector<variant>", 29)
xtti::typedef_reg VariantList_reg(71, 70);
xtti::typedef_reg DataKeyValue_reg(72, 70);
