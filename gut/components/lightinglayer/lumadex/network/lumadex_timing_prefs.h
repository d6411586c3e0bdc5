#pragma once

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_fx_timer_sync.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// In and out: no fade, no delay, the default path.
inline Timing const ImmediateTiming{FadeDelayPath(0, 0, 1), FadeDelayPath(0, 0, 1)};

// The default timing of the functions of one kind mask.
class KindTiming {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 313; }

    Kind kind{Kind::Default};
    Timing timing = ImmediateTiming;
    FxTimerSync fxtimer = FxTimerSync_FunctionAndFixture;
};

// The default timing of one function.
class FunctionTiming {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 316; }

    FuncId funcId;
    Timing timing = ImmediateTiming;
};

using KindTimingList = qor::vector<KindTiming>;
using FunctionTimingList = qor::vector<FunctionTiming>;

// The timings programming gives new values.
class TimingPrefs {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 319; }

    // The function's own entry, else that of its exact kind mask, else the
    // global timing; an entry that leaves any value unset gives the global
    // timing. A function the show lacks throws the database's not_ready.
    Timing GetTiming(unsigned int funcId) const;

    Timing allTiming{FadeDelayPath(2000, 0, 1), FadeDelayPath(2000, 0, 1)};
    KindTimingList kindTiming;
    KindTimingList effectTiming;
    FunctionTimingList functionTiming;
    bool resolveInProgramming = true;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::KindTiming);
XTTI_DECLARE(Lumadex::KindTimingList);
XTTI_DECLARE(Lumadex::FunctionTiming);
XTTI_DECLARE(Lumadex::FunctionTimingList);
XTTI_DECLARE(Lumadex::TimingPrefs);
