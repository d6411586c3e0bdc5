#pragma once

// Lists of variants: rows of cells and key values handed between data sets.

#include "system/qorlib/vector.h"
#include "system/xtti/variant.h"

using VariantList = qor::vector<variant>;
using DataKeyValue = qor::vector<variant>;

XTTI_DECLARE(qor::vector<variant>);
