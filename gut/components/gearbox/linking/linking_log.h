#pragma once

#include "system/os/oslog.h"

namespace GearBox {

// Below "GearBox", all but Debug: "Composite" (both composite selectors),
// "Preview" and "Type".
Os::Log::Context const& CompositeLogContext();
Os::Log::Context const& PreviewLogContext();
Os::Log::Context const& TypeLogContext();

} // namespace GearBox
