#pragma once

#include "system/os/oslog.h"

namespace pb {

// "PB", the root of the playback library's contexts, all severities on;
// made on first use and kept until the process ends.
Os::Log::Context const& PBLogContext();
// "PB.Refresh", everything but Debug: what each tick logs.
Os::Log::Context const& PBRefreshLogContext();

namespace fb {

// "PB.Feedback", every severity on: the feedback records and the live
// feedback stream log below it.
Os::Log::Context const& PBFeedbackLogContext();

} // namespace fb

} // namespace pb
