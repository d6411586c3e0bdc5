#pragma once

#include "playback/playback/feedback/feedback_data.h"
#include "system/os/oslog.h"

#include <cstddef>

class PartTimer;
class PlayBack;

// The playback's running fades from `from` (null: its first part timer) into
// `fades` while 16 + 12 bytes an entry stay under `budget`; the timer to go
// on from, null when every timer was read. A timer that no playel holds any
// more is freed once read: finished timers leave their playback here.
PartTimer* CollateActiveFades(pb::fb::ActiveFades& fades, PlayBack& playback, PartTimer* from, std::size_t budget);

// The playback's queued effect-timer entries into `timers` while 16 + 12
// bytes an entry stay under `budget`, each taken off the queue; an entry
// whose start the playback's map already holds unchanged is dropped unsent.
void CollateActiveFxTimers(pb::fb::ActiveFxTimers& timers, PlayBack& playback, std::size_t budget);

// "PB.Feedback.Metrics" and ".Error", without Debug until enabled.
Os::Log::Context const& FeedbackMetricsLogContext();
Os::Log::Context const& FeedbackErrorLogContext();
// "PB.PlayDevice", without Debug until enabled.
Os::Log::Context const& PlayDeviceLogContext();
