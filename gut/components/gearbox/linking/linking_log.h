#pragma once

#include "system/os/oslog.h"

namespace GearBox {

// Below "GearBox", all but Debug: "Composite" (both composite selectors),
// "Preview" and "Type".
Os::Log::Context const& CompositeLogContext();
Os::Log::Context const& PreviewLogContext();
Os::Log::Context const& TypeLogContext();
// "Path" (the path builder) and "FunctionPreview" (the preview builders).
Os::Log::Context const& PathLogContext();
Os::Log::Context const& FunctionPreviewLogContext();

} // namespace GearBox
