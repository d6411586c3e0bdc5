/*
 * Resolves the default timing of a function by precedence: its own entry, then its kind's entry,
 * then allTiming. In and out times come together from one source.
 */
#include "lightinglayer/lumadex/network/lumadex_timing_prefs.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_object_ref.h"

namespace Lumadex {

namespace {

bool AllSet(Timing const& timing)
{
    return timing.inTimeData.IsSet() && timing.outTimeData.IsSet();
}

} // namespace

Timing TimingPrefs::GetTiming(unsigned int funcId) const
{
    // Searched before the library is consulted, so an entry answers even for an id the show lacks.
    // A partly unset entry ends the search with allTiming; the kind's entry is not tried.
    for (FunctionTiming const& entry : functionTiming)
        if (entry.funcId == funcId)
            return AllSet(entry.timing) ? entry.timing : allTiming;
    // Without a function array the reference stays empty and ends in the not_ready below, so
    // function is set when its kind is read.
    Comm::ConstObjectRef<Function> const function(Function::parray ? Function::parray->GetObject(funcId, throw_on)
                                                                   : Comm::ObjectRef<Comm::Object>());
    if (!function)
        throw Comm::not_ready(Function::ArrayId, funcId);
    for (KindTiming const& entry : kindTiming)
        if (entry.kind.data == function->kind.data)
            return AllSet(entry.timing) ? entry.timing : allTiming;
    return allTiming;
}

} // namespace Lumadex
