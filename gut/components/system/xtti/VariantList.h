#pragma once

// Lists of variants: rows of cells and key values handed between data sets.

#include "qorlib/vector.h"
#include "xtti/variant.h"

using VariantList = qor::vector<variant>;
using DataKeyValue = qor::vector<variant>;

XTTI_DECLARE(qor::vector<variant>);
