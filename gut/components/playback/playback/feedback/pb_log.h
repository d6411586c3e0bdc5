#pragma once

#include "system/os/oslog.h"

namespace pb {

// "PB", the root of the library's log tree, every severity on; made on
// first use and kept until the process ends.
Os::Log::Context const& PBLogContext();

namespace fb {

// "PB.Feedback", every severity on: the feedback records and the live
// feedback stream log below it.
Os::Log::Context const& PBFeedbackLogContext();

} // namespace fb

} // namespace pb
