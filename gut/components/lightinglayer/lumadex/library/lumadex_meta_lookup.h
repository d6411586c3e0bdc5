#pragma once

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/string.h"
#include "system/qorlib/text.h"

#include <cstdint>
#include <initializer_list>

namespace Lumadex {

// The fixture-type compiler's lookups in the current show: a missing show,
// array or object throws, the array's own error for an object.
Comm::ConstObjectRef<Function> MetaFunction(unsigned int funcId);
Comm::ConstObjectRef<Unit> MetaUnit(unsigned int unitId);
// The function's name, or its number when the current show lacks it; never
// throws.
qor::gstring MetaFunctionName(unsigned int funcId);
// `text` with its placeholders filled in order by `args`.
qor::gstring MetaErrorText(wchar_t const* text, std::initializer_list<qor::gstring> args);

// The end of a range, a single value's (extent invalid) being its start;
// wide, so that no stored start and extent overflow.
inline std::int64_t MetaRangeEnd(ActVal start, ActVal extent)
{
    return std::int64_t{start.data} + (extent.data == ActVal::invalid ? 0 : extent.data);
}

} // namespace Lumadex
