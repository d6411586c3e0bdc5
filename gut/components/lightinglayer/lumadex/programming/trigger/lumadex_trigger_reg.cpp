// The registrations of the trigger unit, in the order every program makes
// them: the trigger values first, then the trigger macros.

#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"
#include "system/xtti/glue.h"

XTTI_VALUE(Lumadex_TimeCode, Lumadex::TimeCode, 402, "TimeCode", lifecycle, compare, text, stream, text_stream,
           stored_word);

void Lumadex::TriggerLinkControl() {}
